#include "FilePropertiesCommand.h"

#include "BankController.h"
#include "MainView.h"
#include "QtText.h"
#include "Questions.h"
#include "SizeText.h"

namespace cofferlane {

bool FilePropertiesCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy && state.filesSelected > 0 && !state.folderSelected;
}

void FilePropertiesCommand::Execute() {
    const std::vector<BankedFileEntry> selected = m_ctx.view.SelectedFiles();
    if (selected.empty()) return;
    const BankedFileHeader& rec = selected.front().header;
    const QString folder = FromStd(rec.Folder);
    const QString text =
        QStringLiteral("Name: %1\nLocation: %2\nSize: %3 bytes\nOriginal folder: %4\nBank index: %5")
            .arg(FromStd(FileNamePart(rec.FileName)),
                 folder == QLatin1String("\\") ? QStringLiteral("\\ (the root)") : folder,
                 BytesCommas(static_cast<std::int32_t>(rec.Size)), FromStd(rec.OriginalDir))
            .arg(selected.front().bankIndex) +
        (rec.Comment.empty() ? QString() : QStringLiteral("\nComment: ") + FromStd(rec.Comment));
    m_ctx.view.Ask().Tell(QStringLiteral("Properties"), text, Questions::Icon::Information);
}

}  // namespace cofferlane
