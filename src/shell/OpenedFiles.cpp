/*
 * Tracks decrypted copies of banked files that are open in outside programs. Open runs a bank job
 * that writes a copy into its own folder, hashes it and notes it. It then records a Copy, watches
 * its folder and file, and starts the launcher. Watcher events restart a single-shot settle timer,
 * whose CheckNow re-reads changed copies and offers to save them. RunSaves writes copies back in
 * one bank job and updates each Copy by its path. Remove ends copies for Close, ReleaseAll,
 * LeaveChanged and WipeAll. Follow keeps each copy's file reference current after the bank
 * changes.
 */
#include "OpenedFiles.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "AppPreferences.h"
#include "BankController.h"
#include "CopyFolders.h"
#include "ErrorReporter.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/format/SafeName.h"

namespace cofferlane {

namespace {

constexpr std::string_view kOpenStep = "Opening a banked file";

// The same save question is asked by CheckNow, Close and ReleaseAll.
QString ChangedQuestion(const QString& name) {
    return QStringLiteral("'%1' was changed. Save the changes into the bank?").arg(name);
}

// The file the bank now holds as `file`: the very record, or, when a re-index or another
// process moved it, the one record with the same fingerprint.
std::optional<FileRef> Relocate(BankEngine& engine, Bank& bank, const FileRef& file) {
    std::optional<FileRef> found;
    for (const BankedFileEntry& entry : engine.ListFiles(bank)) {
        if (entry.ref.fingerprint != file.fingerprint) continue;
        if (found) return std::nullopt;  // two alike: which one was opened is not known
        found = entry.ref;
    }
    // Nothing is returned when no record matches. Looking for fingerprint 7 among 7, 9 and 7 gives
    // nothing; among 7 and 9 it gives the 7 record.
    return found;
}

}  // namespace

// Writes a note into the copy folder with the bank's absolute path, the fingerprint, the name and
// a digest of the copy. It runs after extraction and after each successful save, so the note
// describes what the bank holds.
void NoteCopy(FileSystem& fs, const Bank& bank, const std::string& folder, const std::string& name,
              std::uint32_t fingerprint) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(bank.header.BankPath, ec);
    CopyNote note;
    // When the path cannot be made absolute, the bank path is stored as given.
    note.bank = ec ? bank.header.BankPath : absolute.string();
    note.fingerprint = fingerprint;
    note.name = name;
    note.digest = CopyFileDigest(fs, folder + "/" + name);
    WriteCopyNote(fs, folder, note);
}

void LaunchWithDesktop(const QString& path, std::function<void()> failed, QObject* owner) {
    // The desktop's own launcher, run directly so that its verdict is heard: it exits with
    // an error when no program is set up for the type. (Opening through QDesktopServices runs
    // the same launcher, but only says whether it could be started.)
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without xdg-open on the path, only a failure to start the open is reported.
    if (launcher.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) failed();
        return;
    }
    // The process is a child of owner, so it goes with it. Both handlers below delete it once it
    // is done.
    auto* process = new QProcess(owner);
    process->setProgram(launcher);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, owner,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status != QProcess::NormalExit || code != 0) failed();
                     });
    QObject::connect(process, &QProcess::errorOccurred, owner,
                     [process, failed](QProcess::ProcessError error) {
                         // Other errors, such as a crash, are followed by finished, which already
                         // calls failed. Only a failed start gets no finished, so handling just
                         // that case calls failed once.
                         if (error != QProcess::FailedToStart) return;
                         process->deleteLater();
                         failed();
                     });
    process->start();
}

// Returns the SHA-256 of the whole file, or an empty array when the file cannot be opened or read.
// Look treats an empty digest as no reading.
QByteArray CopyDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result();
}

