#pragma once
// Owns the open bank and the engine, and runs every engine operation on one worker thread,
// one at a time. The window never touches the bank itself: it asks the controller to run a
// job, and reads what the last job left (the header and the list of files) from the
// controller's copy on the GUI thread.
//
// A job's work runs on the worker with the engine and the bank; its completion runs on the
// GUI thread. After the work, the header is read again and the files listed, still on the
// worker, so that a bank of thousands of files is never listed on the GUI thread.

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <vector>

#include "RoutedFileSystem.h"
#include "WorkerEvents.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"

class QThread;

namespace cofferlane {

class BankController : public QObject {
    Q_OBJECT
  public:
    struct Outcome {
        std::exception_ptr error;  // null on success
        bool cancelled = false;    // the user pressed Cancel; the engine undid the work
        QString operation;         // the engine's step when it failed, for the error report
        [[nodiscard]] bool Ok() const { return !error && !cancelled; }
    };
    using Work = std::function<void(BankEngine& engine, Bank& bank)>;
    using Done = std::function<void(const Outcome& outcome)>;

    explicit BankController(FileSystem& fs = DefaultFileSystem(), QObject* parent = nullptr);
    ~BankController() override;  // cancels a running job and waits for it

    // Runs `work` on the worker. `done` runs on the GUI thread afterwards, on every path.
    // With `relist`, the header and the files are read again afterwards. Refused (false)
    // while another job runs, and once the worker has ended.
    bool Run(const QString& what, Work work, Done done = {}, bool relist = true);
    void Cancel() { m_events.RequestCancel(); }
    // For the end of a process whose event loop is gone (no completion will run): cancels the
    // running job and waits up to `wait` for the worker to finish it. True when no job is left.
    // Any thread.
    [[nodiscard]] bool StopWork(std::chrono::milliseconds wait);
    // For the end of the program, before the parts that jobs work with go: cancels the running
    // job, waits for it and ends the worker. No job runs after (Run refuses).
    void StopWorker();

    [[nodiscard]] bool Busy() const { return m_busy; }
    [[nodiscard]] bool IsOpen() const { return !m_header.BankPath.empty(); }
    [[nodiscard]] QString Path() const { return QString::fromStdString(m_header.BankPath); }
    // The header and files as the last job left them (GUI thread only).
    [[nodiscard]] const BankHeader& Header() const { return m_header; }
    // Why the open bank may only be read (No: it may be changed).
    [[nodiscard]] ReadOnly ReadOnlyReason() const { return m_readOnly; }
    [[nodiscard]] const std::vector<BankedFileEntry>& Entries() const { return m_entries; }
    [[nodiscard]] const BankedFileEntry* Find(std::uint16_t bankIndex) const;
    [[nodiscard]] WorkerEvents& Events() { return m_events; }
    [[nodiscard]] FileSystem& Files() { return m_fs; }

    // Forgets the open bank and zeroes its key (no job may be running).
    void Close();

    // For the bank's other user in the program, the folder mount, whose requests arrive on
    // its own thread: runs `work` on the worker once the running job (if any) is done, outside
    // the job machinery (no busy state, no progress, no listing afterwards). Any thread.
    void RunBetweenJobs(std::function<void(Bank& bank)> work);
    // Routes the engine's file access through `through` (null: the real file system again)
    // while another part holds the bank. On the worker only.
    void RouteBankFiles(FileSystem* through) { m_routed.Route(through); }

  signals:
    void busyChanged(bool busy);
    // The bank was opened, closed, or its header or files changed.
    void bankChanged();
    // A job failed with an error (not a cancel); the window reports it.
    void failed(const QString& operation, std::exception_ptr error);
    void cancelled();

  private:
    struct Snapshot;
    void Finish(const Snapshot& snapshot, const Outcome& outcome, const Done& done);

    FileSystem& m_fs;
    WorkerEvents m_events;
    RoutedFileSystem m_routed;
    BankEngine m_engine;
    Bank m_bank;  // touched only by the worker while a job runs
    QThread* m_thread;
    QObject* m_worker;
    bool m_busy = false;
    std::atomic<bool> m_working{false};  // a job is queued or running on the worker
    BankHeader m_header;
    ReadOnly m_readOnly = ReadOnly::No;
    std::vector<BankedFileEntry> m_entries;
};

}  // namespace cofferlane
