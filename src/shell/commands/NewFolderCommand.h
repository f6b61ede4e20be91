#pragma once
// File > New Folder: a named folder at the root of the bank.

#include "Command.h"

namespace cofferlane {

class NewFolderCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