OpenedFiles::OpenedFiles(BankController& controller, Questions& ask, TStatusLine& status,
                         ErrorReporter& errors, const AppPreferences& preferences, QObject* parent)
    : QObject(parent),
      m_controller(controller),
      m_ask(ask),
      m_status(status),
      m_errors(errors),
      m_preferences(preferences),
      m_fs(controller.Files()) {
    // The default launcher. Open starts every copy through m_launch with the callback that handles
    // a failed launch.
    m_launch = [this](const QString& path, std::function<void()> failed) {
        LaunchWithDesktop(path, std::move(failed), this);
    };
    // Editors write in bursts (a temporary file, a rename, a second rename for the backup):
    // the copies are looked at once the folder has been quiet for a moment.
    m_settle.setSingleShot(true);
    // Each watcher event restarts the timer, so CheckNow runs 700 ms after the last event. Events
    // at 0, 300 and 600 ms give one check at 1300 ms.
    m_settle.setInterval(700);
    connect(&m_settle, &QTimer::timeout, this, &OpenedFiles::CheckNow);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle,
            qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    // A re-index moves records: follow each copy's file by its fingerprint.
    connect(&m_controller, &BankController::bankChanged, this, &OpenedFiles::Follow);
}

OpenedFiles::~OpenedFiles() {
    // A launcher still running is let go of without a word (its process is ended with it).
    for (QProcess* process : findChildren<QProcess*>()) process->disconnect(this);
    // The window may be gone already: nothing is reported.
    NullBankEvents quiet;
    // Wipe errors are swallowed so that every folder gets its turn.
    for (const Copy& copy : m_copies) {
        try {
            WipeCopyFolder(copy.folder, quiet, m_fs);
        } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to report to at exit
        }
    }
}

// Copies are found by path because indexes shift as copies are removed. The asynchronous callbacks
// therefore keep paths, not indexes, and treat -1 as closed meanwhile.
int OpenedFiles::IndexOf(const QString& path) const {
    for (std::size_t i = 0; i < m_copies.size(); ++i)
        if (FromStd(m_copies[i].path) == path) return static_cast<int>(i);
    return -1;
}

bool OpenedFiles::Open(const BankedFileEntry& entry) {
    // Returns false without asking when the bank is busy or none is open. Otherwise, when
    // runAssociatedProgram is off, the user must confirm first; after that the result is whether
    // Run accepted the job.
    if (m_controller.Busy() || !m_controller.IsOpen()) return false;
    const LanguageStrings& lang = m_preferences.Lang();
    if (!m_preferences.SettingsValues().runAssociatedProgram &&
        !m_ask.AskYesNo(lang[21], lang[20], Questions::Icon::Question))
        return false;
    // The name is made file-safe. An empty result becomes "file", and a name equal to the note's
    // file gets a leading "_" so the copy cannot overwrite its note.
    std::string name = SafeFileName(FileNamePart(entry.record.FileName));
    if (name.empty()) name = "file";
    if (name == kCopyNoteName) name = "_" + name;  // the note's place
    struct Job {
        std::string folder;
        std::string path;
        ExtractOutcome outcome = ExtractOutcome::NoRecord;
        QByteArray digest;
    };
    // The worker lambda fills the Job and the completion lambda reads it; the shared pointer keeps
    // the Job alive for both.
    auto job = std::make_shared<Job>();
    return m_controller.Run(
        QStringLiteral("Opening a banked file"),
        [job, name, file = entry.ref](BankEngine& engine, Bank& bank) {
            job->folder = MakeCopyFolder(engine.Files(), kOpenFolderPrefix, kOpenStep);
            job->path = job->folder + "/" + name;
            job->outcome = engine.GetFile(bank, file, job->path);
            // Read here, not on the GUI thread: a large file takes a while.
            job->digest = CopyDigest(FromStd(job->path));
            // A copy whose CRC did not match is still kept, noted and opened.
            if (job->outcome == ExtractOutcome::Written ||
                job->outcome == ExtractOutcome::CrcMismatch)
                NoteCopy(engine.Files(), bank, job->folder, name, file.fingerprint);
        },
        [this, job, file = entry.ref](const BankController::Outcome& outcome) {
            if (job->folder.empty()) return;  // failed before anything was written
            const bool written = job->outcome == ExtractOutcome::Written ||
                                 job->outcome == ExtractOutcome::CrcMismatch;
            // When the job failed or wrote nothing, the folder is wiped. A status line is shown
            // only when the job ran but found the record stale or invalid.
            if (!outcome.Ok() || !written) {
                NullBankEvents quiet;
                WipeCopyFolder(job->folder, quiet, m_fs);
                if (outcome.Ok())
                    m_status.StatusMessage(
                        job->outcome == ExtractOutcome::Stale
                            ? QStringLiteral("The file is no longer in the bank as listed: another "
                                             "program changed the bank")
                            : QStringLiteral("The file has no valid record in the bank"));
                return;
            }
            Copy copy;
            copy.path = job->path;
            copy.folder = job->folder;
            copy.name = FromStd(FileNamePart(job->path));
            copy.file = file;
            // saved and current both start at the extracted digest, so a fresh copy holds no
            // changes.
            copy.saved = job->digest;
            copy.current = copy.saved;
            (void)Restat(copy);
            m_copies.push_back(copy);
            // The folder is watched for renames and the file for writes.
            Watch(m_copies.back());
            m_status.StatusMessage(QStringLiteral("'%1' opened").arg(copy.name));
            emit copiesChanged();
            const QString path = FromStd(copy.path);
            // The launch comes after the copy is recorded, so LaunchFailed can find it by its
            // path.
            m_launch(path, [this, path] { LaunchFailed(path); });
        },
        /*relist=*/false);
}

