/*
 * Asks for a folder name, trims it, and adds the folder at the bank's root as a worker job. The
 * engine's answer goes through FolderRefusal, and an empty refusal text means the folder was made
 * and nothing is said.
 */
#include "NewFolderCommand.h"

#include <memory>

#include "BankController.h"
#include "FolderRefusal.h"
#include "Questions.h"

namespace cofferlane {

bool NewFolderCommand::Enabled(const CommandState& state) const {
    return state.Changeable();
}

void NewFolderCommand::Execute() {
    const std::optional<QString> typed = m_ctx.ask.FolderName();
    if (!typed) return;
    const QString name = typed->trimmed();
    const QString caption = QStringLiteral("New Folder");
    if (name.isEmpty()) {
        m_ctx.ask.Tell(caption, QStringLiteral("A folder needs a name."), Questions::Icon::Warning);
        return;
    }
    // Shared because the job writes it on the worker and the callback reads it afterwards on the
    // GUI thread.
    auto result = std::make_shared<FolderResult>(FolderResult::Done);
    m_ctx.controller.Run(
        QStringLiteral("Creating folder"),
        [n = name.toStdString(), result](BankEngine& engine, Bank& bank) {
            *result = engine.AddFolder(bank, n);
        },
        [this, result, name, caption](const BankController::Outcome& outcome) {
            // A job that failed or was cancelled leaves `result` unread.
            if (!outcome.Ok()) return;
            const QString why = FolderRefusal(
                *result, name,
                QStringLiteral("The bank already holds 100 folders, as many as it can hold."),
                QStringLiteral("A folder needs a name."));
            if (why.isEmpty()) return;
            m_ctx.ask.Tell(caption, why, Questions::Icon::Warning);
        });
}

}  // namespace cofferlane
