#pragma once
// File > Properties: the selected file's properties, with its comment to edit. A changed
// comment is stored on the worker, in the very record that was shown.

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
