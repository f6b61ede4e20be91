#pragma once
// File > New: a name, the cipher and password, then a new empty bank in its place.

#include "Command.h"

namespace cofferlane {

class NewBankCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
