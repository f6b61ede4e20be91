#pragma once
// Open (a double-click on a banked file, the file pop-up's first item): the file is opened
// with the desktop's program for its type, through a private decrypted copy.

#include "Command.h"

namespace cofferlane {

class OpenedFiles;

class OpenFileCommand : public Command {
    Q_OBJECT
  public:
    OpenFileCommand(CommandContext& context, QAction* action, OpenedFiles& files)
        : Command(context, action), m_files(files) {}
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;

  private:
    OpenedFiles& m_files;
};

}  // namespace cofferlane
