#include "RenameCommand.h"

#include <memory>

#include "BankController.h"
#include "Browser.h"
#include "FolderRefusal.h"
#include "Questions.h"

namespace cofferlane {

bool RenameCommand::Enabled(const CommandState& state) const {
    return state.Changeable() && state.AnySelected();
}

void RenameCommand::Execute() {
    m_ctx.browser.EditSelectedCaption();
}

void RenameCommand::Edited(quint32 data, const QString& oldCaption, const QString& text) {
    if (!m_ctx.controller.IsOpen() || m_ctx.controller.Busy()) return;
    const QString name = text.trimmed();
    if (name.isEmpty() || name == oldCaption) return;
    if (data > 0) {
        const BankedFileEntry* entry = m_ctx.controller.Find(static_cast<std::uint16_t>(data));
        if (entry == nullptr) return;
        auto result = std::make_shared<ChangeResult>(ChangeResult::Done);
        m_ctx.controller.Run(
            QStringLiteral("Renaming file"),
            [file = entry->ref, newName = name.toStdString(), result](BankEngine& engine,
                                                                      Bank& bank) {
                *result = engine.RenameBankedFile(bank, file, newName);
            },
            [this, result](const BankController::Outcome& outcome) {
                if (outcome.Ok() && *result != ChangeResult::Done)
                    m_ctx.ask.Tell(QStringLiteral("Rename"),
                                   QStringLiteral("The bank was changed by another program since "
                                                  "it was listed; nothing was renamed."),
                                   Questions::Icon::Warning);
            });
        return;
    }
    auto result = std::make_shared<FolderResult>(FolderResult::Done);
    m_ctx.controller.Run(
        QStringLiteral("Renaming folder"),
        [from = oldCaption.toStdString(), to = name.toStdString(), result](
            BankEngine& engine, Bank& bank) { *result = engine.RenameFolder(bank, from, to); },
        [this, result, name](const BankController::Outcome& outcome) {
            if (!outcome.Ok()) return;
            const QString why = FolderRefusal(
                *result, name,
                QStringLiteral("A folder can only be renamed while the bank has room for one "
                               "more folder (it holds 100). Delete a folder first."),
                QStringLiteral("The folder could not be renamed."));
            if (why.isEmpty()) return;
            m_ctx.ask.Tell(QStringLiteral("Rename"), why, Questions::Icon::Warning);
        });
}

}  // namespace cofferlane
