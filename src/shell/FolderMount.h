#pragma once
// The open bank as a folder (File > Open as Folder): mounted with FUSE under the private
// runtime folder ($XDG_RUNTIME_DIR/cofferlane/<bank name>), opened in the file manager, and
// unmounted before the bank goes (locked, closed, another opened, the program ending).
//
// The FUSE session runs on a thread of its own; every engine call it makes runs on the
// controller's one worker (WorkerExecutor), between the window's jobs. While mounted the bank
// is held (HeldBank) so no other process changes it, and the window's own engine reaches it
// through the holder. A change made through the folder lists the bank again in the window;
// a change the window makes is told to the mount.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QThread;

namespace cofferlane {

class BankController;
class Questions;
class TStatusLine;

namespace mount {
class BankMount;
}

class FolderMount : public QObject {
    Q_OBJECT
  public:
    // Hands a folder to the desktop's file manager; `failed` runs when that is impossible.
    using Launcher = std::function<void(const QString& path, std::function<void()> failed)>;
    // Why a bank cannot be mounted here (no /dev/fuse, no fusermount3), or empty.
    using FuseCheck = std::function<QString()>;

    FolderMount(BankController& controller, Questions& ask, TStatusLine& status,
                QObject* parent = nullptr);
    ~FolderMount() override;  // unmounts (what is open for writing is stored) and waits

    void SetLauncher(Launcher launcher) { m_launch = std::move(launcher); }
    void SetFuseCheck(FuseCheck check) { m_fuseMissing = std::move(check); }

    // Mounts the open bank and opens the folder; when it is mounted already, opens the
    // folder again.
    void OpenAsFolder();
    // Mounting, mounted or unmounting.
    [[nodiscard]] bool Active() const { return m_state != State::Idle; }
    [[nodiscard]] bool Mounted() const { return m_state == State::Mounted; }
    // Where the bank is mounted; empty while it is not.
    [[nodiscard]] QString MountPoint() const { return m_point; }

    // Before the bank goes: unmounts, then runs `then`. A file a program still holds open for
    // writing through the folder is asked about first: stored as it stands, or the folder
    // stays mounted and `then` does not run.
    void Release(std::function<void()> then);
    // From now on Release asks nothing: what is open for writing is stored as it stands, and
    // what could not be stored is told on the status line only (the program is ending on a
    // signal, with nobody to answer).
    void StoreWithoutQuestions() { m_noQuestions = true; }

    // Why FUSE cannot be used on this machine, or empty.
    [[nodiscard]] static QString FuseMissing();

  signals:
    void mountedAt(const QString& point);
    void unmounted();

  private:
    enum class State { Idle, Starting, Mounted, Stopping };

    [[nodiscard]] QString ChooseMountPoint() const;
    void Serve(const std::string& point, const std::string& icon);  // the session's thread
    void Stop();
    void Ended();
    void OnMounted(const QString& point, const QString& readOnlyWhy);
    void ChangedThroughFolder();
    void RefreshList();

    BankController& m_controller;
    Questions& m_ask;
    TStatusLine& m_status;
    Launcher m_launch;
    FuseCheck m_fuseMissing;
    State m_state = State::Idle;
    QString m_point;
    QString m_bankName;
    QThread* m_thread = nullptr;
    std::vector<std::function<void()>> m_afterUnmount;
    bool m_refreshDue = false;
    bool m_ownRefresh = false;  // the listing job that follows a change through the folder
    bool m_noQuestions = false;

    // Shared with the session's thread.
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    mount::BankMount* m_mount = nullptr;   // under m_lock
    std::string m_error;                   // why the mount failed or ended; under m_lock
    std::vector<std::string> m_notStored;  // files the unmount could not store; under m_lock
};

}  // namespace cofferlane
