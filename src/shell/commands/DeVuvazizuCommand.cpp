#include "DeVuvazizuCommand.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "BankController.h"
#include "Browser.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/SafeName.h"

namespace cofferlane {

namespace {

struct Extraction {
    FileRef file;
    std::string name;  // for the report
    std::string target;
    ExtractOutcome outcome = ExtractOutcome::NoRecord;
};

}  // namespace

bool DeVuvazizuCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy && state.filesSelected > 0;
}

void DeVuvazizuCommand::Execute() {
    const std::vector<BankedFileEntry> selected = m_ctx.browser.SelectedFiles();
    if (selected.empty()) return;
    auto jobs = std::make_shared<std::vector<Extraction>>();
    for (const BankedFileEntry& entry : selected) {
        const BankedFileHeader& rec = entry.header;
        if (rec.FileName.empty()) break;
        // A stored name is only ever a plain file name here: no folders, no "..", no control
        // characters.
        const QString name = FromStd(SafeFileName(FileNamePart(rec.FileName)));
        QString proposal = name;
        const QString original = FromStd(rec.OriginalDir);
        if (m_ctx.settings.toOriginalDir && !original.isEmpty() && QFileInfo(original).isDir())
            proposal = QDir(original).filePath(name);
        const QString target = m_ctx.ask.SaveFile(
            QStringLiteral("Please select the directory and/or filename for the DeVuvazizud file"),
            QStringLiteral("All Files (*)"), proposal, QString());
        if (target.isEmpty()) {
            m_ctx.status.StatusMessage(QStringLiteral("File DeSkrambling Cancelled!"));
            continue;
        }
        jobs->push_back({entry.ref, name.toStdString(), target.toStdString()});
    }
    if (jobs->empty()) return;
    m_ctx.controller.Run(
        QStringLiteral("De-Vuvazizing files"),
        [jobs](BankEngine& engine, Bank& bank) {
            for (Extraction& job : *jobs) job.outcome = engine.GetFile(bank, job.file, job.target);
        },
        [this, jobs](const BankController::Outcome& outcome) {
            if (outcome.cancelled) {
                m_ctx.status.StatusMessage(
                    QStringLiteral("De-Vuvazizu cancelled: the file being written was removed"));
                return;
            }
            QStringList problems;
            for (const Extraction& job : *jobs) {
                switch (job.outcome) {
                    case ExtractOutcome::Written:
                    case ExtractOutcome::CrcMismatch:  // the warning has been shown
                        break;
                    case ExtractOutcome::TargetIsBank:
                        problems << FromStd(job.target) + QStringLiteral(" is the bank itself; ") +
                                        FromStd(job.name) + QStringLiteral(" was not written.");
                        break;
                    case ExtractOutcome::Stale:
                    case ExtractOutcome::NoRecord:
                        problems << FromStd(job.name) +
                                        QStringLiteral(
                                            " is no longer in the bank as it was listed (another "
                                            "program changed the bank); it was not written.");
                        break;
                }
            }
            if (!problems.isEmpty())
                m_ctx.ask.Tell(QStringLiteral("De-Vuvazizu"), problems.join(u'\n'),
                               Questions::Icon::Warning);
        },
        /*relist=*/false);
}

}  // namespace cofferlane
