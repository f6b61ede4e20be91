#pragma once
// The table of the main window's commands: which command each menu item starts, the other
// controls that are the same command (tool button, speed button, pop-up item), and the rule
// that enables them all for the state of the bank, the worker and the selection. The controls
// are found by their names on the window.

#include <QObject>
#include <vector>

#include "Command.h"

class QAction;
class QMenu;
class QWidget;

namespace cofferlane {

class BankPropertiesCommand;
class FilePropertiesCommand;
class TBankProperties;
class TFilePropertiesDlg;
class LockCommand;
class MoveToFolderCommand;
class NewBankCommand;
class OpenBankCommand;
class RecoverCommand;
class RenameCommand;
class AddCommand;

// The dialogs that commands show, made before the commands in the start-up order.
struct CommandDialogs {
    TFilePropertiesDlg& fileProperties;
    TBankProperties& bankProperties;
};

class CommandSet : public QObject {
    Q_OBJECT
  public:
    CommandSet(CommandContext& context, QWidget& window, const CommandDialogs& dialogs);

    // Enables each command by its rule for the present state.
    void UpdateCommands();
    [[nodiscard]] CommandState State() const;

    // Makes `alias` another control of the command whose own action is named `command`.
    void AddAlias(const char* command, QAction* alias);

    [[nodiscard]] OpenBankCommand& OpenBank() const { return *m_openBank; }
    [[nodiscard]] CommandContext& Context() const { return m_ctx; }
    [[nodiscard]] NewBankCommand& NewBank() const { return *m_newBank; }
    [[nodiscard]] AddCommand& Add() const { return *m_add; }
    [[nodiscard]] RenameCommand& Rename() const { return *m_rename; }
    [[nodiscard]] LockCommand& Lock() const { return *m_lock; }
    [[nodiscard]] FilePropertiesCommand& FileProperties() const { return *m_fileProperties; }
    [[nodiscard]] BankPropertiesCommand& BankProperties() const { return *m_bankProperties; }
    [[nodiscard]] RecoverCommand& Recover() const { return *m_recover; }
    [[nodiscard]] MoveToFolderCommand& MoveToFolder() const { return *m_moveToFolder; }

  private:
    [[nodiscard]] QAction* Action(const char* name) const;
    [[nodiscard]] QMenu* Menu(const char* name) const;
    [[nodiscard]] Command* CommandOf(const QAction* action) const;

    CommandContext& m_ctx;
    QWidget& m_window;
    std::vector<Command*> m_commands;
    OpenBankCommand* m_openBank;
    NewBankCommand* m_newBank;
    AddCommand* m_add;
    RenameCommand* m_rename;
    LockCommand* m_lock;
    FilePropertiesCommand* m_fileProperties;
    BankPropertiesCommand* m_bankProperties;
    RecoverCommand* m_recover;
    MoveToFolderCommand* m_moveToFolder;
};

}  // namespace cofferlane
