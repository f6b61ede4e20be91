#pragma once
// Open (a double-click on a banked file, the file pop-up's first item): the file is opened
// with the desktop's program for its type, through a private decrypted copy.

#include "Command.h"

namespace cofferlane {

class OpenFileCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
