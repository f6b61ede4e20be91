/*
 * Shows the open bank's properties dialog and carries out what it asks for. Reading the comment
 * lines and dead space, writing changed comments or attempt-log state, re-indexing and changing
 * the password all run as controller jobs on the worker, and each completion continues on the GUI
 * thread. ShowLoaded runs the dialog modally, with its request signals connected only for that
 * run. Work started from inside the dialog disables it until ShowAfresh or a completion enables it
 * again, and the attempts log can be saved to a file with POSIX calls.
 */
#include "BankPropertiesCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <memory>
#include <optional>

#include "BankController.h"
#include "ErrorReporter.h"
#include "QtText.h"
#include "Questions.h"
#include "ReIndexCommand.h"
#include "SizeText.h"
#include "TStatusLine.h"
#include "bank/BankIoError.h"

namespace cofferlane {

namespace {

const QString kChangeCaption = QStringLiteral("Change Password");
const QString kChangeCancelled = QStringLiteral("Password change cancelled: the bank is unchanged");

using Lines = std::array<QString, TBankProperties::kLines>;

// Writes `lines` as plain text, one a line, readable by the owner only.
void WriteLog(const QString& path, const QStringList& lines) {
    const std::string name = path.toStdString();
    const std::string operation = "Saving the failed password attempts log";
    // O_NOFOLLOW refuses a symbolic link as the last path part and O_TRUNC empties an existing
    // file; the 0600 mode applies only when the file is created.
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw BankIoError::FromErrno(errno, operation, name);
    QByteArray text;
    for (const QString& line : lines) text += line.toUtf8() + '\n';
    const char* p = text.constData();
    auto left = static_cast<std::size_t>(text.size());
    // An existing file that the user chose to replace keeps no wider mode.
    int failed = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    // write may take fewer bytes than asked, so the loop advances by what it took until nothing is
    // left or an error occurs.
    while (failed == 0 && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        // An interrupted call is retried with the same pointer and count.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The file is closed on every path; a close error is reported only when no earlier error was.
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (failed != 0) throw BankIoError::FromErrno(failed, operation, name);
}

}  // namespace

bool BankPropertiesCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy;
}

void BankPropertiesCommand::Execute() {
    // Opens on the General page, and viewing does not mark attempts as seen.
    Show(TBankProperties::General, false);
}

void BankPropertiesCommand::ShowAttempts() {
    // Opens on the Security page; attemptsSeen lets the later write clear the pending-attempts
    // flag.
    Show(TBankProperties::Security, true);
}

void BankPropertiesCommand::Show(TBankProperties::Page page, bool attemptsSeen) {
    // The lines are sealed under the bank key, which only the worker holds.
    auto comments = std::make_shared<Lines>();
    auto dead = std::make_shared<std::uint64_t>(0);
    m_ctx.controller.Run(
        QStringLiteral("Reading the bank comment"),
        [comments, dead](BankEngine& engine, Bank& bank) {
            for (std::size_t i = 0; i < comments->size(); ++i)
                (*comments)[i] = FromStd(engine.BankComment(bank, i + 1));
            *dead = engine.DeadSpace(bank);
        },
        [this, page, attemptsSeen, comments, dead](const BankController::Outcome& outcome) {
            // The bank may have been closed while the job ran; in that case no dialog is shown.
            if (outcome.Ok() && m_ctx.controller.IsOpen())
                ShowLoaded(page, attemptsSeen, *comments, *dead);
        },
        false);
}

// Every path ends with the dialog enabled again, whether or not the header could be re-read.
void BankPropertiesCommand::ShowAfresh(TBankProperties* dialog) {
    if (!m_ctx.controller.IsOpen()) {
        dialog->setEnabled(true);
        return;
    }
    auto dead = std::make_shared<std::uint64_t>(0);
    const bool started = m_ctx.controller.Run(
        QStringLiteral("Reading bank header"),
        [dead](BankEngine& engine, Bank& bank) { *dead = engine.DeadSpace(bank); },
        [this, dialog, dead](const BankController::Outcome& outcome) {
            if (outcome.Ok() && m_ctx.controller.IsOpen()) dialog->ShowBank(Summary(*dead));
            dialog->setEnabled(true);
        },
        false);
    // Enabled here when Run reports that it did not start the job.
    if (!started) dialog->setEnabled(true);
}

BankSummary BankPropertiesCommand::Summary(std::uint64_t deadSpace) const {
    const BankHeader& header = m_ctx.controller.Header();
    const QFileInfo file(m_ctx.controller.Path());
    BankSummary s;
    s.fileName = DisplayPath(file.fileName());
    s.folder = DisplayPath(file.absolutePath());
    // Always ends with a slash, so the folder and the file name can be shown joined.
    if (!s.folder.endsWith(u'/')) s.folder += u'/';
    s.size = FormatBytes(static_cast<std::int32_t>(file.size()));
    s.fileCount = header.FileCount;
    // What a killed addition left past the last record is dead space as much as a deleted
    // file's bytes are.
    s.needsReIndex = header.NeedsReIndex || deadSpace > 0;
    s.created = file.lastModified();
    s.cipherCode = header.CipherCode;
    return s;
}

void BankPropertiesCommand::ShowLoaded(TBankProperties::Page page, bool attemptsSeen,
                                       const Lines& comments, std::uint64_t deadSpace) {
    TBankProperties* dialog = m_dialog;
    QStringList log;
    for (const std::string& slot : m_ctx.controller.Header().AttemptLog) log << FromStd(slot);
    dialog->ShowBank(Summary(deadSpace));
    dialog->ShowEditables(comments, log);
    dialog->ShowPage(page);
    // Connected only while exec runs, so a later show does not handle each signal twice.
    const QMetaObject::Connection links[] = {
        connect(dialog, &TBankProperties::reIndexRequested, this,
                [this, dialog] { ReIndex(dialog); }),
        connect(dialog, &TBankProperties::saveLogRequested, this,
                [this, dialog] { SaveLog(dialog); }),
        connect(dialog, &TBankProperties::changePasswordRequested, this,
                [this, dialog] { ChangePassword(dialog); }),
    };
    const bool ok = dialog->exec() == QDialog::Accepted;
    for (const auto& link : links) disconnect(link);

    std::optional<Lines> lines;
    if (ok && dialog->CommentsChanged()) lines = dialog->CommentLines();
    const bool clearLog = ok && dialog->LogCleared();
    // When there is nothing to write, no job starts.
    if (!lines && !clearLog && !attemptsSeen) return;
    // Converted here on the GUI thread, so the job gets plain strings.
    std::array<std::string, TBankProperties::kLines> text;
    if (lines)
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = (*lines)[i].toStdString();
    m_ctx.controller.Run(
        QStringLiteral("Writing bank header"),
        [changed = lines.has_value(), text, clearLog, attemptsSeen,
         shown = m_ctx.controller.Header().AttemptCount](BankEngine& engine, Bank& bank) {
            // Made to the header as it is on disk: attempts recorded meanwhile stay,
            // and are neither acknowledged nor cleared unseen.
            engine.ChangeHeader(bank, [&](Bank& fresh) {
                if (changed)
                    for (std::size_t i = 0; i < text.size(); ++i)
                        engine.SetBankComment(fresh, i + 1, text[i]);
                const bool same = fresh.header.AttemptCount == shown;
                if (attemptsSeen && same) fresh.header.AttemptsPending = false;
                if (clearLog && same) fresh.header.ClearAttemptLog();
            });
        });
}

void BankPropertiesCommand::ReIndex(TBankProperties* dialog) {
    if (m_ctx.controller.Busy()) return;
    // The dialog waits for the work; what the user typed stays as it is.
    dialog->setEnabled(false);
    // Enabled again when Start reports that it did not start.
    if (!ReIndexCommand::Start(m_ctx, [this, dialog] { ShowAfresh(dialog); }))
        dialog->setEnabled(true);
}

void BankPropertiesCommand::SaveLog(TBankProperties* dialog) {
    const QString path = m_ctx.ask.SaveFile(QStringLiteral("Select a name for the FPA log"),
                                            QStringLiteral("All Files (*)"), {}, {});
    // An empty path means the save was cancelled.
    if (path.isEmpty()) return;
    try {
        WriteLog(path, dialog->AttemptLines());
    } catch (const std::exception& e) {
        // A write error is reported rather than thrown out of the slot, and the dialog stays open.
        m_ctx.errors.HandleAppException(e);
    }
}

void BankPropertiesCommand::ChangePassword(TBankProperties* dialog) {
    if (m_ctx.controller.Busy()) return;
    // Whoever sits at an unlocked window has the bank already, so the password is asked again
    // before it can be changed. A wrong one here is refused but not recorded as an attempt: it
    // is the owner's slip at an open bank, not a try at getting in, and recording it would
    // write the header and raise the attempts question at every later open.
    std::optional<SecureString> current = m_ctx.ask.Password(m_ctx.controller.Path());
    if (!current) {
        m_ctx.status.StatusMessage(kChangeCancelled);
        return;
    }
    // Set on the worker and read in the completion; shared so it lives until both are done.
    auto right = std::make_shared<bool>(false);
    dialog->setEnabled(false);
    m_ctx.controller.Run(
        QStringLiteral("Checking the password"),
        [typed = std::move(*current), right](BankEngine& engine, Bank& bank) {
            *right = engine.CheckBankPassword(bank, typed);
        },
        [this, dialog, right](const BankController::Outcome& outcome) {
            // With the right password the dialog stays disabled while the new one is asked for.
            if (outcome.Ok() && *right) return AskNewPassword(dialog);
            dialog->setEnabled(true);
            // A check that failed or was cancelled ends here without the wrong-password notice.
            if (!outcome.Ok()) return;
            m_ctx.ask.Tell(kChangeCaption,
                           QStringLiteral("The password typed is not this bank's "
                                          "password. The password was not changed."),
                           Questions::Icon::Warning);
        },
        false);
}

void BankPropertiesCommand::AskNewPassword(TBankProperties* dialog) {
    std::optional<Questions::NewBankChoice> choice =
        m_ctx.ask.NewPassword(m_ctx.controller.Header().CipherCode);
    if (!choice) {
        dialog->setEnabled(true);
        m_ctx.status.StatusMessage(kChangeCancelled);
        return;
    }
    m_ctx.controller.Run(
        QStringLiteral("Changing password"),
        [password = std::move(choice->password), code = choice->cipherCode](
            BankEngine& engine, Bank& bank) { engine.ChangePassword(bank, password, code); },
        [this, dialog](const BankController::Outcome& outcome) {
            // Refreshes and re-enables the dialog whatever the outcome.
            ShowAfresh(dialog);
            if (outcome.cancelled) m_ctx.status.StatusMessage(kChangeCancelled);
            if (!outcome.Ok()) return;
            const QString done = QStringLiteral("The bank's password has been changed.");
            m_ctx.status.StatusMessage(done);
            m_ctx.ask.Tell(kChangeCaption, done, Questions::Icon::Information);
        });
}

}  // namespace cofferlane
