#pragma once
// File > Delete: the selected files, or the selected folder with the files in it, after a
// question.

#include "Command.h"

namespace cofferlane {

class DeleteCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
