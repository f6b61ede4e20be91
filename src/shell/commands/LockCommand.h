#pragma once
// File > Lock: the open bank is let go (the files opened from it settled first, its key
// forgotten) and its password is asked again to show it once more, in the folder it showed;
// Cancel leaves it locked, a wrong password is asked again. The idle lock locks the same way.

#include "Command.h"

namespace cofferlane {

class OpenBankCommand;

class LockCommand : public Command {
    Q_OBJECT
  public:
    LockCommand(CommandContext& context, QAction* action, OpenBankCommand& open)
        : Command(context, action), m_open(open) {}
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

    // False, and nothing done, when nothing is open or a job runs. A changed opened file is
    // asked about first; keeping it open keeps the bank open.
    bool Lock();
    // The program went unused: locks an open bank unless a job runs, which is use too.
    void LockWhenIdle();

  protected:
    void Execute() override;

  private:
    // The password question after a lock; the bank comes back in `folder` when it still has it.
    void AskToUnlock(const QString& path, const QString& folder);

    OpenBankCommand& m_open;
};

}  // namespace cofferlane
