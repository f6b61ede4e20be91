#pragma once
// File > Bank Properties: what the bank holds about itself.

#include "Command.h"

namespace cofferlane {

class BankPropertiesCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
