/*
 * Builds the program's parts in a fixed order in the constructor, each part taking references to
 * the parts made before it, and then wires their signals together in ConnectParts once every
 * member exists. Controls of the main form are looked up by name through Named, which throws
 * std::logic_error when one is missing, so construction fails at start rather than at first use. A
 * caller's hook runs after the first windows are made and before the rest. The destructor unmounts
 * the folder, cuts the controller's connections and stops its worker; the members are then
 * destroyed in reverse declaration order.
 */
#include "ProgramParts.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <stdexcept>
#include <string>

#include "AppPaths.h"
#include "AppPreferences.h"
#include "BankBrowser.h"
#include "BankController.h"
#include "BankListView.h"
#include "BankSession.h"
#include "DialogQuestions.h"
#include "ErrorReporter.h"
#include "FileDrag.h"
#include "FileDrop.h"
#include "FolderMount.h"
#include "Guarded.h"
#include "IconCache.h"
#include "IdleLock.h"
#include "ListDragData.h"
#include "OpenedFiles.h"
#include "OpenedFilesWindow.h"
#include "ProgressWindows.h"
#include "QuestionsRoute.h"
#include "SignalExit.h"
#include "StartSequence.h"
#include "TMainForm.h"
#include "TMessageWindow.h"
#include "TStatusLine.h"
#include "TrayPresence.h"
#include "commands/CommandSet.h"
#include "commands/LockCommand.h"
#include "commands/MoveToFolderCommand.h"
#include "commands/RenameCommand.h"
#include "dialogs/TAboutForm.h"
#include "dialogs/TBankProperties.h"
#include "dialogs/TFilePropertiesDlg.h"
#include "dialogs/THelpWindow.h"
#include "dialogs/TStatus.h"
#include "dialogs/TWaitExecutedForm.h"
#include "dialogs/Taddstatus.h"
#include "dialogs/Tdescramblingform.h"
#include "dialogs/Textractstatus.h"
#include "dialogs/Treindexstatus.h"
#include "dialogs/Tscramblingform.h"

