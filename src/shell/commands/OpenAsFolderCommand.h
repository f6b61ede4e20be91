#pragma once
// File > Open as Folder: the open bank mounted as a folder and opened in the file manager
// (FolderMount); while it is mounted, the folder opened again.

#include "Command.h"

namespace cofferlane {

class OpenAsFolderCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
