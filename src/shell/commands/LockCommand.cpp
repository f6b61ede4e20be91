#include "LockCommand.h"

#include <QTimer>
#include <algorithm>

#include "BankController.h"
#include "BankSession.h"
#include "Browser.h"
#include "Guarded.h"
#include "OpenBankCommand.h"
#include "TStatusLine.h"

namespace cofferlane {

namespace {

const QString kRoot = QStringLiteral("\\");

}  // namespace

bool LockCommand::Enabled(const CommandState& state) const {
    // A running job holds the bank and its key; the lock waits for the user to try again.
    return state.open && !state.busy;
}

void LockCommand::Execute() {
    (void)Lock();
}

void LockCommand::LockWhenIdle() {
    if (!m_ctx.controller.IsOpen() || m_ctx.controller.Busy()) return;  // the clock runs again
    (void)Lock();
}

bool LockCommand::Lock() {
    if (!m_ctx.controller.IsOpen()) return false;
    if (m_ctx.controller.Busy()) {
        // The job holds the bank and its key until it ends.
        m_ctx.status.StatusMessage(
            QStringLiteral("The bank cannot be locked while an operation is running"));
        return false;
    }
    m_ctx.session.ReleaseCopies([this] {
        if (!m_ctx.controller.IsOpen() || m_ctx.controller.Busy()) return;
        const QString path = m_ctx.controller.Path();
        const QString folder = m_ctx.browser.CurrentFolder();
        m_ctx.session.ResetBankState();
        m_ctx.status.StatusMessage(QStringLiteral("Bank locked"));
        // The question comes once the emptied window has been drawn.
        QTimer::singleShot(0, this, Guarded([this, path, folder] { AskToUnlock(path, folder); }));
    });
    return true;
}

void LockCommand::AskToUnlock(const QString& path, const QString& folder) {
    if (m_ctx.controller.IsOpen()) return;  // another bank was opened meanwhile
    m_open.Open(path, [this, path, folder](OpenBankCommand::End end) {
        switch (end) {
            case OpenBankCommand::End::Opened: {
                const auto& folders = m_ctx.controller.Header().Folders;
                if (folder != kRoot && std::find(folders.begin(), folders.end(),
                                                 folder.toStdString()) != folders.end())
                    m_ctx.browser.ShowFolder(folder);
                return;
            }
            case OpenBankCommand::End::WrongPassword:
                // Asked again until the right one or Cancel; each wrong one is recorded.
                QTimer::singleShot(0, this,
                                   Guarded([this, path, folder] { AskToUnlock(path, folder); }));
                return;
            case OpenBankCommand::End::Cancelled:
            case OpenBankCommand::End::Failed:
                m_ctx.status.StatusMessage(
                    QStringLiteral("Bank locked: open it again to see its files"));
                return;
        }
    });
}

}  // namespace cofferlane
