#include "OpenBankCommand.h"

#include <QFileInfo>

#include "BankController.h"
#include "BankPropertiesCommand.h"
#include "BankSession.h"
#include "Browser.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "Questions.h"
#include "RecoverCommand.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "dialogs/DialogResult.h"

namespace cofferlane {

bool OpenBankCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void OpenBankCommand::Execute() {
    const QString title = QStringLiteral("Select a bank file to open");
    while (true) {
        const QStringList chosen = m_ctx.ask.OpenFiles(
            title, QStringLiteral("Cofferlane Bank File (*.bnk);;All Files (*)"), false);
        if (chosen.isEmpty()) {
            m_ctx.status.StatusMessage(m_ctx.lang[5]);
            return;
        }
        if (QFileInfo(chosen.first()).isWritable()) {
            Open(chosen.first());
            return;
        }
        // A bank is written to whenever it is used, even on a wrong password.
        m_ctx.ask.Tell(title,
                       chosen.first() +
                           QStringLiteral("\nThis file is read-only. Please choose another file."),
                       Questions::Icon::Warning);
    }
}

void OpenBankCommand::Open(const QString& path, Ended ended) {
    if (m_ctx.controller.Busy()) {
        if (ended) ended(End::Failed);
        return;
    }
    // The files opened from the bank open now are settled before it goes.
    m_ctx.session.ReleaseCopies([this, path, ended] { OpenNow(path, ended); });
}

void OpenBankCommand::OpenNow(const QString& path, const Ended& ended) {
    const auto end = [ended](End how) {
        if (ended) ended(how);
    };
    if (m_ctx.controller.Busy()) return end(End::Failed);
    const bool reIndexFirst = m_ctx.settings.reIndexQuit;
    // The bank open until now is closed first, re-indexed when the setting asks for it.
    auto closeOld = [reIndexFirst](BankEngine& engine, Bank& bank) {
        BankSession::ReIndexIfDue(engine, bank, reIndexFirst);
        bank.Reset();
    };
    std::optional<SecureString> password = m_ctx.ask.Password(path);
    if (!password) {
        m_ctx.controller.Run(QStringLiteral("Closing bank"), closeOld,
                             [this, end](const BankController::Outcome&) {
                                 m_ctx.status.StatusMessage(m_ctx.lang[5]);
                                 end(End::Cancelled);
                             });
        return;
    }
    DialogResult::Clear();
    m_ctx.browser.ResetFolder();
    auto result = std::make_shared<OpenResult>();
    // Kept for recovering the bank's files should it turn out to be damaged.
    auto typed = std::make_shared<SecureString>(std::move(*password));
    m_ctx.controller.Run(
        QStringLiteral("Opening bank"),
        [closeOld, path = path.toStdString(), password = typed, result](BankEngine& engine,
                                                                        Bank& bank) {
            closeOld(engine, bank);
            try {
                *result = engine.OpenBank(bank, path, *password);
            } catch (...) {
                bank.Reset();
                throw;
            }
            if (result->status != OpenStatus::Opened) bank.Reset();
        },
        [this, result, end, path, typed](const BankController::Outcome& outcome) {
            const LanguageStrings& lang = m_ctx.lang;
            if (outcome.cancelled) m_ctx.status.StatusMessage(lang[5]);
            if (!outcome.Ok()) return end(outcome.cancelled ? End::Cancelled : End::Failed);
            switch (result->status) {
                case OpenStatus::NotABank:
                case OpenStatus::VersionConflict:
                case OpenStatus::Damaged: {
                    const HeaderStatus header = result->status == OpenStatus::NotABank
                                                    ? HeaderStatus::NotABank
                                                : result->status == OpenStatus::VersionConflict
                                                    ? HeaderStatus::VersionConflict
                                                    : HeaderStatus::Damaged;
                    DialogResult::Set(FromStd(ResultText(header)));
                    m_ctx.status.StatusMessage(lang[1]);
                    end(End::Failed);
                    if (m_recover != nullptr && RecoverCommand::Offered(*result, path))
                        m_recover->OfferAfterFailedOpen(path, FromStd(result->reason), *typed);
                    return;
                }
                case OpenStatus::WrongPassword:
                    m_ctx.status.StatusMessage(lang[13]);
                    m_ctx.ask.Tell(lang[7], lang[13], Questions::Icon::Warning);
                    return end(End::WrongPassword);
                case OpenStatus::Opened:
                    break;
            }
            if (result->fullCrcMismatch)
                m_ctx.ask.Tell(lang[7], lang[2] + u'\n' + lang[3], Questions::Icon::Warning);
            m_ctx.status.StatusMessage(lang[4]);
            // The pending flag is cleared in the header write after the dialog closes.
            if (m_ctx.controller.Record().AttemptsPending && m_ctx.settings.showAttempts &&
                m_ctx.ask.AskYesNo(lang[7], lang[16] + u'\n' + lang[17],
                                   Questions::Icon::Warning) &&
                m_attemptsViewer != nullptr)
                m_attemptsViewer->ShowAttempts();
            end(End::Opened);
        });
}

}  // namespace cofferlane
