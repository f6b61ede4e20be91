#include "OpenBankCommand.h"

#include <QFileInfo>
#include <QTimer>
#include <memory>

#include "BankController.h"
#include "BankPropertiesCommand.h"
#include "BankSession.h"
#include "Browser.h"
#include "Guarded.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "Questions.h"
#include "RecoverCommand.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "dialogs/DialogResult.h"

namespace cofferlane {

QString ReadOnlyStatus(ReadOnly why) {
    return QStringLiteral("Opened for reading only: ") + FromStd(ReadOnlyText(why));
}

namespace {

// The bank open until now is closed first, re-indexed when the setting asks for it.
void LetOldBankGo(BankEngine& engine, Bank& bank, bool reIndexFirst) {
    BankSession::ReIndexIfDue(engine, bank, reIndexFirst);
    bank.Reset();
}

}  // namespace

bool OpenBankCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void OpenBankCommand::Execute() {
    const QString title = QStringLiteral("Select a bank file to open");
    const QStringList chosen = m_ctx.ask.OpenFiles(
        title, QStringLiteral("Cofferlane Bank File (*.bnk);;All Files (*)"), false);
    if (chosen.isEmpty()) {
        m_ctx.status.StatusMessage(m_ctx.lang[5]);
        return;
    }
    // A bank that cannot be written opens for reading only; the engine says why.
    OpenAskingAgain(chosen.first());
}

void OpenBankCommand::OpenAskingAgain(const QString& path) {
    Open(path, [this, path](End end) {
        // Asked again until the right one or Cancel, as Unlock does; each wrong one is
        // recorded.
        if (end == End::WrongPassword)
            QTimer::singleShot(0, this, Guarded([this, path] { OpenAskingAgain(path); }));
    });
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
    // What the file is, before a password is asked for it: a missing file, a foreign one or a
    // damaged bank is refused with the reason.
    auto check = std::make_shared<BankFileCheck>();
    const bool started = m_ctx.controller.Run(
        QStringLiteral("Checking the bank file"),
        [check, path = path.toStdString(), reIndexFirst = m_ctx.settings.reIndexQuit](
            BankEngine& engine, Bank& bank) {
            // A failed open lets the bank open until now go, as every open does.
            try {
                *check = engine.CheckBankFile(path);
            } catch (...) {
                LetOldBankGo(engine, bank, reIndexFirst);
                throw;
            }
            if (check->status != HeaderStatus::Ok) LetOldBankGo(engine, bank, reIndexFirst);
        },
        [this, check, path, ended](const BankController::Outcome& outcome) {
            if (outcome.cancelled) m_ctx.status.StatusMessage(m_ctx.lang[5]);
            if (!outcome.Ok()) {
                if (ended) ended(outcome.cancelled ? End::Cancelled : End::Failed);
                return;
            }
            if (check->status != HeaderStatus::Ok) return Refuse(path, *check, ended);
            AskAndOpen(path, ended);
        },
        /*relist=*/false);
    if (!started && ended) ended(End::Failed);
}

void OpenBankCommand::Refuse(const QString& path, const BankFileCheck& check, const Ended& ended,
                             std::optional<SecureString> password) {
    DialogResult::Set(FromStd(ResultText(check.status)));
    m_ctx.status.StatusMessage(m_ctx.lang[1]);
    if (m_recover != nullptr && RecoverCommand::Offered(check.status, path)) {
        // The offer says what is wrong: one window, not a refusal and then a question.
        if (ended) ended(End::Failed);
        m_recover->OfferAfterFailedOpen(path, FromStd(check.reason), std::move(password));
        return;
    }
    m_ctx.ask.Tell(
        m_ctx.lang[7],
        m_ctx.lang[1] + u'\n' + DisplayPath(path) + QStringLiteral(": ") + FromStd(check.reason),
        Questions::Icon::Warning);
    if (ended) ended(End::Failed);
}

void OpenBankCommand::AskAndOpen(const QString& path, const Ended& ended) {
    const auto end = [ended](End how) {
        if (ended) ended(how);
    };
    if (m_ctx.controller.Busy()) return end(End::Failed);
    const bool reIndexFirst = m_ctx.settings.reIndexQuit;
    auto closeOld = [reIndexFirst](BankEngine& engine, Bank& bank) {
        LetOldBankGo(engine, bank, reIndexFirst);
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
        [this, result, end, path, ended, typed](const BankController::Outcome& outcome) {
            const LanguageStrings& lang = m_ctx.lang;
            if (outcome.cancelled) m_ctx.status.StatusMessage(lang[5]);
            if (!outcome.Ok()) return end(outcome.cancelled ? End::Cancelled : End::Failed);
            switch (result->status) {
                case OpenStatus::NotABank:
                case OpenStatus::VersionConflict:
                case OpenStatus::Damaged: {
                    // Changed between the check and the open, or damaged past the header.
                    const HeaderStatus header = result->status == OpenStatus::NotABank
                                                    ? HeaderStatus::NotABank
                                                : result->status == OpenStatus::VersionConflict
                                                    ? HeaderStatus::VersionConflict
                                                    : HeaderStatus::Damaged;
                    return Refuse(path, {header, result->reason}, ended, *typed);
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
            if (result->readOnly != ReadOnly::No)
                m_ctx.status.StatusMessage(ReadOnlyStatus(result->readOnly));
            else
                m_ctx.status.StatusMessage(lang[4]);
            // The pending flag is cleared in the header write after the dialog closes.
            if (m_ctx.controller.Header().AttemptsPending && m_ctx.settings.showAttempts &&
                m_ctx.ask.AskYesNo(lang[7], lang[16] + u'\n' + lang[17],
                                   Questions::Icon::Warning) &&
                m_attemptsViewer != nullptr)
                m_attemptsViewer->ShowAttempts();
            emit opened(path);
            end(End::Opened);
        });
}

}  // namespace cofferlane
