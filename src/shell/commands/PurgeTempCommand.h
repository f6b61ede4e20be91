#pragma once
// Tools > Purge Temporary Files Now: wipes whatever is left in the temporary folder.

#include "Command.h"

namespace cofferlane {

class PurgeTempCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
