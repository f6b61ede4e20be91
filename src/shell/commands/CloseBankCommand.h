#pragma once
// File > Close Bank: lets the open bank go as Lock does (a changed opened copy is asked about
// first), and asks for no password afterwards.

#include "Command.h"

namespace cofferlane {

class CloseBankCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
