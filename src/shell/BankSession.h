#pragma once
// Everything that goes with the open bank rather than with the window: letting it go (the
// files opened from it settled first, the bank's key forgotten, the typed passwords wiped),
// the re-index that the settings ask for before a bank is let go, the closing work when the
// program ends, and the decrypted copies a killed program left behind.

#include <QObject>
#include <functional>

#include "bank/BankEngine.h"

namespace cofferlane {

class BankController;
class ErrorReporter;
class FileDrag;
class FolderMount;
class OpenedFiles;
class TStatusLine;
struct Settings;

class BankSession : public QObject {
    Q_OBJECT
  public:
    BankSession(BankController& controller, OpenedFiles& opened, FileDrag& drag,
                TStatusLine& status, ErrorReporter& errors, const Settings& settings,
                FolderMount& folder, QObject* parent = nullptr);
    ~BankSession() override;

    // The open bank as a folder; unmounted before the bank goes.
    [[nodiscard]] FolderMount& Folder() const { return m_folder; }

    // The one rule for a bank about to be let go (closed, another opened in its place, the
    // program ending): it is re-indexed first when "ReIndexQuit" is on and it has space to
    // recover. On the worker, before the bank goes.
    static void ReIndexIfDue(BankEngine& engine, Bank& bank, bool reIndexQuit);
    [[nodiscard]] static bool ReIndexDue(bool reIndexQuit, const BankHeader& header);

    // Before the open bank is closed or another takes its place: unmounts its folder, settles
    // the files opened from it (a changed one is asked about and saved or let go) and wipes
    // them, then runs `then`. `then` does not run when the user keeps an opened file open or
    // the folder mounted. The dragged copies go by themselves when the bank does.
    void ReleaseCopies(std::function<void()> then);
    // Forgets the open bank and zeroes its key; the typed passwords are wiped too.
    void ResetBankState();
    // Wipes the copy folders that a killed program left (a running one keeps its own).
    void SweepLeftoverCopies();

    // The program is closing: false while it must wait (a job is cancelled first, the opened
    // files are settled, the closing work runs on the worker); closeAgain() follows once it
    // may go on. Closed() after the close went ahead or stopped.
    [[nodiscard]] bool ReadyToClose();
    void Closed();
    // The program is to end without questions (a signal): the changed copies are kept for the
    // next start, the others wiped, and the application quits once the close is done.
    void EndWithoutQuestions();
    // The process ends while the window is still there: Qt's X11 platform calls exit() from
    // the event loop when the connection to the display breaks (the X server died or the
    // session ended), so no close runs. From the C library's exit handlers, on the GUI thread,
    // with no event loop: the running job is stopped, then the copies are dealt with as a
    // signal's end deals with them (a changed one is kept for the next start, the others
    // wiped). Nothing else: no window, no event, no question.
    void EndWithoutWindow();

  signals:
    void closeAgain();
    // The bank was let go: whatever holds a typed password wipes it.
    void bankReset();

  private:
    [[nodiscard]] bool ClosingWorkPending() const;

    BankController& m_controller;
    OpenedFiles& m_opened;
    FileDrag& m_drag;
    TStatusLine& m_status;
    ErrorReporter& m_errors;
    const Settings& m_settings;
    FolderMount& m_folder;
    bool m_closeRequested = false;  // close once the running job has finished
    bool m_closeReady = false;      // the closing work is done
    bool m_quitWhenClosed = false;  // ended by a signal
};

}  // namespace cofferlane