void OpenedFiles::LaunchFailed(const QString& path) {
    const int index = IndexOf(path);
    // The copy may have been closed before the launcher finished.
    if (index < 0) return;
    Copy& copy = m_copies[static_cast<std::size_t>(index)];
    // A launcher that waits for the program returns its status: a copy the program changed
    // is kept for the user to save or close.
    (void)Look(copy);
    if (copy.Changed()) return;
    const QString name = copy.name;
    Remove(index);
    m_ask.Tell(m_preferences.Lang()[21],
               QStringLiteral("'%1' could not be opened: no program is set up for its "
                              "type, or the program could not be started. Its decrypted "
                              "copy was wiped.")
                   .arg(name),
               Questions::Icon::Warning);
}

void OpenedFiles::Watch(const Copy& copy) {
    m_watcher.addPath(FromStd(copy.folder));
    m_watcher.addPath(FromStd(copy.path));
}

// Returns true and stores the new values only when the size, the modification time in nanoseconds
// or the inode differs. For example, 2 s and 5 ns give 2000000005. A rename that replaces the file
// changes the inode even when the size is the same. A failed stat returns false and changes
// nothing.
bool OpenedFiles::Restat(Copy& copy) {
    struct stat st {};
    if (::stat(copy.path.c_str(), &st) != 0) return false;  // between an editor's rename steps
    const qint64 modified =
        static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const auto inode = static_cast<qint64>(st.st_ino);
    if (st.st_size == copy.size && modified == copy.modified && inode == copy.inode) return false;
    copy.size = st.st_size;
    copy.modified = modified;
    copy.inode = inode;
    return true;
}

bool OpenedFiles::Look(Copy& copy) {
    // Only a copy whose size, time or file changed is read again.
    if (!Restat(copy)) return false;
    const QByteArray digest = CopyDigest(FromStd(copy.path));
    // current advances only on a real content change. A file rewritten with the same bytes updates
    // the stat baseline but is not reported.
    if (digest.isEmpty() || digest == copy.current) return false;
    copy.current = digest;
    return true;
}

void OpenedFiles::CheckNow() {
    // m_asking stops a second run while a question from this run is still open.
    if (m_asking) return;  // looked at again once the question is answered
    bool listChanged = false;
    for (std::size_t i = 0; i < m_copies.size(); ++i) {
        Copy& copy = m_copies[i];
        // A rename over the copy ends the watch on the old file.
        if (!m_watcher.files().contains(FromStd(copy.path))) m_watcher.addPath(FromStd(copy.path));
        if (!Look(copy)) continue;
        listChanged = true;
        // A changed copy is asked about only when the user has not declined this exact digest and
        // no save of it is running. A "no" at digest D1 silences D1, but a later write giving D2
        // asks again.
        if (!copy.Changed() || copy.current == copy.declined || copy.saving) continue;
        m_asking = true;
        const bool yes = m_ask.AskYesNo(m_preferences.Lang()[21], ChangedQuestion(copy.name),
                                        Questions::Icon::Question);
        m_asking = false;
        // A copy closed during the question can shrink the list. The index is then past the end,
        // and the loop stops.
        if (i >= m_copies.size()) break;  // closed meanwhile
        if (yes)
            Save(static_cast<int>(i));
        else
            m_copies[i].declined = m_copies[i].current;
    }
    if (listChanged) emit copiesChanged();
    // Writes that came while the question was up are looked at now.
    if (m_settle.isActive()) return;
    // Timer events that came while asking were dropped by the guard at the top. A copy whose size
    // now differs from its recorded size starts another settle, so those writes are still looked
    // at.
    for (Copy& copy : m_copies) {
        struct stat st {};
        if (::stat(copy.path.c_str(), &st) == 0 && st.st_size != copy.size) {
            m_settle.start();
            break;
        }
    }
}

