/*
 * Turns the browser's selected banked files into Extraction jobs and writes them all in one
 * controller job. Execute picks each target: a save path for one file, or one folder for several.
 * In that folder a name already present is settled through NameCollisions, and a name repeated
 * within the job gets a numbered free name without a question. Run has the worker call GetFile for
 * each job in order and record its outcome. The finishing callback then turns those outcomes into
 * a status line and one warning listing the files not written.
 */
#include "ExtractCommand.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "BankController.h"
#include "Browser.h"
#include "NameCollisions.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/format/SafeName.h"

namespace cofferlane {

// One file to write; the report names it by its plain stored name even when it is written under a
// numbered one.
struct ExtractCommand::Extraction {
    FileRef file;
    std::string name;  // for the report
    std::string target;
    bool replace = true;                    // false: written only while the name is still free
    std::optional<ExtractOutcome> outcome;  // none: not reached (an error stopped the job)
    // An empty outcome equals neither value, so a job the worker never reached is not counted; a
    // CRC mismatch counts as written.
    [[nodiscard]] bool Written() const {
        return outcome == ExtractOutcome::Written || outcome == ExtractOutcome::CrcMismatch;
    }
};

namespace {

// A stored name is only ever a plain file name here: no folders, no "..", no control
// characters.
QString PlainName(const BankedFileEntry& entry) {
    return FromStd(SafeFileName(FileNamePart(entry.record.FileName)));
}

}  // namespace

bool ExtractCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy && state.filesSelected > 0;
}

void ExtractCommand::Execute() {
    const std::vector<BankedFileEntry> selected = m_ctx.browser.SelectedFiles();
    if (selected.empty()) return;
    const QString cancelled = QStringLiteral("File DeSkrambling Cancelled!");
    auto jobs = std::make_shared<std::vector<Extraction>>();
    // The first selected file's original folder stands for the whole selection, and is offered
    // only when the setting asks for it and that folder still exists.
    const QString original = FromStd(selected.front().record.OriginalDir);
    const bool toOriginal =
        m_ctx.settings.toOriginalDir && !original.isEmpty() && QFileInfo(original).isDir();

    if (selected.size() == 1) {
        const QString name = PlainName(selected.front());
        const QString target = m_ctx.ask.SaveFile(
            QStringLiteral("Please select the directory and/or filename for the DeVuvazizud file"),
            QStringLiteral("All Files (*)"), toOriginal ? QDir(original).filePath(name) : name,
            QString());
        if (target.isEmpty()) {
            m_ctx.status.StatusMessage(cancelled);
            return;
        }
        // A single file always goes out with replace set, to the path the save dialog returned.
        jobs->push_back(
            {selected.front().ref, name.toStdString(), target.toStdString(), true, std::nullopt});
        // With an empty folder and no notes, the finishing step adds no count line for the one
        // file.
        Run(jobs, QString(), QString());
        return;
    }

    // Several files: one folder for them all, asked once.
    const QString dir =
        m_ctx.ask.Folder(QStringLiteral("Please select the folder for the %1 DeVuvazizud files")
                             .arg(selected.size()),
                         toOriginal ? original : QString());
    if (dir.isEmpty()) {
        m_ctx.status.StatusMessage(cancelled);
        return;
    }
    // Built per Execute, so an Apply to all answer lasts for this selection only.
    NameCollisions collisions(m_ctx.ask);
    std::set<QString> taken;  // names this job writes
    int skipped = 0;
    for (const BankedFileEntry& entry : selected) {
        const QString name = PlainName(entry);
        QString chosen = name;
        bool replace = true;
        // inJob means an earlier selected file already claimed this name. For example, with two
        // selected files called a.txt and an empty folder, the first takes a.txt and the second
        // goes straight to Keep Both.
        const bool inJob = taken.count(name) > 0;
        if (inJob || QFileInfo::exists(QDir(dir).filePath(name))) {
            // Two selected files of one name both arrive, as in a drag; a file already in
            // the folder is the user's to settle.
            const NameCollisions::Choice choice =
                inJob ? NameCollisions::Choice::KeepBoth : collisions.Decide(name, dir);
            if (choice == NameCollisions::Choice::Skip) {
                ++skipped;
                continue;
            }
            // Keep Both tries NumberedFileName with 2, 3 and so on, and takes the first name that
            // is neither claimed by this job nor in the folder. Replace turns false, so the write
            // happens only while that name is still free; the Replace choice keeps the stored name
            // with replace true.
            if (choice == NameCollisions::Choice::KeepBoth) {
                replace = false;
                for (unsigned n = 2;; ++n) {
                    chosen = FromStd(NumberedFileName(name.toStdString(), n));
                    if (taken.count(chosen) == 0 && !QFileInfo::exists(QDir(dir).filePath(chosen)))
                        break;
                }
            }
        }
        // The chosen name, not the stored one, is claimed, so a later file whose name is this
        // numbered one is renumbered too.
        taken.insert(chosen);
        jobs->push_back({entry.ref, name.toStdString(), QDir(dir).filePath(chosen).toStdString(),
                         replace, std::nullopt});
    }
    const int folders = m_ctx.browser.SelectedFolderCount();
    QString notes;
    // Each note starts with "; " to follow the count: 2 skipped and 1 folder give "; 2 skipped; 1
    // folder left out: ...".
    if (skipped > 0) notes += QStringLiteral("; %1 skipped").arg(skipped);
    if (folders > 0)
        notes += QStringLiteral("; %1 folder%2 left out: folders are not DeVuvazizud")
                     .arg(folders)
                     .arg(folders == 1 ? "" : "s");
    // If every name was skipped the vector is empty, and Run only reports zero written without
    // starting a job.
    Run(jobs, DisplayPath(QDir::toNativeSeparators(dir)), notes);
}

