#pragma once
// Tools > Re-Index Bank: recovers the space of deleted files.

#include "Command.h"

namespace cofferlane {

class ReIndexCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
