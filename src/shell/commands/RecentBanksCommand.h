#pragma once
// File > Recent Banks: the banks opened last, newest first, one item a path. Choosing one
// opens it as File > Open does (its password is asked); one that is no longer there is said
// and taken off the list. The submenu is filled each time it opens, and is disabled, as File >
// Open is, while a job runs.

#include "Command.h"

class QMenu;

namespace cofferlane {

class OpenBankCommand;

class RecentBanksCommand : public Command {
    Q_OBJECT
  public:
    // Remembers every bank that `open` opens, whoever asked for it.
    RecentBanksCommand(CommandContext& context, QMenu* menu, OpenBankCommand& open);
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    void OpenRecent(const QString& path);

  protected:
    // The submenu's own action only carries the enabled state; its items open the banks.
    void Execute() override {}

  private:
    void Fill();

    QMenu* m_menu;
    OpenBankCommand& m_open;
};

}  // namespace cofferlane