void OpenedFiles::Save(int index) {
    // An out-of-range index is ignored and nothing is reported.
    if (index < 0 || static_cast<std::size_t>(index) >= m_copies.size()) return;
    RunSaves({index}, {});
}

void OpenedFiles::RunSaves(std::vector<int> indexes, std::function<void(bool allSaved)> done) {
    struct Item {
        std::string path;
        FileRef file;
        QByteArray digest;
        ChangeResult result = ChangeResult::NoRecord;
        FileRef saved;
    };
    auto items = std::make_shared<std::vector<Item>>();
    for (int i : indexes) {
        Copy& copy = m_copies[static_cast<std::size_t>(i)];
        (void)Look(copy);
        // The digest taken now is what becomes saved on success. Writes made after this point
        // still count as changes afterwards.
        items->push_back({copy.path, copy.file, copy.current, ChangeResult::NoRecord, {}});
    }
    auto saving = [this, items](bool on) {
        for (const Item& item : *items)
            if (const int i = IndexOf(FromStd(item.path)); i >= 0)
                m_copies[static_cast<std::size_t>(i)].saving = on;
    };
    const bool started = m_controller.Run(
        QStringLiteral("Saving an opened file into the bank"),
        [items](BankEngine& engine, Bank& bank) {
            for (Item& item : *items) {
                item.result = engine.ReplaceFileData(bank, item.file, item.path, &item.saved);
                // A stale reference is retried once with the single record that has the same
                // fingerprint. With no match or two matches it stays stale.
                if (item.result == ChangeResult::Stale)
                    if (const auto moved = Relocate(engine, bank, item.file))
                        item.result = engine.ReplaceFileData(bank, *moved, item.path, &item.saved);
                if (item.result != ChangeResult::Done) continue;
                // What the bank now holds is what a later run compares the copy with.
                const std::string folder = item.path.substr(0, item.path.rfind('/'));
                NoteCopy(engine.Files(), bank, folder, item.path.substr(folder.size() + 1),
                         item.saved.fingerprint);
            }
        },
        [this, items, saving, done = std::move(done)](const BankController::Outcome& outcome) {
            // saving is cleared for every item, even when the job failed.
            saving(false);
            bool all = outcome.Ok();
            for (const Item& item : *items) {
                // Copies closed while the job ran are skipped and do not affect the result.
                const int i = IndexOf(FromStd(item.path));
                if (i < 0) continue;
                Copy& copy = m_copies[static_cast<std::size_t>(i)];
                if (outcome.Ok() && item.result == ChangeResult::Done) {
                    // The copy now follows the record ReplaceFileData reported, and its saved
                    // digest is the one captured before the job.
                    copy.file = item.saved;
                    copy.saved = item.digest;
                    m_status.StatusMessage(
                        QStringLiteral("The changes to '%1' were saved into the bank")
                            .arg(copy.name));
                    continue;
                }
                all = false;
                // The warning is shown only when the job ran but the record was gone. When the job
                // itself failed, the item only makes the result false.
                if (outcome.Ok())
                    m_ask.Tell(
                        m_preferences.Lang()[21],
                        QStringLiteral("'%1' is no longer in the bank as it was opened: another "
                                       "program deleted or changed it. The changes were not "
                                       "saved; the copy stays open.")
                            .arg(copy.name),
                        Questions::Icon::Warning);
            }
            emit copiesChanged();
            // Writes made while it was being saved are looked at afresh.
            if (!m_copies.empty()) m_settle.start();
            // done gets true only when the job succeeded and every copy still open was saved.
            if (done) done(all);
        });
    if (started) {
        saving(true);
    } else {
        m_status.StatusMessage(
            QStringLiteral("The bank is busy: the changes were not saved yet; try again when the "
                           "work is done"));
        if (done) done(false);
    }
}

