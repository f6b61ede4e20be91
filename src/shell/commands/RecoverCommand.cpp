/*
 * Recovers the readable files of a damaged bank into a new bank file. A recovery starts from
 * Execute, which asks for the damaged file, or from OfferAfterFailedOpen after a refused open,
 * which may pass along the password already typed. Both reach Recover, which asks for a target
 * name that must not exist yet and, if needed, a password. Run then recovers on the worker,
 * reports the recovered and lost counts, and for a written report opens the new bank through
 * OpenRecovered.
 */
#include "RecoverCommand.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "BankController.h"
#include "BankSession.h"
#include "Browser.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/engine/RecoverReport.h"

namespace cofferlane {

namespace {

// Window caption shared by the recovery's messages.
const QString kCaption = QStringLiteral("Recover Files From a Damaged Bank");
const QString kFilter = QStringLiteral("Cofferlane Bank File (*.bnk);;All Files (*)");

}  // namespace

bool RecoverCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

// Maps an open's failure onto the header check's status so both use one rule; a wrong password or
// an opened bank is never offered recovery.
bool RecoverCommand::Offered(const OpenResult& result, const QString& path) {
    switch (result.status) {
        case OpenStatus::Damaged:
            return Offered(HeaderStatus::Damaged, path);
        case OpenStatus::NotABank:
            return Offered(HeaderStatus::NotABank, path);
        case OpenStatus::VersionConflict:
            return Offered(HeaderStatus::VersionConflict, path);
        case OpenStatus::WrongPassword:
        case OpenStatus::Opened:
            break;
    }
    return false;
}

bool RecoverCommand::Offered(HeaderStatus status, const QString& path) {
    switch (status) {
        case HeaderStatus::Damaged:
        case HeaderStatus::NotABank:
        case HeaderStatus::VersionConflict:
            // Offered only when the file holds more bytes than a bank header and one banked-file
            // header together; a missing file reports size 0 and is refused.
            return QFileInfo(path).size() >
                   static_cast<qint64>(kBankHeaderSize + kBankedFileHeaderSize);
        case HeaderStatus::Ok:
            break;
    }
    return false;
}

// For /x/Photos.bnk this tries /x/Photos (recovered).bnk, then /x/Photos (recovered 2).bnk and so
// on. completeBaseName keeps everything before the last dot, so a.b.bnk gives a.b (recovered).bnk.
QString RecoverCommand::ProposedName(const QString& damaged) {
    const QFileInfo info(damaged);
    const QString base = info.dir().filePath(info.completeBaseName());
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base + QStringLiteral(" (recovered).bnk")
                                    : base + QStringLiteral(" (recovered %1).bnk").arg(n);
        // A dangling symbolic link reports as not existing, so it is tested on its own and its
        // name is never proposed.
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink()) return name;
    }
}

// From the menu, no password is known yet.
void RecoverCommand::Execute() {
    const QStringList chosen =
        m_ctx.ask.OpenFiles(QStringLiteral("Select the damaged bank to recover"), kFilter, false);
    if (chosen.isEmpty()) {
        m_ctx.status.StatusMessage(m_ctx.lang[5]);
        return;
    }
    Recover(chosen.first(), std::nullopt);
}

void RecoverCommand::OfferAfterFailedOpen(const QString& path, const QString& reason,
                                          std::optional<SecureString> password) {
    // Said as every refused open says it, with the way out added.
    QString text = m_ctx.lang[1] + u'\n' + DisplayPath(path) + QStringLiteral(": ") + reason;
    text += QStringLiteral(
        "\n\nThe files that can still be read from it can be copied into a new bank; this file "
        "is only read, never changed.");
    // Declining the offer ends it with nothing more said.
    if (!m_ctx.ask.Offer(QStringLiteral("The Bank Cannot Be Opened"), text,
                         QStringLiteral("Recover its files into a new bank..."),
                         Questions::Icon::Warning))
        return;
    Recover(path, std::move(password));
}

void RecoverCommand::Recover(const QString& damaged, std::optional<SecureString> password) {
    // A running job ends the request silently, before anything is asked.
    if (m_ctx.controller.Busy()) return;
    QString target;
    // Asked until a free name or Cancel; an empty answer is taken as Cancel.
    while (true) {
        target = m_ctx.ask.SaveFile(QStringLiteral("Save the recovered files as a new bank"),
                                    kFilter, ProposedName(damaged), QStringLiteral("bnk"));
        if (target.isEmpty()) {
            m_ctx.status.StatusMessage(m_ctx.lang[5]);
            return;
        }
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) break;
        // The damaged bank, or any other file, is never replaced by what was recovered.
        m_ctx.ask.Tell(
            kCaption,
            DisplayPath(target) + QStringLiteral("\nThis file exists already; the recovered files "
                                                 "go into a new bank. Please choose another name."),
            Questions::Icon::Warning);
    }
    // A password passed on from a failed open is reused. Otherwise it is asked for now, after the
    // target, so a cancelled name asks for nothing.
    if (!password) {
        password = m_ctx.ask.Password(damaged);
        if (!password) {
            m_ctx.status.StatusMessage(m_ctx.lang[5]);
            return;
        }
    }
    Run(damaged, target, std::move(*password));
}

