#pragma once
// The program in the notification area: its icon (where the desktop has a notification area)
// and the icon's menu (TarPopup), hiding the main window into the icon and bringing it back,
// and starting another Cofferlane. The menu's Scramble File, Lock and Open as Folder items are
// the window's own commands, added as their aliases by whoever holds the commands.

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace cofferlane {

class TStatusLine;
class TTrayIcon;

class TrayPresence : public QObject {
    Q_OBJECT
  public:
    // `openFiles` ends the menu: the files opened with their programs, to save or wipe
    // without the main window.
    TrayPresence(QWidget& window, QAction* openFiles, TStatusLine& status);

    // Null where there is no notification area.
    [[nodiscard]] TTrayIcon* TrayIcon1() const { return m_tray; }
    [[nodiscard]] QMenu* TarPopup() const { return m_tarPopup; }
    [[nodiscard]] QAction* ScrambleFile1() const { return m_addFile; }
    [[nodiscard]] QAction* Lock1() const { return m_lock; }
    [[nodiscard]] QAction* OpenAsFolder1() const { return m_openAsFolder; }

    void NewCofferlaneWindow1Click();
    // Hiding needs an icon to come back from; without one the window stays.
    void HideToTray();
    void ShowFromTray();
    // True while ShowFromTray shows the window: that show is a return, not a first show.
    [[nodiscard]] bool ShowingFromTray() const { return m_trayShow; }

    // Starts a program without arguments; tests watch instead of starting one.
    using ProcessStarter = std::function<bool(const QString& program)>;
    void SetProcessStarter(ProcessStarter starter) { m_startProcess = std::move(starter); }

  signals:
    void aboutRequested();

  private:
    QWidget& m_window;
    TStatusLine& m_status;
    QMenu* m_tarPopup;
    QAction* m_addFile = nullptr;
    QAction* m_lock = nullptr;
    QAction* m_openAsFolder = nullptr;
    TTrayIcon* m_tray = nullptr;
    ProcessStarter m_startProcess;
    bool m_trayShow = false;
};

}  // namespace cofferlane
