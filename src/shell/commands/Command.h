#pragma once
// One command of the main window: its enabling rule and its action. The command owns one
// QAction; the menu item, tool button, speed button and pop-up item that start it all trigger
// that action and follow its enabled state, so they cannot drift apart.

#include <QObject>
#include <QString>
#include <exception>
#include <vector>

class QAction;
class QAbstractButton;

namespace cofferlane {

class AppPreferences;
class BankController;
class BankSession;
class Browser;
class ErrorReporter;
class LanguageStrings;
class OpenedFiles;
class Questions;
class TStatusLine;
struct Settings;

// What the enabling rules look at.
struct CommandState {
    bool busy = false;            // a job runs on the worker
    bool open = false;            // a bank is open
    bool readOnly = false;        // the open bank may only be read
    int filesSelected = 0;        // banked files among the selected items
    bool folderSelected = false;  // the first selected item is a folder
    [[nodiscard]] bool AnySelected() const { return filesSelected > 0 || folderSelected; }
    // A bank is open, may be changed, and no job runs.
    [[nodiscard]] bool Changeable() const { return open && !readOnly && !busy; }
};

// The parts of the program a command works with.
struct CommandContext {
    BankController& controller;  // the open bank and the worker
    Browser& browser;            // the list: the folder shown and the selection
    Questions& ask;              // message boxes and dialogs
    TStatusLine& status;         // status messages and panel 0
    ErrorReporter& errors;
    AppPreferences& preferences;
    const Settings& settings;
    const LanguageStrings& lang;
    BankSession& session;  // letting the open bank go
    OpenedFiles& opened;   // banked files opened with their programs
};

class Command : public QObject {
    Q_OBJECT
  public:
    // `action` is the command's own (usually its menu item); it is triggered only while
    // enabled.
    Command(CommandContext& context, QAction* action);

    [[nodiscard]] QAction* Action() const { return m_action; }
    // Another control of the same command: it triggers the command's action and takes its
    // enabled state.
    void AddAlias(QAction* alias);
    void AddButton(QAbstractButton* button);

    [[nodiscard]] virtual bool Enabled(const CommandState& state) const = 0;
    void Update(const CommandState& state);

  protected:
    virtual void Execute() = 0;

    CommandContext& m_ctx;

  private:
    QAction* m_action;
};

}  // namespace cofferlane
