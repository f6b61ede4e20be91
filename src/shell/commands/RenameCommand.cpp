/*
 * Handles the end of an in-place caption edit. Execute only opens the editor; Edited receives the
 * text, and a folder's new name goes straight to the engine as one controller job. A file's name
 * goes to RenameFile, which first checks it against the other files of its folder and asks about a
 * clash. It then runs the rename, any deletion of the file being replaced and an optional re-index
 * as one job. Each job hands its result to the completion callback through a shared_ptr that both
 * lambdas hold.
 */
#include "RenameCommand.h"

#include <memory>
#include <set>

#include "BankController.h"
#include "Browser.h"
#include "FolderRefusal.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/format/SafeName.h"

namespace cofferlane {

bool RenameCommand::Enabled(const CommandState& state) const {
    return state.Changeable() && state.AnySelected();
}

void RenameCommand::Execute() {
    m_ctx.browser.EditSelectedCaption();
}

// The controller is checked again because the editor may close after the bank was closed or
// another job began. A data word above 0 is a file index cut to 16 bits; 0 marks a folder.
void RenameCommand::Edited(quint32 data, const QString& oldCaption, const QString& text) {
    if (!m_ctx.controller.IsOpen() || m_ctx.controller.Busy()) return;
    const QString name = text.trimmed();
    // Trimmed text that is empty or equal to the old caption ends the edit with no job.
    if (name.isEmpty() || name == oldCaption) return;
    if (data > 0) {
        // Find gives null when the listing no longer holds that index; the edit is then dropped
        // without a message.
        const BankedFileEntry* entry = m_ctx.controller.Find(static_cast<std::uint16_t>(data));
        // A copy: the listing may be replaced while the name question is open.
        if (entry != nullptr) RenameFile(*entry, name);
        return;
    }
    // The result starts as Done and is overwritten by the job. The names go in as std::string
    // copies, so the job holds no QString of the editor's.
    auto result = std::make_shared<FolderResult>(FolderResult::Done);
    m_ctx.controller.Run(
        QStringLiteral("Renaming folder"),
        [from = oldCaption.toStdString(), to = name.toStdString(), result](
            BankEngine& engine, Bank& bank) { *result = engine.RenameFolder(bank, from, to); },
        [this, result, name](const BankController::Outcome& outcome) {
            // Only a job that ended well has a folder result worth reading; FolderRefusal gives an
            // empty text when nothing needs saying.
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

void RenameCommand::RenameFile(BankedFileEntry file, const QString& name) {
    // The list shows the part after the last separator, so that is the name that can clash.
    const QString shown = FromStd(FileNamePart(name.toStdString()));
    // names holds every shown name in the folder except this file's, for the numbered-name search;
    // others holds the refs whose shown name equals the new one.
    std::set<QString> names;
    std::vector<FileRef> others;  // the files of that name beside it
    for (const BankedFileEntry& e : m_ctx.controller.Entries()) {
        // Skipping the file's own bankIndex keeps it from clashing with itself.
        if (e.record.Folder != file.record.Folder || e.bankIndex == file.bankIndex) continue;
        const QString n = FromStd(FileNamePart(e.record.FileName));
        names.insert(n);
        if (n == shown) others.push_back(e.ref);
    }
    std::string newName = name.toStdString();
    if (!others.empty()) {
        const QString where = QStringLiteral("The bank's folder ") + FromStd(file.record.Folder);
        switch (m_ctx.ask.NameCollision(shown, where).choice) {
            case Questions::Collision::Choice::Skip:
                m_ctx.status.StatusMessage(QStringLiteral("Nothing was renamed"));
                return;
            case Questions::Collision::Choice::KeepBoth:
                // Tries k = 2, 3, … until NumberedFileName gives a name not in names. With "b.txt"
                // and "b (2).txt" present, k = 2 is taken, so k = 3 is used. The name is built
                // from the shown part alone.
                for (unsigned k = 2;; ++k) {
                    newName = NumberedFileName(shown.toStdString(), k);
                    if (names.count(FromStd(newName)) == 0) break;
                }
                // With others empty, the job deletes nothing.
                others.clear();
                break;
            // Replace keeps others, so the job deletes them after the rename.
            case Questions::Collision::Choice::Replace:
                break;
        }
    }
    // Both results start as Done, so a step the job never reaches reads as success: replaced stays
    // Done when there was nothing to replace.
    struct Outcome {
        ChangeResult renamed = ChangeResult::Done;
        ChangeResult replaced = ChangeResult::Done;
        bool reIndexed = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // The setting is read before the job and copied into it.
    const bool reIndexNow = m_ctx.settings.reIndexNow;
    const bool started = m_ctx.controller.Run(
        QStringLiteral("Renaming file"),
        [ref = file.ref, newName, others = std::move(others), reIndexNow, outcome](
            BankEngine& engine, Bank& bank) {
            // The other file goes only once the rename is in the bank: a failure or a kill
            // between the two leaves both files, never neither.
            outcome->renamed = engine.RenameBankedFile(bank, ref, newName);
            if (outcome->renamed != ChangeResult::Done || others.empty()) return;
            outcome->replaced = engine.DelFiles(bank, others);
            // Re-indexes only when the deletion succeeded and the setting asks for it.
            if (outcome->replaced == ChangeResult::Done && reIndexNow) {
                engine.ReIndexBank(bank);
                outcome->reIndexed = true;
            }
        },
        [this, outcome, shown](const BankController::Outcome& done) {
            if (done.cancelled) {
                // Only the re-index can be cancelled; the rename and the replacement stand.
                m_ctx.status.StatusMessage(QStringLiteral(
                    "Re-index cancelled: the file was renamed and the other deleted; the bank "
                    "still needs a re-index"));
                return;
            }
            if (!done.Ok()) return;
            // Checked in order: a refused rename, then a refused deletion, then a finished
            // re-index. A plain success with no re-index shows nothing here.
            if (outcome->renamed != ChangeResult::Done) {
                m_ctx.ask.Tell(QStringLiteral("Rename"),
                               QStringLiteral("The bank was changed by another program since "
                                              "it was listed; nothing was renamed."),
                               Questions::Icon::Warning);
            } else if (outcome->replaced != ChangeResult::Done) {
                m_ctx.ask.Tell(
                    QStringLiteral("Rename"),
                    QStringLiteral("The file was renamed, but the other file named \"%1\" was "
                                   "changed by another program since it was listed and was "
                                   "kept: the folder now holds two files of that name.")
                        .arg(shown),
                    Questions::Icon::Warning);
            } else if (outcome->reIndexed) {
                m_ctx.status.StatusMessage(m_ctx.lang[28]);
            }
        });
    // Another job began while the question was open.
    if (!started)
        m_ctx.status.StatusMessage(QStringLiteral("Nothing was renamed: the bank is busy"));
}

}  // namespace cofferlane
