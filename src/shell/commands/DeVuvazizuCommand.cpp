/*
 * Writes the selected banked files out of the bank to disk. Execute asks where on the GUI thread:
 * a save dialog for one file, or a folder for several. For several files it also settles each name
 * clash and builds a list of Extraction jobs. Run passes that list to the controller. Its worker
 * sets each job's outcome through GetFile, and the completion callback reads those outcomes to
 * report. The list is a shared_ptr, so both lambdas see the same jobs and the outcomes the worker
 * wrote.
 */
#include "DeVuvazizuCommand.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <set>

#include "BankController.h"
#include "Browser.h"
#include "NameCollisions.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/SafeName.h"

namespace cofferlane {

// One file to write: its bank reference, the plain name used in messages, the full target path,
// whether an existing target may be replaced, and an outcome that stays NoRecord until the worker
// sets it.
struct DeVuvazizuCommand::Extraction {
    FileRef file;
    std::string name;  // for the report
    std::string target;
    bool replace = true;  // false: written only while the name is still free
    ExtractOutcome outcome = ExtractOutcome::NoRecord;
};

namespace {

// A stored name is only ever a plain file name here: no folders, no "..", no control
// characters.
QString PlainName(const BankedFileEntry& entry) {
    return FromStd(SafeFileName(FileNamePart(entry.header.FileName)));
}

}  // namespace

// Selected folders alone do not enable this command; at least one banked file must be selected.
bool DeVuvazizuCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy && state.filesSelected > 0;
}

void DeVuvazizuCommand::Execute() {
    const std::vector<BankedFileEntry> selected = m_ctx.browser.SelectedFiles();
    if (selected.empty()) return;
    const QString cancelled = QStringLiteral("File DeSkrambling Cancelled!");
    auto jobs = std::make_shared<std::vector<Extraction>>();
    // The original folder of the first selected file is the starting place for every file. It is
    // offered only when the setting is on and that folder still exists as a directory.
    const QString original = FromStd(selected.front().header.OriginalDir);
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
        // A one-file job keeps replace at its default of true, since the path is the one the user
        // picked in the save dialog.
        jobs->push_back({selected.front().ref, name.toStdString(), target.toStdString()});
        // An empty done string means a one-file run shows no summary in the status line.
        Run(jobs, QString());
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
    NameCollisions collisions(m_ctx.ask);
    std::set<QString> taken;  // names this job writes
    int skipped = 0;
    for (const BankedFileEntry& entry : selected) {
        const QString name = PlainName(entry);
        QString chosen = name;
        bool replace = true;
        // Clashes inside the job are checked first. A name that an earlier selected file already
        // took gets KeepBoth without a question, even when a file of that name also exists in the
        // folder.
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
            if (choice == NameCollisions::Choice::KeepBoth) {
                // The numbered name was free when it was chosen. With replace false, the worker
                // writes it only if the name is still free then.
                replace = false;
                // Numbering starts at 2 and goes up until the name is neither taken by this job
                // nor present in the folder. For example, if number 2 already exists on disk, the
                // next file gets number 3.
                for (unsigned n = 2;; ++n) {
                    chosen = FromStd(NumberedFileName(name.toStdString(), n));
                    if (taken.count(chosen) == 0 && !QFileInfo::exists(QDir(dir).filePath(chosen)))
                        break;
                }
            }
        }
        // The chosen name is recorded so that later entries treat it as taken.
        taken.insert(chosen);
        jobs->push_back(
            {entry.ref, name.toStdString(), QDir(dir).filePath(chosen).toStdString(), replace});
    }
    // Selected folders are counted only for the message; nothing inside them is written.
    const int folders = m_ctx.browser.SelectedFolderCount();
    // The summary counts jobs queued, not files confirmed written. For example, with 5 files
    // selected, 2 skipped and 1 folder selected, it reads "3 files … ; 2 skipped; 1 folder left
    // out …".
    QString done = QStringLiteral("%1 file%2 DeVuvazizud to %3")
                       .arg(jobs->size())
                       .arg(jobs->size() == 1 ? "" : "s")
                       .arg(DisplayPath(QDir::toNativeSeparators(dir)));
    if (skipped > 0) done += QStringLiteral("; %1 skipped").arg(skipped);
    if (folders > 0)
        done += QStringLiteral("; %1 folder%2 left out: folders are not DeVuvazizud")
                    .arg(folders)
                    .arg(folders == 1 ? "" : "s");
    // When every file was skipped, the summary is shown and no worker job starts.
    if (jobs->empty()) {
        m_ctx.status.StatusMessage(done);
        return;
    }
    Run(jobs, done);
}

void DeVuvazizuCommand::Run(std::shared_ptr<std::vector<Extraction>> jobs, QString done) {
    m_ctx.controller.Run(
        QStringLiteral("De-Vuvazizing files"),
        [jobs](BankEngine& engine, Bank& bank) {
            // Runs on the worker, one job after another. The target callback ignores the header it
            // is given and returns the job's own path and replace flag.
            for (Extraction& job : *jobs)
                job.outcome = engine.GetFile(bank, job.file, [&job](const BankedFileHeader&) {
                    return ExtractTarget(job.target, job.replace);
                });
        },
        [this, jobs, done](const BankController::Outcome& outcome) {
            // After a cancel, only jobs whose outcome is Written or CrcMismatch count as written.
            // For example, with five jobs and a cancel during the third, the message reads "after
            // 2 of 5" if the third job's outcome was not set.
            if (outcome.cancelled) {
                const auto written =
                    std::count_if(jobs->begin(), jobs->end(), [](const Extraction& job) {
                        return job.outcome == ExtractOutcome::Written ||
                               job.outcome == ExtractOutcome::CrcMismatch;
                    });
                m_ctx.status.StatusMessage(
                    jobs->size() == 1
                        ? QStringLiteral(
                              "De-Vuvazizu cancelled: the file being written was removed")
                        : QStringLiteral("De-Vuvazizu cancelled after %1 of %2 files: the file "
                                         "being written was removed")
                              .arg(written)
                              .arg(jobs->size()));
                return;
            }
            // A failed run shows neither the summary nor the problem list.
            if (!outcome.Ok()) return;  // reported as an error
            QStringList problems;
            for (const Extraction& job : *jobs) {
                switch (job.outcome) {
                    case ExtractOutcome::Written:
                    case ExtractOutcome::CrcMismatch:  // the warning has been shown
                        break;
                    // The chosen path is the bank file itself, so that file is not written out.
                    case ExtractOutcome::TargetIsBank:
                        problems << DisplayPath(FromStd(job.target)) +
                                        QStringLiteral(" is the bank itself; ") +
                                        FromStd(job.name) + QStringLiteral(" was not written.");
                        break;
                    // Stale and NoRecord both mean the listed file no longer matches the bank, and
                    // both get the same message.
                    case ExtractOutcome::Stale:
                    case ExtractOutcome::NoRecord:
                        problems << FromStd(job.name) +
                                        QStringLiteral(
                                            " is no longer in the bank as it was listed (another "
                                            "program changed the bank); it was not written.");
                        break;
                }
            }
            // The summary goes to the status line first. Then all problems appear in one warning
            // box, one line for each file.
            if (!done.isEmpty()) m_ctx.status.StatusMessage(done);
            if (!problems.isEmpty())
                m_ctx.ask.Tell(QStringLiteral("De-Vuvazizu"), problems.join(u'\n'),
                               Questions::Icon::Warning);
        },
        /*relist=*/false);
}

}  // namespace cofferlane
