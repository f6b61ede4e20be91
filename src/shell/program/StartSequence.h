#pragma once
// The main window's first show, in two steps. Before the window appears: the settings from the
// INI file and the saved geometry, kept on the screen. Once it is on the screen, so that the
// questions have a window to sit on: the values of the INI file that could not be used, the
// language file, the association check, the copies a killed program left (the changed ones
// offered to their banks first), and the menus in their no-bank state; then, at every show, the
// bank named on the command line. A failed step ends the show there and is reported.

#include <QObject>
#include <QStringList>

class QWidget;

namespace cofferlane {

class AppPreferences;
class BankSession;
class CommandSet;
class LeftoverCopies;

class StartSequence : public QObject {
    Q_OBJECT
  public:
    // `window` is the one whose geometry the settings restore.
    StartSequence(QStringList commandLine, AppPreferences& preferences, BankSession& session,
                  CommandSet& commands, QWidget& window, QObject* parent = nullptr);

    // The window was shown (not restored from the task bar or the notification area).
    void Shown();
    // Both steps at once.
    void FormShow();
    void FormShowLayout();
    void FormShowRest();
    [[nodiscard]] bool FirstShown() const { return m_firstShown; }

  private:
    void OpenCommandLineBank();

    QStringList m_commandLine;
    AppPreferences& m_preferences;
    BankSession& m_session;
    CommandSet& m_commands;
    QWidget& m_window;
    LeftoverCopies* m_leftovers;
    bool m_firstShown = false;
};

// The desktop's icon theme, so that file types have icons where the platform names none
// (the offscreen and minimal platforms, a bare window manager).
void UseIconTheme();

// Registers the pictures compiled into the program (they live in a static library, whose
// resource registration the linker would otherwise drop).
void InitResources();

}  // namespace cofferlane