void OpenedFiles::Close(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_copies.size()) return;
    Copy& copy = m_copies[static_cast<std::size_t>(index)];
    (void)Look(copy);
    // Cancel keeps the copy as it is. Yes closes the copy only after the save succeeds, and looks
    // it up again by path. No falls through and wipes the copy with its changes.
    if (copy.Changed()) {
        const std::optional<bool> save = m_ask.AskYesNoCancel(
            m_preferences.Lang()[21], ChangedQuestion(copy.name), Questions::Icon::Question);
        if (!save) return;
        if (*save) {
            const std::string path = copy.path;
            RunSaves({index}, [this, path](bool saved) {
                if (saved) Remove(IndexOf(FromStd(path)));
            });
            return;
        }
    }
    Remove(index);
}

void OpenedFiles::Remove(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_copies.size()) return;
    // The Copy is taken by value because erasing it from the vector would leave a reference
    // dangling.
    const Copy copy = m_copies[static_cast<std::size_t>(index)];
    m_copies.erase(m_copies.begin() + index);
    m_watcher.removePath(FromStd(copy.path));
    m_watcher.removePath(FromStd(copy.folder));
    try {
        NullBankEvents quiet;
        WipeCopyFolder(copy.folder, quiet, m_fs);
        m_status.StatusMessage(QStringLiteral("The copy of '%1' was wiped").arg(copy.name));
    } catch (const std::exception& e) {
        // A failed wipe is reported, yet the copy is already off the list and unwatched.
        m_errors.HandleAppException(e);
    }
    emit copiesChanged();
}

// Asks about each changed copy in turn. Cancel at any point keeps every copy, and then is not
// called. Copies answered "no" are wiped with the rest. then runs only after all the copies are
// wiped.
void OpenedFiles::ReleaseAll(std::function<void()> then) {
    std::vector<int> toSave;
    for (std::size_t i = 0; i < m_copies.size(); ++i) {
        Copy& copy = m_copies[i];
        (void)Look(copy);
        if (!copy.Changed()) continue;
        const std::optional<bool> save = m_ask.AskYesNoCancel(
            m_preferences.Lang()[21], ChangedQuestion(copy.name), Questions::Icon::Question);
        if (!save) {
            m_status.StatusMessage(QStringLiteral("The opened files were kept open"));
            return;
        }
        if (*save) toSave.push_back(static_cast<int>(i));
    }
    if (toSave.empty()) {
        WipeAll();
        if (then) then();
        return;
    }
    RunSaves(std::move(toSave), [this, then = std::move(then)](bool allSaved) {
        if (!allSaved) return;  // the copies stay; the user was told why
        WipeAll();
        if (then) then();
    });
}

void OpenedFiles::WipeAll() {
    while (!m_copies.empty()) Remove(static_cast<int>(m_copies.size()) - 1);
}

void OpenedFiles::LeaveChanged() {
    // The loop runs backwards, so erasing entry i does not shift the entries still to be visited.
    // Unchanged copies are wiped. Changed ones are unwatched, their folder is handed to
    // ReleaseCopyFolder, and they are dropped from the list without a wipe.
    for (int i = static_cast<int>(m_copies.size()) - 1; i >= 0; --i) {
        Copy& copy = m_copies[static_cast<std::size_t>(i)];
        (void)Look(copy);
        if (!copy.Changed()) {
            Remove(i);
            continue;
        }
        m_watcher.removePath(FromStd(copy.path));
        m_watcher.removePath(FromStd(copy.folder));
        ReleaseCopyFolder(copy.folder);
        m_status.StatusMessage(
            QStringLiteral("The changed copy of '%1' is kept for the next start").arg(copy.name));
        m_copies.erase(m_copies.begin() + i);
    }
    emit copiesChanged();
}

void OpenedFiles::Follow() {
    for (Copy& copy : m_copies) {
        // Each copy takes the first listed entry with the same fingerprint but a different
        // reference. A copy whose fingerprint is no longer listed keeps its old reference.
        for (const BankedFileEntry& entry : m_controller.Entries()) {
            if (entry.ref.fingerprint == copy.file.fingerprint && entry.ref != copy.file) {
                copy.file = entry.ref;
                break;
            }
        }
    }
}

}  // namespace cofferlane