namespace cofferlane {

namespace {

// A control of the window's form, by its name; the form is data, so a missing name is a fault
// of the program, found at start.
template <class T>
T* Named(QWidget& window, const char* name) {
    // findChild searches the window's whole child tree by object name and matches only objects of
    // type T, so a control with the right name but the wrong type also counts as missing.
    auto* found = window.findChild<T*>(QLatin1String(name));
    if (found == nullptr) throw std::logic_error(std::string("no control ") + name);
    return found;
}

}  // namespace

// Each statement below uses only parts made above it, which is why the member order in the header
// follows this order; moving a line above one of its arguments would dereference a still-empty
// pointer.
ProgramParts::ProgramParts(QStringList commandLine, const BetweenWindows& betweenWindows) {
    m_window = std::make_unique<TMainForm>(*this);
    TMainForm& window = *m_window;
    TStatusLine& status = *window.StatusLine();
    m_controller = std::make_unique<BankController>(DefaultFileSystem(), &window);
    m_dialogs = std::make_unique<DialogQuestions>(window);
    m_questions = std::make_unique<QuestionsRoute>(*m_dialogs);
    m_progress = std::make_unique<ProgressWindows>(*m_controller);
    m_errors = std::make_unique<ErrorReporter>(*m_controller, *m_progress, *m_questions, window);
    m_preferences = std::make_unique<AppPreferences>(window, *m_questions, *m_errors, &window);
    // The status line, the session and the command context are all given the same settings object
    // held by the preferences, so a change applied there reaches each of them.
    status.FollowSettings(m_preferences->SettingsValues());
    m_icons = std::make_unique<IconCache>();
    // A missing toolbar or menu throws here, and construction ends with only the parts made so
    // far.
    m_browser = std::make_unique<BankBrowser>(*m_controller, *window.ListView(),
                                              *Named<QToolBar>(window, "ToolBar1"), status,
                                              *m_icons, window);
    m_browser->SetPopups(Named<QMenu>(window, "FilePopUp"), Named<QMenu>(window, "FolderPopup"),
                         Named<QMenu>(window, "BankPopUp"));
    m_browser->SetArrangeActions(
        {Named<QAction>(window, "ArrangeByName"), Named<QAction>(window, "ArrangeBySize"),
         Named<QAction>(window, "ArrangeByBankIndex"), Named<QAction>(window, "ArrangeByComment")},
        Named<QAction>(window, "ArrangeIcons1"));
    m_opened = std::make_unique<OpenedFiles>(*m_controller, *m_questions, status, *m_errors,
                                             *m_preferences, &window);
    m_drag = std::make_unique<FileDrag>(*m_controller, *m_browser, status, &window);
    m_folder = std::make_unique<FolderMount>(*m_controller, *m_questions, status, &window);
    m_session = std::make_unique<BankSession>(*m_controller, *m_opened, *m_drag, status, *m_errors,
                                              m_preferences->SettingsValues(), *m_folder, &window);
    m_openedWindow = std::make_unique<OpenedFilesWindow>(*m_opened, window);
    m_tray =
        std::make_unique<TrayPresence>(window, Named<QAction>(window, "OpenFilesView"), status);
    m_idle = std::make_unique<IdleLock>(&window);
    m_signals = std::make_unique<SignalExit>(&window);
    window.StatusMessage(QStringLiteral("Welcome to Cofferlane"));

    // The lambda reaches the language table through m_preferences on every call rather than
    // copying it, so the forms made with it see the texts as they are when they ask, including
    // after a language file is read at the first show.
    const auto lang = [this](int n) { return m_preferences->Lang()[n]; };
    m_waitExecuted = std::make_unique<TWaitExecutedForm>(lang, &window);
    m_errors->CreateErrorForm();
    m_dialogs->CreateNewFolderForm();

    // The hook sees only the window, the parts and the first forms; the accessors for what is made
    // below it, such as Commands, DropIn and Start, would dereference empty pointers at this
    // point.
    if (betweenWindows) betweenWindows(*this);

    m_progress->Add(ProgressWindow::Adding, new Taddstatus());
    m_messageWindow = std::make_unique<TMessageWindow>(&window);
    m_fileProperties = std::make_unique<TFilePropertiesDlg>(&window);
    m_preferences->CreateDialog(&window);
    m_dialogs->CreateNewBankOptions(lang);
    m_about = std::make_unique<TAboutForm>(&window);
    m_dialogs->CreatePasswordDlg();
    m_progress->Add(ProgressWindow::Sealing, new Tscramblingform());
    m_progress->Add(ProgressWindow::Unsealing, new Tdescramblingform());
    m_progress->Add(ProgressWindow::Extracting, new Textractstatus());
    m_progress->Add(ProgressWindow::Status, new TStatus());
    m_progress->Add(ProgressWindow::ReIndexing, new Treindexstatus());
    m_bankProperties = std::make_unique<TBankProperties>(&window);
    m_help = std::make_unique<THelpWindow>(AppPaths::HelpDir(), &window);

    // The context can only be made now, because it needs the session and the opened files; the
    // command set is built on it, and the start sequence later reaches it again through
    // commands.Context().
    m_context = std::make_unique<CommandContext>(CommandContext{
        *m_controller, *m_browser, *m_questions, status, *m_errors, *m_preferences,
        m_preferences->SettingsValues(), m_preferences->Lang(), *m_session, *m_opened});
    m_commands = std::make_unique<CommandSet>(*m_context, window,
                                              CommandDialogs{*m_fileProperties, *m_bankProperties});
    // The drop takes the set's NewBank and Add commands, so it has to follow the command set.
    m_drop =
        std::make_unique<FileDrop>(*m_context, m_commands->NewBank(), m_commands->Add(), &window);
    // Made last because it needs the session and the commands; its constructor creates the
    // leftover-copy handler from the commands' context and their OpenBank command.
    m_start = std::make_unique<StartSequence>(std::move(commandLine), *m_preferences, *m_session,
                                              *m_commands, window, &window);
    // Connections are made only after construction is complete, since the handlers below reach
    // nearly every member.
    ConnectParts();
}

ProgramParts::~ProgramParts() {
    // The one step out of the reverse order: the folder is unmounted while the worker can still
    // store what was being written, then the worker stops (a running job is cancelled) before
    // the parts its jobs use go, and no part hears of the bank closing with it.
    m_folder.reset();
    // The first call cuts every connection whose sender is the controller and the second every
    // connection from its event object; the worker is stopped only after that.
    m_controller->disconnect();
    m_controller->Events().disconnect();
    // After this body the members go in reverse order, from the start sequence down to the window,
    // with the worker already stopped.
    m_controller->StopWorker();
}

void ProgramParts::ConnectParts() {
    TMainForm& window = *m_window;
    // Status texts from the worker's events go straight to the status line.
    QObject::connect(&m_controller->Events(), &WorkerEvents::status, window.StatusLine(),
                     &TStatusLine::StatusMessage);
    // The minutes from the settings become milliseconds: 5 minutes gives 5 * 60 * 1000 = 300000.
    // The interval is updated each time the preferences are applied.
    QObject::connect(m_preferences.get(), &AppPreferences::applied, m_idle.get(), [this] {
        m_idle->SetInterval(m_preferences->SettingsValues().lockAfterIdleMinutes * 60 * 1000);
    });
    QObject::connect(m_preferences.get(), &AppPreferences::helpRequested, &window,
                     [this] { m_help->ShowTopicModal(QStringLiteral("settings.html")); });
    // A session asking to close again closes the window again.
    QObject::connect(m_session.get(), &BankSession::closeAgain, &window, &QWidget::close);
    QObject::connect(m_signals.get(), &SignalExit::requested, &window, [this] {
        // The session is ended without questions first; only then is the window closed.
        m_session->EndWithoutQuestions();
        m_window->close();
    });
    // Each bank reset has the dialogs wipe the secrets they hold.
    QObject::connect(m_session.get(), &BankSession::bankReset, &window,
                     [this] { m_dialogs->WipeSecrets(); });
    QObject::connect(m_browser.get(), &BankBrowser::selectionChanged, m_commands.get(),
                     &CommandSet::UpdateCommands);
    // Activating a file triggers the Open1 action, so it takes the same path as that menu item.
    QObject::connect(m_browser.get(), &BankBrowser::fileActivated, Named<QAction>(window, "Open1"),
                     &QAction::trigger);
    QObject::connect(m_browser.get(), &BankBrowser::captionEdited, m_commands.get(),
                     Guarded([this](quint32 data, const QString& oldCaption, const QString& text) {
                         m_commands->Rename().Edited(data, oldCaption, text);
                     }));
    QObject::connect(window.ListView(), &BankListView::dragStarted, m_drag.get(),
                     Guarded([this](QWidget* viewport) { m_drag->DragSelection(viewport); }));
    // The drag data carries its bank path, so the move command receives it alongside the files and
    // the target folder.
    QObject::connect(window.ListView(), &BankListView::filesDroppedOnFolder, m_commands.get(),
                     [this](const ListDragData& data, const QString& folder) {
                         m_commands->MoveToFolder().MoveDropped(data.BankPath(), data.Files(),
                                                                folder);
                     });
    // The tray's own actions are handed to the command set under these names.
    m_commands->AddAlias("VuvazizuMenu", m_tray->ScrambleFile1());
    m_commands->AddAlias("LockMenu", m_tray->Lock1());
    m_commands->AddAlias("OpenAsFolderMenu", m_tray->OpenAsFolder1());
    QObject::connect(m_tray.get(), &TrayPresence::aboutRequested, &window,
                     Guarded([this] { m_window->HelpAbout(); }));
    // Idle time reported by the idle lock locks the bank through the lock command.
    QObject::connect(m_idle.get(), &IdleLock::idle, m_commands.get(),
                     Guarded([this] { m_commands->Lock().LockWhenIdle(); }));
}

// Only what answers through the route changes; the route itself stays, and every part was given
// that route, so each of them sees the switch at once.
void ProgramParts::SetQuestions(Questions* questions) {
    m_questions->AnswerBy(questions);
}

}  // namespace cofferlane
