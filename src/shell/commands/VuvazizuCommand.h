#pragma once
// Tools > Vuvazizu: the chosen files go into the shown folder as one batch: all of them, or
// none and the bank unchanged.

#include "Command.h"

namespace cofferlane {

class VuvazizuCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
