#pragma once
// View > Refresh: reads the bank's header and files again.

#include "Command.h"

namespace cofferlane {

class RefreshCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
