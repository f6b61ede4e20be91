/*
 * Keeps the Recent Banks submenu. The constructor ties aboutToShow to Fill, which rebuilds the
 * items from the stored paths, and it remembers every path the open command reports as opened.
 * Choosing an item goes through OpenRecent, which forgets a path whose file is gone and otherwise
 * hands it to OpenAskingAgain.
 */
#include "RecentBanksCommand.h"

#include <QFileInfo>
#include <QMenu>

#include "AppPreferences.h"
#include "BankController.h"
#include "Guarded.h"
#include "OpenBankCommand.h"
#include "QtText.h"
#include "Questions.h"
#include "RecentBanks.h"
#include "TStatusLine.h"

namespace cofferlane {

RecentBanksCommand::RecentBanksCommand(CommandContext& context, QMenu* menu, OpenBankCommand& open)
    : Command(context, menu->menuAction()), m_menu(menu), m_open(open) {
    connect(m_menu, &QMenu::aboutToShow, this, [this] { Fill(); });
    connect(&m_open, &OpenBankCommand::opened, this, [this](const QString& path) {
        RecentBanks(m_ctx.preferences.SettingsValues()).Remember(path);
    });
}

bool RecentBanksCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void RecentBanksCommand::Fill() {
    m_menu->clear();
    const QStringList paths = RecentBanks(m_ctx.preferences.SettingsValues()).Paths();
    if (paths.isEmpty()) {
        m_menu->addAction(QStringLiteral("No banks opened yet"))->setEnabled(false);
        return;
    }
    for (const QString& path : paths) {
        // A menu takes '&' for an access key and a tab for the start of a shortcut.
        QAction* item = m_menu->addAction(DisplayPath(path).replace(u'&', QStringLiteral("&&")));
        // Each handler captures its own copy of the path, so an item opens the bank it was made
        // for.
        connect(item, &QAction::triggered, this, Guarded([this, path] { OpenRecent(path); }));
    }
}

void RecentBanksCommand::OpenRecent(const QString& path) {
    // Checked again when the item fires, since a job may have started after the menu was filled.
    if (!Action()->isEnabled() || m_ctx.controller.Busy()) return;
    if (!QFileInfo::exists(path)) {
        RecentBanks(m_ctx.preferences.SettingsValues()).Forget(path);
        m_ctx.status.StatusMessage(QStringLiteral("Bank not found"));
        m_ctx.ask.Tell(
            QStringLiteral("Recent Banks"),
            DisplayPath(path) + QStringLiteral("\nis no longer there; it was taken off the list."),
            Questions::Icon::Warning);
        return;
    }
    m_open.OpenAskingAgain(path);
}

}  // namespace cofferlane
