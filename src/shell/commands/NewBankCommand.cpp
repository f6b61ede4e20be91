#include "NewBankCommand.h"

#include <QFileInfo>

#include "BankController.h"
#include "BankSession.h"
#include "Browser.h"
#include "Questions.h"
#include "TStatusLine.h"

namespace cofferlane {

bool NewBankCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void NewBankCommand::Execute() {
    Create({});
}

namespace {

const QString kCaption = QStringLiteral("New Bank");
const QString kCancelled = QStringLiteral("New Bank Operation Cancelled!");

}  // namespace

void NewBankCommand::Create(std::function<void(bool created)> then) {
    const auto stop = [this, then] {
        m_ctx.status.StatusMessage(kCancelled);
        if (then) then(false);
    };
    const QString path = m_ctx.ask.NewFileName(
        QStringLiteral("Please choose a name for your Cofferlane Bank"),
        QStringLiteral("Cofferlane Bank File (*.bnk);;All Files (*)"), QStringLiteral("bnk"));
    if (path.isEmpty()) return stop();
    // A free name stays one: whatever appears there before the bank is made is kept.
    if (!QFileInfo::exists(path)) return AskOptions(path, BankEngine::Existing::Refuse, then);
    // What is there decides: a bank (damaged or not) is never replaced by an empty one, as the
    // CLI refuses it without --force; another file only after a question that names it.
    auto check = std::make_shared<BankFileCheck>();
    const bool started = m_ctx.controller.Run(
        QStringLiteral("Checking the file"),
        [check, file = path.toStdString()](BankEngine& engine, Bank&) {
            *check = engine.CheckBankFile(file);
        },
        [this, check, path, then, stop](const BankController::Outcome& outcome) {
            if (!outcome.Ok()) {
                if (then) then(false);
                return;
            }
            if (check->status != HeaderStatus::NotABank) {
                // The file count is in the clear in a readable header; a damaged one's is
                // not to be trusted.
                const QString what = check->fileCount
                                         ? QStringLiteral("a Cofferlane bank holding %1 file(s)")
                                               .arg(*check->fileCount)
                                         : QStringLiteral("a Cofferlane bank");
                m_ctx.ask.Tell(kCaption,
                               path + QStringLiteral("\nis ") + what +
                                   QStringLiteral(". A new bank never replaces a bank: choose "
                                                  "another name, or delete that bank first."),
                               Questions::Icon::Warning);
                return stop();
            }
            if (!m_ctx.ask.Confirm(kCaption,
                                   path + QStringLiteral("\nalready exists and is not a "
                                                         "Cofferlane bank. Replace it with a new, "
                                                         "empty bank?"),
                                   Questions::Icon::Warning))
                return stop();
            AskOptions(path, BankEngine::Existing::ReplaceUnlessBank, then);
        },
        /*relist=*/false);
    if (!started && then) then(false);
}

void NewBankCommand::AskOptions(const QString& path, BankEngine::Existing existing,
                                const std::function<void(bool created)>& then) {
    std::optional<Questions::NewBankChoice> choice = m_ctx.ask.NewBank();
    if (!choice) {
        m_ctx.status.StatusMessage(kCancelled);
        if (then) then(false);
        return;
    }
    // The files opened from the bank open now are settled before it goes.
    m_ctx.session.ReleaseCopies(
        [this, path, existing,
         choice = std::make_shared<Questions::NewBankChoice>(std::move(*choice)),
         then]() mutable { CreateNow(path, existing, std::move(*choice), then); });
}

void NewBankCommand::CreateNow(const QString& path, BankEngine::Existing existing,
                               Questions::NewBankChoice choice,
                               const std::function<void(bool created)>& then) {
    m_ctx.browser.ResetFolder();
    auto created = std::make_shared<bool>(false);
    const bool started = m_ctx.controller.Run(
        QStringLiteral("Creating bank file"),
        [path = path.toStdString(), existing, choice = std::move(choice), created](
            BankEngine& engine, Bank& bank) {
            bank.Reset();
            try {
                bank.InitNew(path, choice.cipherCode, choice.password);
                // The rule is applied again as the bank is put in place: what the user saw
                // may have changed while the questions were open.
                *created = engine.CreateBank(bank, existing);
            } catch (...) {
                bank.Reset();
                throw;
            }
            if (!*created) bank.Reset();
        },
        [this, created, then](const BankController::Outcome& outcome) {
            if (*created)
                m_ctx.status.StatusMessage(
                    QStringLiteral("A new Cofferlane Bank file has just been created."));
            else if (!outcome.error)
                m_ctx.status.StatusMessage(
                    QStringLiteral("An error occurred whilst creating the new bank file!"));
            if (then) then(*created);
        });
    if (!started && then) then(false);
}

}  // namespace cofferlane
