/*
 * Builds every main-window command from the actions, menus and buttons it finds by object name on
 * the window, and keeps them in m_commands for enabling. The commands that other commands need are
 * held in members and wired together before the table is walked. Any name that is not found throws
 * std::logic_error during construction, so a control that was renamed stops start-up. Enabling is
 * worked out again from one CommandState snapshot each time the controller's busy state changes,
 * and once at the end of the constructor.
 */
#include "CommandSet.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

#include "BankController.h"
#include "Browser.h"
#include "commands/AddCommand.h"
#include "commands/BankPropertiesCommand.h"
#include "commands/CloseBankCommand.h"
#include "commands/DeleteCommand.h"
#include "commands/ExtractCommand.h"
#include "commands/FilePropertiesCommand.h"
#include "commands/FullFileCrcCommand.h"
#include "commands/LockCommand.h"
#include "commands/MoveToFolderCommand.h"
#include "commands/NewBankCommand.h"
#include "commands/NewFolderCommand.h"
#include "commands/OpenAsFolderCommand.h"
#include "commands/OpenBankCommand.h"
#include "commands/OpenFileCommand.h"
#include "commands/PreferencesCommand.h"
#include "commands/PurgeTempCommand.h"
#include "commands/ReIndexCommand.h"
#include "commands/RecentBanksCommand.h"
#include "commands/RecoverCommand.h"
#include "commands/RefreshCommand.h"
#include "commands/RenameCommand.h"
#include "commands/WipeFileCommand.h"

