#pragma once
// File > Properties: what the bank holds about the selected file.

#include "Command.h"

namespace cofferlane {

class FilePropertiesCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
