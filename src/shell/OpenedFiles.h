#pragma once
// Banked files opened with the desktop's program for their type. Each is extracted on the
// worker into a folder of its own (owner-only, under the program's temporary folder), under
// its plain stored name, and handed to the desktop's launcher. There is no process to wait
// for, so the copies are kept in a list until the user closes them, the bank is closed or
// another opened, the program locks or ends; then they are wiped and their folders removed.
//
// Edits are not lost: each copy's folder is watched (an editor that saves by writing a new
// file and renaming it over the old one included) and, once the writes have settled, a copy
// whose bytes differ from what the bank holds brings one question: save the changes into the
// bank? Saving replaces that banked file's data, all or nothing, keeping its name, folder and
// comment. A changed copy is asked about again before it is wiped. A note beside each copy
// lets the next run offer the changes of a copy that a killed run could not save
// (LeftoverCopies).

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "bank/BankEngine.h"

namespace cofferlane {

class AppPreferences;
class BankController;
class ErrorReporter;
class Questions;
class TStatusLine;

class OpenedFiles : public QObject {
    Q_OBJECT
  public:
    struct Copy {
        QString name;         // the plain file name it was opened under
        std::string folder;   // its own folder
        std::string path;     // folder + "/" + name
        FileRef file;         // the banked file it came from, as last saved
        QByteArray saved;     // digest of the bytes the bank holds for it
        QByteArray declined;  // digest of bytes the user chose not to save
        QByteArray current;   // digest of the copy as last looked at
        qint64 size = -1;     // size and time of the copy as last looked at
        qint64 modified = 0;
        qint64 inode = 0;
        bool saving = false;  // a save of it runs on the worker
        [[nodiscard]] bool Changed() const { return current != saved; }
    };
    // Hands a copy to the desktop's program for its type. `failed` runs (on the GUI thread)
    // if that turns out to be impossible: no program is set up for the type, or it could not
    // be started.
    using Launcher = std::function<void(const QString& path, std::function<void()> failed)>;

    OpenedFiles(BankController& controller, Questions& ask, TStatusLine& status,
                ErrorReporter& errors, const AppPreferences& preferences,
                QObject* parent = nullptr);
    ~OpenedFiles() override;  // wipes what is left, without asking

    void SetLauncher(Launcher launcher) { m_launch = std::move(launcher); }
    // How long the writes to a copy must have stopped before it is looked at.
    void SetSettleTime(int ms) { m_settle.setInterval(ms); }

    // Opens a banked file (after the confirmation, unless opening without asking is set).
    // False, and nothing written, when refused, declined or another job runs.
    bool Open(const BankedFileEntry& entry);

    [[nodiscard]] const std::vector<Copy>& Copies() const { return m_copies; }
    [[nodiscard]] int IndexOf(const QString& path) const;

    // Stores copy `index` into the bank on the worker.
    void Save(int index);
    // Closes copy `index`: a changed copy is asked about first (save, discard or keep open).
    void Close(int index);
    // Settles every copy before the bank goes (closed, another opened, locked, the program
    // ends): each changed copy is asked about, the chosen ones are saved, and all are wiped.
    // `then` runs afterwards; it does not run when the user keeps the copies open or a save
    // failed, and nothing is wiped then.
    void ReleaseAll(std::function<void()> then);
    // Wipes every copy at once, without asking.
    void WipeAll();
    // The program ends without questions: the unchanged copies are wiped; a changed one is
    // let go of as it is, with its note, for the next start to offer to its bank.
    void LeaveChanged();

    // Looks at every copy now: the work of the settle timer.
    void CheckNow();

  signals:
    void copiesChanged();

  private:
    void Watch(const Copy& copy);
    void Remove(int index);
    void LaunchFailed(const QString& path);
    void Follow();
    // Runs the saves on the worker; `done` learns whether every one was saved.
    void RunSaves(std::vector<int> indexes, std::function<void(bool allSaved)> done);
    // Takes the copy's size, time and file; true when one of them changed.
    [[nodiscard]] bool Restat(Copy& copy);
    // Reads a copy whose size, time or file changed; true when its bytes did.
    [[nodiscard]] bool Look(Copy& copy);

    BankController& m_controller;
    Questions& m_ask;
    TStatusLine& m_status;
    ErrorReporter& m_errors;
    const AppPreferences& m_preferences;
    FileSystem& m_fs;
    Launcher m_launch;
    std::vector<Copy> m_copies;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    bool m_asking = false;
};

// Opens `path` with the desktop's program for its type; `failed` runs when none could be.
void LaunchWithDesktop(const QString& path, std::function<void()> failed, QObject* owner);

// Keeps beside the copy `name` in `folder` what a later run needs to offer its changes to
// `bank` if this one is killed first: the bank, the banked file's fingerprint, the copy's digest.
void NoteCopy(FileSystem& fs, const Bank& bank, const std::string& folder, const std::string& name,
              std::uint32_t fingerprint);

// The digest the copies are compared by; empty when the file cannot be read.
[[nodiscard]] QByteArray CopyDigest(const QString& path);

}  // namespace cofferlane
