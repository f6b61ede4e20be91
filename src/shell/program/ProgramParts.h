#pragma once
// The program, assembled: the main window and every part behind it, made in the order the start
// fixes and held here in that order, so that C++ lets them go in reverse. Each part is given
// what it works with when it is made (the parts below it, the dialogs it shows, the questions it
// asks); no part knows the window or this assembly. The window is a view whose events and
// handlers reach the parts through here.
//
// This folder is the top of the program: the assembly and the parts that drive the commands
// (the first show, the leftover copies offered at start, files dropped on the window). The
// commands are a layer below, the parts they work with (src/shell) one below that.

#include <QStringList>
#include <functional>
#include <memory>

namespace cofferlane {

class AppPreferences;
class BankBrowser;
class BankController;
class BankSession;
class CommandSet;
class DialogQuestions;
class ErrorReporter;
class FileDrag;
class FileDrop;
class FolderMount;
class IconCache;
class IdleLock;
class OpenedFiles;
class OpenedFilesWindow;
class ProgressWindows;
class Questions;
class QuestionsRoute;
class SignalExit;
class StartSequence;
class TAboutForm;
class TBankProperties;
class TFilePropertiesDlg;
class THelpWindow;
class TMainForm;
class TMessageWindow;
class TWaitExecutedForm;
class TrayPresence;
struct CommandContext;

class ProgramParts {
  public:
    // Runs once the first windows are made and before the others: where the start shows its
    // splash screen.
    using BetweenWindows = std::function<void(ProgramParts& parts)>;

    // `commandLine`: the words of the bank to open at every show.
    explicit ProgramParts(QStringList commandLine = {}, const BetweenWindows& betweenWindows = {});
    ~ProgramParts();
    ProgramParts(const ProgramParts&) = delete;
    ProgramParts& operator=(const ProgramParts&) = delete;

    [[nodiscard]] TMainForm& Window() const { return *m_window; }
    [[nodiscard]] BankController& Controller() const { return *m_controller; }
    [[nodiscard]] DialogQuestions& Dialogs() const { return *m_dialogs; }
    [[nodiscard]] ProgressWindows& Progress() const { return *m_progress; }
    [[nodiscard]] ErrorReporter& Errors() const { return *m_errors; }
    [[nodiscard]] AppPreferences& Preferences() const { return *m_preferences; }
    [[nodiscard]] BankBrowser& Browse() const { return *m_browser; }
    [[nodiscard]] OpenedFiles& Opened() const { return *m_opened; }
    [[nodiscard]] FileDrag& DragOut() const { return *m_drag; }
    [[nodiscard]] BankSession& Session() const { return *m_session; }
    [[nodiscard]] OpenedFilesWindow& OpenedWindow() const { return *m_openedWindow; }
    [[nodiscard]] TrayPresence& Tray() const { return *m_tray; }
    [[nodiscard]] IdleLock& Idle() const { return *m_idle; }
    [[nodiscard]] TWaitExecutedForm* WaitExecutedForm() const { return m_waitExecuted.get(); }
    [[nodiscard]] TMessageWindow* MessageWindow() const { return m_messageWindow.get(); }
    [[nodiscard]] TAboutForm* AboutForm() const { return m_about.get(); }
    [[nodiscard]] THelpWindow* HelpWindow() const { return m_help.get(); }
    [[nodiscard]] CommandSet& Commands() const { return *m_commands; }
    [[nodiscard]] FileDrop& DropIn() const { return *m_drop; }
    [[nodiscard]] StartSequence& Start() const { return *m_start; }

    // Tests answer the questions themselves; null gives them back to the dialogs.
    void SetQuestions(Questions* questions);

  private:
    // How the parts hear of each other, once all are made.
    void ConnectParts();

    // FormCreate: the window, then the parts behind it.
    std::unique_ptr<TMainForm> m_window;
    std::unique_ptr<BankController> m_controller;
    std::unique_ptr<DialogQuestions> m_dialogs;
    std::unique_ptr<QuestionsRoute> m_questions;
    std::unique_ptr<ProgressWindows> m_progress;  // its windows come with the others below
    std::unique_ptr<ErrorReporter> m_errors;      // from here on the exception handler
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<IconCache> m_icons;
    std::unique_ptr<BankBrowser> m_browser;
    std::unique_ptr<OpenedFiles> m_opened;
    std::unique_ptr<FileDrag> m_drag;
    std::unique_ptr<FolderMount> m_folder;
    std::unique_ptr<BankSession> m_session;
    std::unique_ptr<OpenedFilesWindow> m_openedWindow;
    std::unique_ptr<TrayPresence> m_tray;
    std::unique_ptr<IdleLock> m_idle;
    std::unique_ptr<SignalExit> m_signals;
    // The first windows; the error window and the new-folder dialog are made by their parts
    // in between.
    std::unique_ptr<TWaitExecutedForm> m_waitExecuted;
    // The other windows, in their order; the progress windows, the Preferences dialog and the
    // new-bank and password dialogs are made by their parts in between.
    std::unique_ptr<TMessageWindow> m_messageWindow;
    std::unique_ptr<TFilePropertiesDlg> m_fileProperties;
    std::unique_ptr<TAboutForm> m_about;
    std::unique_ptr<TBankProperties> m_bankProperties;
    std::unique_ptr<THelpWindow> m_help;
    // What drives the parts above: the commands (given the dialogs they show), the drop and
    // the first show.
    std::unique_ptr<CommandContext> m_context;
    std::unique_ptr<CommandSet> m_commands;
    std::unique_ptr<FileDrop> m_drop;
    std::unique_ptr<StartSequence> m_start;
};

}  // namespace cofferlane
