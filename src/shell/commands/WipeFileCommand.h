#pragma once
// Tools > Wipe a file: overwrites a chosen file with random bytes and deletes it.

#include "Command.h"

namespace cofferlane {

class WipeFileCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
