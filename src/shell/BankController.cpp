/*
 * Runs bank operations one at a time on a worker thread and hands their results back to the GUI
 * thread. Run posts a Work function to the worker object, which calls it with the engine and
 * m_bank, optionally reads the header and file list again, and packs them into a Snapshot; Finish,
 * posted back to this object, copies the snapshot into m_header, m_readOnly and m_entries, the
 * copies the GUI reads, and emits the signals. m_busy refuses a second Run until Finish, while
 * m_working tells StopWork when the worker has left the job. StopWorker ends the thread before the
 * destructor closes the bank.
 */
#include "BankController.h"

#include <QThread>
#include <algorithm>
#include <optional>
#include <thread>

namespace cofferlane {

// What a job leaves behind: header and read-only flag always, entries only when relisted; an empty
// optional keeps the GUI's list, an empty vector clears it.
struct BankController::Snapshot {
    BankHeader header;
    ReadOnly readOnly = ReadOnly::No;
    std::optional<std::vector<BankedFileEntry>> entries;
};

BankController::BankController(FileSystem& fs, QObject* parent)
    : QObject(parent),
      m_fs(fs),
      m_routed(fs),
      m_engine(m_events, m_routed),
      m_thread(new QThread(this)),
      m_worker(new QObject) {
    m_thread->setObjectName(QStringLiteral("BankWorker"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

BankController::~BankController() {
    // The worker thread is stopped before Close resets the bank.
    StopWorker();
    Close();
}

void BankController::StopWorker() {
    if (m_worker == nullptr) return;
    // The cancel request lets a running job stop at its next check; quit then ends the thread's
    // event loop and wait blocks until the thread has finished, after which the worker can be
    // deleted here.
    m_events.RequestCancel();
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    m_worker = nullptr;
}

bool BankController::Run(const QString& what, Work work, Done done, bool relist) {
    // Returns false while a job is in flight or after StopWorker; `work` is then never run.
    if (m_busy || m_worker == nullptr) return false;
    m_busy = true;
    m_working = true;
    m_events.Arm();
    m_events.CurrentOperation(what.toStdString());
    emit busyChanged(true);
    // The lambda runs on the worker thread because m_worker lives there; work and done are moved
    // into it.
    QMetaObject::invokeMethod(m_worker,
                              [this, work = std::move(work), done = std::move(done), relist] {
                                  Outcome outcome;
                                  try {
                                      work(m_engine, m_bank);
                                  } catch (const OperationCancelled&) {
                                      // A cancel is not recorded as an error; any other exception
                                      // is kept with the operation name current when it was
                                      // thrown.
                                      outcome.cancelled = true;
                                  } catch (...) {
                                      outcome.error = std::current_exception();
                                      outcome.operation = m_events.Operation();
                                  }
                                  // A cancel that the engine caught and turned into a refused
                                  // result (a batch add) is still a cancel; one that came after the
                                  // engine's last check stopped nothing.
                                  if (!outcome.error && m_events.Stopped())
                                      outcome.cancelled = true;
                                  m_events.Arm();  // the listing below is not cancelled
                                  Snapshot snapshot;
                                  if (relist && m_bank.IsOpen()) {
                                      try {
                                          (void)m_engine.ReadHeader(m_bank);
                                          snapshot.entries = m_engine.ListFiles(m_bank);
                                      } catch (...) {
                                          // A listing failure is reported only when the job itself
                                          // succeeded, so the first error is the one shown; the
                                          // GUI list is then emptied.
                                          if (!outcome.error) {
                                              outcome.error = std::current_exception();
                                              outcome.operation = m_events.Operation();
                                          }
                                          snapshot.entries.emplace();
                                      }
                                  }
                                  snapshot.header = m_bank.header;
                                  snapshot.readOnly = m_bank.readOnly;
                                  // Cleared before the result is posted, so StopWork can return
                                  // once the worker is past the bank even though Finish has not
                                  // yet run.
                                  m_working = false;
                                  // Posted to this object, which lives on the GUI thread, so
                                  // Finish runs there.
                                  QMetaObject::invokeMethod(
                                      this,
                                      [this, snapshot = std::move(snapshot), outcome, done] {
                                          Finish(snapshot, outcome, done);
                                      },
                                      Qt::QueuedConnection);
                              });
    return true;
}

void BankController::Finish(const Snapshot& snapshot, const Outcome& outcome, const Done& done) {
    m_header = snapshot.header;
    // An empty bank path counts as no bank: not read-only and an empty list.
    m_readOnly = m_header.BankPath.empty() ? ReadOnly::No : snapshot.readOnly;
    if (!m_header.BankPath.empty()) {
        if (snapshot.entries) m_entries = *snapshot.entries;
    } else {
        m_entries.clear();
    }
    // m_busy is cleared before the signals and done, so a handler or done may start the next job
    // through Run.
    m_busy = false;
    emit bankChanged();
    if (outcome.error) emit failed(outcome.operation, outcome.error);
    if (outcome.cancelled) emit cancelled();
    if (done) done(outcome);
    // When done has started another job, busyChanged(false) is not sent, so the busy state does
    // not flicker off and on.
    if (!m_busy) emit busyChanged(false);
}

bool BankController::StopWork(std::chrono::milliseconds wait) {
    m_events.RequestCancel();
    const auto until = std::chrono::steady_clock::now() + wait;
    // Polls every 10 ms; returns false if the worker is still in the job at the deadline, so a
    // zero wait returns true only when no job is running.
    while (m_working.load()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

const BankedFileEntry* BankController::Find(std::uint16_t bankIndex) const {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const BankedFileEntry& e) {
        return e.bankIndex == bankIndex;
    });
    // A linear search by bankIndex; the pointer refers into m_entries, whose contents the next
    // Finish or Close replaces.
    return it == m_entries.end() ? nullptr : &*it;
}

void BankController::RunBetweenJobs(std::function<void(Bank& bank)> work) {
    if (m_worker == nullptr) return;
    // Posted to the worker without the busy check; it runs in order after whatever is already
    // queued there, and not at all once the worker is stopped.
    QMetaObject::invokeMethod(m_worker, [this, work = std::move(work)] { work(m_bank); });
}

void BankController::Close() {
    // Refused while a job runs, as the worker may be using m_bank; no signal is sent then.
    if (m_busy) return;
    m_bank.Reset();
    m_header = BankHeader{};
    m_readOnly = ReadOnly::No;
    m_entries.clear();
    emit bankChanged();
}

}  // namespace cofferlane
