#pragma once
// Tools > De-Vuvazizu: each selected file out to a path the user chooses.

#include "Command.h"

namespace cofferlane {

class DeVuvazizuCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