namespace cofferlane {

CommandSet::CommandSet(CommandContext& context, QWidget& window, const CommandDialogs& dialogs)
    : QObject(&window), m_ctx(context), m_window(window) {
    CommandContext& ctx = m_ctx;
    m_openBank = new OpenBankCommand(ctx, Action("FileOpenItem"));
    m_newBank = new NewBankCommand(ctx, Action("FileNewItem"));
    m_add = new AddCommand(ctx, Action("VuvazizuMenu"));
    m_rename = new RenameCommand(ctx, Action("RenameMenu"));
    // LockCommand is given the open-bank command, so m_openBank has to be built first.
    m_lock = new LockCommand(ctx, Action("LockMenu"), *m_openBank);
    m_fileProperties =
        new FilePropertiesCommand(ctx, Action("PropertiesDropDown"), dialogs.fileProperties);
    m_bankProperties =
        new BankPropertiesCommand(ctx, Action("BankPropertiesMenu"), dialogs.bankProperties);
    // Opening a bank shows the attempt log through the bank properties.
    m_openBank->SetAttemptsViewer(m_bankProperties);
    m_recover = new RecoverCommand(ctx, Action("RecoverMenu"));
    // The recover command goes to the open-bank command as soon as it exists, before the table is
    // walked.
    m_openBank->SetRecovery(m_recover);
    m_moveToFolder = new MoveToFolderCommand(ctx, Action("MoveToFolderMenu"));
    // Each row holds a command, the object names of the actions that become its aliases, and the
    // name of its one button, or nullptr when it has none. Commands built inline here are reached
    // afterwards only through m_commands.
    const struct {
        Command* command;
        std::initializer_list<const char*> aliases;
        const char* button;
    } table[] = {
        {m_newBank, {"NewBankToolButton1", "NewBankPop"}, "SpeedButton2"},
        {m_openBank, {"OpenBankToolButton", "OpenBankPop"}, "SpeedButton1"},
        {m_add, {"ImportToolButton", "VuvazizuPop"}, "SpeedButton3"},
        {new ExtractCommand(ctx, Action("DeVuvazizuMenu")),
         {"ExportToolButton", "DeVuvazizu1"},
         "SpeedButton4"},
        {new DeleteCommand(ctx, Action("DeleteMenu")),
         {"DeleteFileToolButton", "Delete1", "Delete2"},
         "SpeedButton5"},
        {m_rename, {"Rename1"}, nullptr},
        {m_moveToFolder, {}, nullptr},
        {new OpenFileCommand(ctx, Action("Open1")), {}, nullptr},
        {new NewFolderCommand(ctx, Action("NewFolderMenu")),
         {"NewFolderPopup", "NewFolderPopup2"},
         nullptr},
        {m_fileProperties, {"PropertiesToolButton", "Properties1"}, "SpeedButton6"},
        {m_bankProperties, {"BankPropPopup"}, nullptr},
        {new ReIndexCommand(ctx, Action("ReIndexMenu")),
         {"ReindexButton", "ReIndexBank1"},
         nullptr},
        {new FullFileCrcCommand(ctx, Action("FullFileCRCCheckMenu")), {}, nullptr},
        {new WipeFileCommand(ctx, Action("Wipeafile1")), {}, nullptr},
        {new PurgeTempCommand(ctx, Action("PurgeTempMenu")), {}, nullptr},
        {new RefreshCommand(ctx, Action("RefreshView")), {}, nullptr},
        {new PreferencesCommand(ctx, Action("N10")), {}, nullptr},
        {m_lock, {}, nullptr},
        {new OpenAsFolderCommand(ctx, Action("OpenAsFolderMenu")), {}, nullptr},
        {m_recover, {}, nullptr},
        {new CloseBankCommand(ctx, Action("CloseBankItem")), {}, nullptr},
        {new RecentBanksCommand(ctx, Menu("RecentBanksMenu"), *m_openBank), {}, nullptr},
    };
    // Rows go into m_commands in table order, and that is the order in which Update runs and
    // CommandOf searches.
    for (const auto& row : table) {
        for (const char* alias : row.aliases) row.command->AddAlias(Action(alias));
        if (row.button != nullptr) {
            // A button that is named but missing throws, just as a missing action does in Action.
            auto* button = m_window.findChild<QAbstractButton*>(QLatin1String(row.button));
            if (button == nullptr) throw std::logic_error(std::string("no button ") + row.button);
            row.command->AddButton(button);
        }
        m_commands.push_back(row.command);
    }
    // F2 renames, as everywhere on the desktop; the list's own editing is off, so the
    // command's rule decides.
    Action("RenameMenu")->setShortcut(QKeySequence(Qt::Key_F2));
    // Only a change in the controller's busy state refreshes enabling here. Other changes, such as
    // the selection or opening a bank, take effect only when UpdateCommands is called.
    connect(&m_ctx.controller, &BankController::busyChanged, this, [this] { UpdateCommands(); });
    // QActions start enabled, so this first pass sets every action, alias and button from the
    // starting state before any of them can be used.
    UpdateCommands();
}

// Searches for the QAction by object name under the window and throws when it is not there, so a
// misspelt table name fails while the window is being built.
QAction* CommandSet::Action(const char* name) const {
    auto* action = m_window.findChild<QAction*>(QLatin1String(name));
    if (action == nullptr) throw std::logic_error(std::string("no action ") + name);
    return action;
}

QMenu* CommandSet::Menu(const char* name) const {
    auto* menu = m_window.findChild<QMenu*>(QLatin1String(name));
    if (menu == nullptr) throw std::logic_error(std::string("no menu ") + name);
    return menu;
}

// A linear search over each command's own action. An alias action is never found here, because
// aliases are not kept in m_commands.
Command* CommandSet::CommandOf(const QAction* action) const {
    const auto it = std::find_if(m_commands.begin(), m_commands.end(),
                                 [action](const Command* c) { return c->Action() == action; });
    return it == m_commands.end() ? nullptr : *it;
}

// Only a command's own action name works here. For example, AddAlias("Rename1", a) finds the
// Rename1 action, but no command owns it, so the call throws "no command Rename1".
void CommandSet::AddAlias(const char* command, QAction* alias) {
    Command* c = CommandOf(Action(command));
    if (c == nullptr) throw std::logic_error(std::string("no command ") + command);
    c->AddAlias(alias);
}

// readOnly is true for any ReadOnly reason other than No. folderSelected is true when
// SelectedFolder gives a name that is not empty.
CommandState CommandSet::State() const {
    CommandState state;
    state.busy = m_ctx.controller.Busy();
    state.open = m_ctx.controller.IsOpen();
    state.readOnly = m_ctx.controller.ReadOnlyReason() != ReadOnly::No;
    state.folderSelected = !m_ctx.browser.SelectedFolder().isEmpty();
    state.filesSelected = m_ctx.browser.SelectedFileCount();
    return state;
}

// One snapshot is given to every command, so all the rules judge the same state.
void CommandSet::UpdateCommands() {
    const CommandState state = State();
    for (Command* c : m_commands) c->Update(state);
}

}  // namespace cofferlane
