#pragma once
// Tools > Re-Index Bank: recovers the space of deleted files.

#include <functional>

#include "Command.h"

namespace cofferlane {

class ReIndexCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    // Re-indexes the open bank on the worker with its progress window and reports the outcome
    // on the status line; `then` runs afterwards on every path. False when the worker is busy.
    static bool Start(CommandContext& ctx, std::function<void()> then = {});

  protected:
    void Execute() override;
};

}  // namespace cofferlane
