/*
 * Deletes either the selected folder or the selected files from the bank, after a confirmation. A
 * selected folder comes first: the number of its files in the controller's listed entries decides
 * whether it is removed together with them. Otherwise the selected files are removed by reference,
 * and a re-index may follow. Both jobs run on the controller's worker and return their result
 * through a shared_ptr that the completion callback reads.
 */
#include "DeleteCommand.h"

#include <memory>

#include "BankController.h"
#include "Browser.h"
#include "LanguageStrings.h"
#include "NamesOrCount.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"

namespace cofferlane {

namespace {

// Shown when removing the files returns anything other than Done.
const QString kChanged = QStringLiteral(
    "The bank was changed by another program since it was listed; nothing was deleted. The list "
    "has been read again.");

}  // namespace

// Needs an open bank that may be changed, no running job, and a selected file or folder.
bool DeleteCommand::Enabled(const CommandState& state) const {
    return state.Changeable() && state.AnySelected();
}

void DeleteCommand::Execute() {
    const LanguageStrings& lang = m_ctx.lang;
    const QString folder = m_ctx.browser.SelectedFolder();
    // A selected folder wins. Files selected along with it are not deleted in this run.
    if (!folder.isEmpty()) {
        int inside = 0;
        const std::string name = folder.toStdString();
        // Counts the listed entries whose folder equals the name exactly. For example, 3 such
        // files give a question that mentions 3, and withFiles is true. An empty folder is deleted
        // without a question.
        for (const BankedFileEntry& e : m_ctx.controller.Entries())
            inside += e.record.Folder == name;
        if (inside > 0 &&
            !m_ctx.ask.Confirm(lang[21],
                               QStringLiteral("The folder \"%1\" still contains %2 file(s); "
                                              "delete it and them? This cannot be undone.")
                                   .arg(folder)
                                   .arg(inside),
                               Questions::Icon::Question))
            return;
        auto result = std::make_shared<FolderResult>(FolderResult::Done);
        m_ctx.controller.Run(
            QStringLiteral("Deleting folder"),
            [name, withFiles = inside > 0, result](BankEngine& engine, Bank& bank) {
                *result = engine.RemoveFolder(bank, name, withFiles);
            },
            [this, result, folder](const BankController::Outcome& outcome) {
                if (!outcome.Ok()) return;
                if (*result == FolderResult::HasFiles)
                    m_ctx.ask.Tell(QStringLiteral("Delete"),
                                   QStringLiteral("Files were added to '%1' by another program "
                                                  "since it was listed; nothing was deleted.")
                                       .arg(folder),
                                   Questions::Icon::Warning);
            });
        return;
    }

    const std::vector<BankedFileEntry> selected = m_ctx.browser.SelectedFiles();
    if (selected.empty()) return;
    // One key press must not destroy files with no way back.
    QStringList names;
    for (const BankedFileEntry& e : selected) names << FromStd(FileNamePart(e.record.FileName));
    if (!m_ctx.ask.Confirm(lang[21],
                           QStringLiteral("Delete %1 from the bank? This cannot be undone.")
                               .arg(NamesOrCount(names, QStringLiteral("file"))),
                           Questions::Icon::Question))
        return;
    std::vector<FileRef> files;
    for (const BankedFileEntry& e : selected) files.push_back(e.ref);
    // The setting is read on the GUI thread, so the worker and the callback both use the same
    // value.
    const bool reIndexNow = m_ctx.settings.reIndexNow;
    auto result = std::make_shared<ChangeResult>(ChangeResult::Done);
    m_ctx.controller.Run(
        QStringLiteral("Deleting files"),
        [files = std::move(files), reIndexNow, result](BankEngine& engine, Bank& bank) {
            *result = engine.DelFiles(bank, files);
            // The re-index runs only after the delete returned Done and only when the setting asks
            // for it.
            if (*result == ChangeResult::Done && reIndexNow) engine.ReIndexBank(bank);
        },
        [this, result, reIndexNow](const BankController::Outcome& outcome) {
            if (outcome.cancelled) {
                // Only the re-index can be cancelled; the files are gone already.
                m_ctx.status.StatusMessage(QStringLiteral(
                    "Re-index cancelled: the files were deleted and the bank still needs a "
                    "re-index"));
                return;
            }
            if (!outcome.Ok()) return;
            // Any result other than Done shows kChanged. After Done with a re-index, the status
            // line shows lang[28]. After Done without a re-index, nothing more is shown here.
            if (*result != ChangeResult::Done)
                m_ctx.ask.Tell(QStringLiteral("Delete"), kChanged, Questions::Icon::Warning);
            else if (reIndexNow)
                m_ctx.status.StatusMessage(m_ctx.lang[28]);
        });
}

}  // namespace cofferlane
