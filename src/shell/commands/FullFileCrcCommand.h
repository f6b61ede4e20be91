#pragma once
// Tools > Generate Full File CRC: stores the CRC that opening the bank checks later.

#include "Command.h"

namespace cofferlane {

class FullFileCrcCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
