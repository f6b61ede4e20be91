#pragma once
// File > Lock: the open bank is closed and its key forgotten, and its password is asked again
// to show it once more. The window does the closing (it owns what must go with the bank);
// the command holds the rule.

#include <functional>

#include "Command.h"

namespace cofferlane {

class LockCommand : public Command {
    Q_OBJECT
  public:
    LockCommand(CommandContext& context, QAction* action, std::function<bool()> lock)
        : Command(context, action), m_lock(std::move(lock)) {}
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;

  private:
    std::function<bool()> m_lock;
};

}  // namespace cofferlane
