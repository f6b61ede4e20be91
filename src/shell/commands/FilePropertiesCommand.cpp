/*
 * Shows the first selected file's properties in the dialog the command was given. When that dialog
 * is accepted with a changed comment, it stores the comment in the shown record through
 * SetFileComment on the worker. The result is shared by pointer from the worker to the finishing
 * callback, which warns only when the job succeeded yet the record was not as listed.
 */
#include "FilePropertiesCommand.h"

#include <memory>

#include "BankController.h"
#include "Browser.h"
#include "QtText.h"
#include "Questions.h"
#include "SizeText.h"
#include "dialogs/TFilePropertiesDlg.h"

namespace cofferlane {

bool FilePropertiesCommand::Enabled(const CommandState& state) const {
    // Disabled while a folder is selected, even when files are selected too.
    return state.open && !state.busy && state.filesSelected > 0 && !state.folderSelected;
}

void FilePropertiesCommand::Execute() {
    const std::vector<BankedFileEntry> selected = m_ctx.browser.SelectedFiles();
    if (selected.empty()) return;
    // With several files selected, only the first is shown.
    const BankedFileEntry& entry = selected.front();
    const BankedFileHeader& rec = entry.record;
    const auto size = static_cast<std::int32_t>(rec.Size);
    TFilePropertiesDlg* dialog = m_dialog;
    dialog->ShowFile(
        {m_ctx.browser.FileIcon(entry), FromStd(FileNamePart(rec.FileName)),
         DisplayPath(m_ctx.controller.Path()),
         FormatBytes(size) + QStringLiteral(" (") + BytesCommas(size) + QStringLiteral(" bytes)"),
         DisplayPath(FromStd(rec.OriginalDir)), FromStd(rec.Comment),
         m_ctx.controller.Header().CipherCode});
    // Cancel or an unchanged comment starts no job.
    if (dialog->exec() != QDialog::Accepted || !dialog->CommentChanged()) return;

    auto result = std::make_shared<ChangeResult>(ChangeResult::Done);
    m_ctx.controller.Run(
        QStringLiteral("Storing a file comment"),
        [ref = entry.ref, comment = dialog->CommentText().toStdString(), result](BankEngine& engine,
                                                                                 Bank& bank) {
            *result = engine.SetFileComment(bank, ref, comment);
        },
        [this, result](const BankController::Outcome& outcome) {
            // Done is the starting value, so a job that failed before SetFileComment returned also
            // ends here without a message.
            if (!outcome.Ok() || *result == ChangeResult::Done) return;
            // The record shown is no longer there as it was: another program changed the bank
            // since it was listed. The list has been read again meanwhile.
            m_ctx.ask.Tell(
                QStringLiteral("Properties"),
                QStringLiteral("The comment was not stored: the bank was changed by another "
                               "program since its files were listed. The list now shows the "
                               "bank as it is; please try again."),
                Questions::Icon::Warning);
        });
}

}  // namespace cofferlane
