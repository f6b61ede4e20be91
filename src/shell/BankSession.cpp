#include "BankSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "BankController.h"
#include "CopyFolders.h"
#include "ErrorReporter.h"
#include "FileDrag.h"
#include "FolderMount.h"
#include "OpenedFiles.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/housekeeping/TempFolder.h"

namespace cofferlane {

namespace {

// The session whose window is alive; none once the window has gone, as it has at a normal exit.
std::atomic<BankSession*> g_ending{nullptr};

void EndingWithoutWindow() {
    if (BankSession* session = g_ending.exchange(nullptr)) session->EndWithoutWindow();
}

}  // namespace

BankSession::BankSession(BankController& controller, OpenedFiles& opened, FileDrag& drag,
                         TStatusLine& status, ErrorReporter& errors, const Settings& settings,
                         FolderMount& folder, QObject* parent)
    : QObject(parent),
      m_controller(controller),
      m_opened(opened),
      m_drag(drag),
      m_status(status),
      m_errors(errors),
      m_settings(settings),
      m_folder(folder) {
    connect(&m_controller, &BankController::busyChanged, this, [this](bool busy) {
        if (!busy && m_closeRequested) emit closeAgain();
    });
    // One session at a time is the program's; the handler is registered once per process.
    // Exit handlers and static objects go in the reverse order of their making: the register
    // of held copy folders that the handler reads is made first, so that it outlives it.
    static std::once_flag registered;
    std::call_once(registered, [] {
        (void)HoldsCopyFolder(std::string());
        std::atexit(EndingWithoutWindow);
    });
    g_ending.store(this);
}

BankSession::~BankSession() {
    BankSession* self = this;
    g_ending.compare_exchange_strong(self, nullptr);
}

bool BankSession::ReIndexDue(bool reIndexQuit, const BankHeader& header) {
    return reIndexQuit && !header.BankPath.empty() && header.NeedsReIndex;
}

void BankSession::ReIndexIfDue(BankEngine& engine, Bank& bank, bool reIndexQuit) {
    // A bank open for reading only is let go as it is.
    if (bank.readOnly == ReadOnly::No && ReIndexDue(reIndexQuit, bank.header))
        engine.ReIndexBank(bank);
}

void BankSession::ReleaseCopies(std::function<void()> then) {
    m_folder.Release(
        [this, then = std::move(then)]() mutable { m_opened.ReleaseAll(std::move(then)); });
}

void BankSession::ResetBankState() {
    m_controller.Close();
    emit bankReset();
}

void BankSession::SweepLeftoverCopies() {
    try {
        NullBankEvents quiet;
        const std::size_t wiped = SweepCopyFolders(m_controller.Files(), quiet, /*ours=*/false);
        if (wiped > 0)
            m_status.StatusMessage(
                QStringLiteral("%1 decrypted cop%2 left by an earlier run wiped")
                    .arg(wiped)
                    .arg(wiped == 1 ? QStringLiteral("y") : QStringLiteral("ies")));
    } catch (const std::exception& e) {
        m_errors.HandleAppException(e);
    }
}

bool BankSession::ClosingWorkPending() const {
    if (ReIndexDue(m_settings.reIndexQuit, m_controller.Header())) return true;
    return QFileInfo::exists(QString::fromStdString(TempFolder(m_controller.Files()).Location()));
}

bool BankSession::ReadyToClose() {
    // A running job is cancelled first (the engine undoes it); the close goes on when the
    // worker is done.
    if (m_controller.Busy()) {
        m_closeRequested = true;
        m_controller.Cancel();
        return false;
    }
    if (m_folder.Active()) {
        // Unmounted first (a file still open for writing is asked about); the close then
        // starts again.
        m_folder.Release([this] { QTimer::singleShot(0, this, [this] { emit closeAgain(); }); });
        return false;
    }
    if (!m_opened.Copies().empty()) {
        // The opened files are settled first (a changed one is asked about); the close then
        // starts again.
        ReleaseCopies([this] { QTimer::singleShot(0, this, [this] { emit closeAgain(); }); });
        return false;
    }
    if (m_closeReady || !ClosingWorkPending()) return true;
    // The closing work runs on the worker too, so the window keeps painting meanwhile.
    m_closeRequested = true;
    m_status.StatusMessage(QStringLiteral("Deleting temp files..."));
    m_drag.Forget();  // wiped below, with any left by a program that was killed
    m_controller.Run(
        QStringLiteral("Closing"),
        [reIndexQuit = m_settings.reIndexQuit](BankEngine& engine, Bank& bank) {
            ReIndexIfDue(engine, bank, reIndexQuit);
            // Our own copy folders and those of a program that was killed; another running
            // Cofferlane keeps its own.
            (void)SweepCopyFolders(engine.Files(), engine.Events(), /*ours=*/true);
            const TempFolder temp(engine.Files());
            const std::string dir = temp.Path();
            for (const std::string& name : engine.Files().List(dir, "Purging temporary files"))
                WipeFile(dir + "/" + name, engine.Events(), engine.Files());
            QDir().rmdir(QString::fromStdString(dir));
        },
        [this](const BankController::Outcome& outcome) {
            // A file that cannot be wiped ends the close here: the window stays open.
            m_closeReady = outcome.Ok();
            m_closeRequested = m_closeReady;
        },
        /*relist=*/false);
    return false;
}

void BankSession::Closed() {
    m_closeReady = false;
    m_closeRequested = false;
    // Whatever else is shown (the opened files' window, a hidden main window in the tray)
    // must not keep the process.
    if (m_quitWhenClosed) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void BankSession::EndWithoutWindow() {
    // A job may be writing a copy right now; the engine undoes it at its next chunk. A worker
    // that does not stop in time still has the rest of the process's end to run in.
    (void)m_controller.StopWork(std::chrono::seconds(5));
    try {
        NullBankEvents quiet;
        (void)SweepCopyFolders(m_controller.Files(), quiet, /*ours=*/true);
    } catch (...) {  // NOLINT(bugprone-empty-catch): what is left is named at the next start
    }
}

void BankSession::EndWithoutQuestions() {
    m_quitWhenClosed = true;
    m_opened.LeaveChanged();
    m_folder.StoreWithoutQuestions();
}

}  // namespace cofferlane