void RecoverCommand::Run(const QString& damaged, const QString& target, SecureString password) {
    auto report = std::make_shared<RecoveryReport>();
    // Shared so that the job, the callback and OpenRecovered read one password through the same
    // pointer.
    auto pw = std::make_shared<SecureString>(std::move(password));
    m_ctx.status.StatusMessage(QStringLiteral("Recovering the files of %1...").arg(damaged));
    m_ctx.controller.Run(
        QStringLiteral("Recovering a damaged bank"),
        [report, pw, damaged = damaged.toStdString(), target = target.toStdString()](
            BankEngine& engine, Bank&) {
            *report = engine.Recover(damaged, std::string_view(pw->data(), pw->size()), target);
        },
        [this, report, pw, damaged, target](const BankController::Outcome& outcome) {
            if (outcome.cancelled) {
                m_ctx.status.StatusMessage(
                    QStringLiteral("Recovery cancelled; no new bank was written"));
                return;
            }
            if (!outcome.Ok()) return;  // the error window has told why
            // Only a written report goes on to the summary and the open; a wrong password and an
            // empty result each end with a warning.
            switch (report->status) {
                case RecoverStatus::WrongPassword:
                    m_ctx.status.StatusMessage(m_ctx.lang[13]);
                    m_ctx.ask.Tell(kCaption,
                                   damaged + QStringLiteral("\nThe password fits this bank under "
                                                            "no cipher; nothing was written."),
                                   Questions::Icon::Warning);
                    return;
                case RecoverStatus::NothingFound:
                    m_ctx.status.StatusMessage(QStringLiteral("Nothing could be recovered"));
                    m_ctx.ask.Tell(kCaption,
                                   damaged + QStringLiteral("\nNo banked file could be recovered; "
                                                            "nothing was written."),
                                   Questions::Icon::Warning);
                    return;
                case RecoverStatus::Written:
                    break;
            }
            // The words are the bank layer's, so that the report reads as cofferlane-cli
            // prints it, and saves as the same text.
            const std::string output = target.toStdString();
            // For 12 recovered and 0 lost, the status reads "12 recovered, 0 lost" and the report
            // shows as information; any loss makes it a warning.
            const std::size_t lost = report->Lost();
            m_ctx.status.StatusMessage(
                QStringLiteral("%1 recovered, %2 lost").arg(report->Recovered()).arg(lost));
            m_ctx.ask.Report(kCaption, FromStd(RecoverySummary(*report, output)),
                             FromStd(RecoveryDetails(*report)),
                             lost == 0 ? Questions::Icon::Information : Questions::Icon::Warning);
            OpenRecovered(target, pw);
        },
        /*relist=*/false);
}

void RecoverCommand::OpenRecovered(const QString& target,
                                   const std::shared_ptr<SecureString>& password) {
    // The bank open until now goes as it would for any other open: its folder unmounted, its
    // opened files settled, re-indexed first when the settings ask for it.
    m_ctx.session.ReleaseCopies([this, target, password] {
        // Runs in ReleaseCopies' callback; if the worker has been taken by then, the open is
        // dropped without a word.
        if (m_ctx.controller.Busy()) return;
        m_ctx.browser.ResetFolder();
        auto result = std::make_shared<OpenResult>();
        m_ctx.controller.Run(
            QStringLiteral("Opening bank"),
            [result, password, target = target.toStdString(),
             reIndexFirst = m_ctx.settings.reIndexQuit](BankEngine& engine, Bank& bank) {
                // The old bank is re-indexed when the setting asks, then reset, before the new one
                // is opened into the same Bank.
                BankSession::ReIndexIfDue(engine, bank, reIndexFirst);
                bank.Reset();
                try {
                    *result = engine.OpenBank(bank, target,
                                              std::string_view(password->data(), password->size()));
                } catch (...) {
                    bank.Reset();
                    throw;
                }
                // A failed or throwing open leaves the Bank reset rather than half-filled.
                if (result->status != OpenStatus::Opened) bank.Reset();
            },
            [this, result, target](const BankController::Outcome& outcome) {
                // A failure here gets only a status line, with no refusal window or recovery
                // offer.
                if (!outcome.Ok()) return;
                if (result->status == OpenStatus::Opened)
                    m_ctx.status.StatusMessage(m_ctx.lang[4]);
                else
                    m_ctx.status.StatusMessage(
                        QStringLiteral("The recovered bank %1 could not be opened").arg(target));
            });
    });
}

}  // namespace cofferlane
