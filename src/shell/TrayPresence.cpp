/*
 * Puts the program in the notification area. It builds the TarPopup menu of new-window, close,
 * about, show and hide items, and, only where TTrayIcon reports a notification area, a tray icon
 * carrying that menu whose click toggles the main window. Hiding needs the icon to be active, and
 * showing sets the ShowingFromTray flag around the window's show calls.
 */
#include "TrayPresence.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QWidget>

#include "Guarded.h"
#include "TStatusLine.h"
#include "TTrayIcon.h"

namespace cofferlane {

// Parented to the window, so it is deleted along with it; the default starter launches a detached
// program with no arguments.
TrayPresence::TrayPresence(QWidget& window, QAction* openFiles, TStatusLine& status)
    : QObject(&window),
      m_window(window),
      m_status(status),
      m_tarPopup(new QMenu(&window)),
      m_startProcess([](const QString& program) { return QProcess::startDetached(program, {}); }) {
    m_tarPopup->setObjectName(QStringLiteral("TarPopup"));
    // The menu owns each action; the object name lets others find the action by name.
    const auto item = [this](const char* name, const char* text) {
        auto* action = new QAction(QString::fromLatin1(text), m_tarPopup);
        action->setObjectName(QLatin1String(name));
        m_tarPopup->addAction(action);
        return action;
    };
    QAction* newWindow = item("NewCofferlaneWindow1", "New Cofferlane Window");
    m_addFile = item("ScrambleFile1", "Scramble File");
    QAction* close1 = item("Close1", "Close Cofferlane");
    QAction* about = item("AboutCofferlane1", "About Cofferlane");
    m_tarPopup->addSeparator();
    QAction* show1 = item("Show1", "Show");
    QAction* hide1 = item("Hide1", "Hide");
    m_lock = item("Lock1", "Lock");
    m_openAsFolder = item("OpenAsFolder1", "Open as Folder");
    m_tarPopup->addAction(openFiles);
    m_tarPopup->setDefaultAction(newWindow);
    connect(newWindow, &QAction::triggered, this, Guarded([this] { NewCofferlaneWindow1Click(); }));
    connect(close1, &QAction::triggered, this, Guarded([this] {
                // A hidden window's close does not end the program, and the closing work may
                // have something to say: the window comes back first.
                if (!m_window.isVisible()) ShowFromTray();
                m_window.close();
            }));
    connect(about, &QAction::triggered, this, &TrayPresence::aboutRequested);
    connect(show1, &QAction::triggered, this, Guarded([this] { ShowFromTray(); }));
    connect(hide1, &QAction::triggered, this, Guarded([this] { HideToTray(); }));
    // Recomputed each time the menu opens, so only the useful one of Show and Hide appears, and
    // Hide never appears without an icon.
    connect(m_tarPopup, &QMenu::aboutToShow, this, [this, show1, hide1] {
        const bool shown = m_window.isVisible() && !m_window.isMinimized();
        show1->setVisible(!shown);
        hide1->setVisible(shown && m_tray != nullptr);
    });

    // Without a notification area the menu is still built and m_tray stays null, which makes
    // HideToTray do nothing.
    if (!TTrayIcon::Available()) return;
    m_tray = new TTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    m_tray->SetIcon(m_window.windowIcon());
    m_tray->SetToolTip(QStringLiteral("Cofferlane - your files, banked"));
    m_tray->SetPopupMenu(m_tarPopup);
    connect(m_tray, &TTrayIcon::OnClick, this, [this] {
        if (m_window.isVisible() && !m_window.isMinimized())
            HideToTray();
        else
            ShowFromTray();
    });
    m_tray->SetActive(true);
}

void TrayPresence::NewCofferlaneWindow1Click() {
    // Starts this same executable again; a failure only reaches the status line.
    if (!m_startProcess(QCoreApplication::applicationFilePath()))
        m_status.StatusMessage(QStringLiteral("A new Cofferlane window could not be started"));
}

void TrayPresence::HideToTray() {
    if (m_tray == nullptr || !m_tray->Active()) return;
    m_window.hide();
}

void TrayPresence::ShowFromTray() {
    // Set only around the show calls, so handlers run during that show can tell it apart from a
    // first show.
    m_trayShow = true;
    if (m_window.isMinimized())
        m_window.showNormal();
    else
        m_window.show();
    m_trayShow = false;
    // Brought to the front after either kind of show.
    m_window.raise();
    m_window.activateWindow();
}

}  // namespace cofferlane
