#pragma once
// The main window's two-panel status bar. Panel 0 (145 pixels) holds the selection summary and
// the progress of a batch; panel 1 the status message, which drops in from above on the drop
// timer, rests and drops out below (StatusMessenger is its tick rule). The hints of controls
// and menu items come here as status messages too.

#include <QStatusBar>

#include "StatusMessenger.h"

class QTimer;

namespace cofferlane {

struct Settings;

class TStatusLine : public QStatusBar {
    Q_OBJECT
  public:
    static constexpr int kPanel0Width = 145;

    explicit TStatusLine(QWidget* parent = nullptr);

    void SetPanel0(const QString& text);
    [[nodiscard]] const QString& Panel0() const { return m_panel0; }
    // 145 pixels, or wider when the desktop's font needs it for the longest summary.
    [[nodiscard]] int Panel0Width() const;

    // The settings the message follows (shown at all, its rest, its animation, hints), read
    // at each use; until set, the initial values of Settings.
    void FollowSettings(const Settings& settings) { m_settings = &settings; }

    // Starts showing `text`, replacing the message shown; nothing while "Nice Scrolling
    // Messages" is off.
    void StatusMessage(const QString& text);
    // The hint of the control or menu item under the mouse, while hints are on.
    void ShowHint(const QString& hint);
    [[nodiscard]] const StatusMessenger& Messenger() const { return m_messenger; }
    // "Scrolling Status Message Speed": 0 leaves a message on its first frame.
    void SetDropTimerInterval(int ms);
    [[nodiscard]] QTimer* DropMessageTimer() const { return m_dropTimer; }
    void DropMessageTimerTimer();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void StatusLineDrawPanel(QPainter& painter);

    QString m_panel0;
    const Settings* m_settings;
    StatusMessenger m_messenger;
    QTimer* m_dropTimer;
};

}  // namespace cofferlane