void ExtractCommand::Run(std::shared_ptr<std::vector<Extraction>> jobs, QString folder,
                         QString notes) {
    // Recounted on each call, so after a cancel or an error it gives the files written before the
    // job stopped.
    const auto written = [jobs] {
        return std::count_if(jobs->begin(), jobs->end(),
                             [](const Extraction& job) { return job.Written(); });
    };
    const auto writtenTo = [jobs, folder](qsizetype count) {
        return QStringLiteral("%1 file%2 DeVuvazizud to %3")
            .arg(count)
            .arg(count == 1 ? "" : "s")
            .arg(folder);
    };
    if (jobs->empty()) {
        m_ctx.status.StatusMessage(writtenTo(0) + notes);
        return;
    }
    m_ctx.controller.Run(
        QStringLiteral("De-Vuvazizing files"),
        [jobs](BankEngine& engine, Bank& bank) {
            // Jobs run in order; the outcome is set only when GetFile returns, so a job stopped by
            // an error keeps its empty outcome.
            for (Extraction& job : *jobs)
                job.outcome = engine.GetFile(bank, job.file, [&job](const BankedFileHeader&) {
                    return ExtractTarget(job.target, job.replace);
                });
        },
        [this, jobs, folder, notes, written, writtenTo](const BankController::Outcome& outcome) {
            if (outcome.cancelled) {
                m_ctx.status.StatusMessage(
                    jobs->size() == 1
                        ? QStringLiteral(
                              "De-Vuvazizu cancelled: the file being written was removed")
                        : QStringLiteral("De-Vuvazizu cancelled after %1 of %2 files: the file "
                                         "being written was removed")
                              .arg(written())
                              .arg(jobs->size()));
                return;
            }
            if (!outcome.Ok()) {
                // The error window says what failed and where; the files after it were not
                // tried, and those before it are where they were asked to go.
                if (jobs->size() > 1)
                    m_ctx.status.StatusMessage(
                        QStringLiteral("%1 of %2 files DeVuvazizud to %3 before the error")
                            .arg(written())
                            .arg(jobs->size())
                            .arg(folder));
                return;
            }
            QStringList problems;
            for (const Extraction& job : *jobs) {
                const QString name = FromStd(job.name);
                // An empty outcome is passed over here without a problem line.
                switch (job.outcome.value_or(ExtractOutcome::Written)) {
                    case ExtractOutcome::Written:
                    case ExtractOutcome::CrcMismatch:  // the warning has been shown
                        break;
                    case ExtractOutcome::TargetIsBank:
                        problems << DisplayPath(FromStd(job.target)) +
                                        QStringLiteral(" is the bank itself; ") + name +
                                        QStringLiteral(" was not written.");
                        break;
                    case ExtractOutcome::Stale:
                        problems << name + QStringLiteral(
                                               " is no longer in the bank as it was listed "
                                               "(another program changed the bank); it was not "
                                               "written.");
                        break;
                    case ExtractOutcome::NoRecord:
                        problems << name + QStringLiteral(
                                               " has no valid record in the bank; it was not "
                                               "written.");
                        break;
                }
            }
            // Only several files get a count line; any problems go into one warning, one line
            // each.
            if (!folder.isEmpty()) m_ctx.status.StatusMessage(writtenTo(written()) + notes);
            if (!problems.isEmpty())
                m_ctx.ask.Tell(QStringLiteral("De-Vuvazizu"), problems.join(u'\n'),
                               Questions::Icon::Warning);
        },
        /*relist=*/false);
}

}  // namespace cofferlane
