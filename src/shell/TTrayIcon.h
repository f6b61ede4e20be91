#pragma once
// The program's icon in the notification area, with its menu. The icon exists only where a
// notification area does (an XEmbed tray or a StatusNotifier host); the window checks
// Available() before it makes one, so that nothing else depends on a tray that is not there.

#include <QObject>
#include <QRect>
#include <QString>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace cofferlane {

class TTrayIcon : public QObject {
    Q_OBJECT
  public:
    // The longest tooltip the icon takes; a longer one is cut to 59 characters and "...".
    static constexpr int kToolTipLength = 62;
    [[nodiscard]] static QString FitToolTip(const QString& text);
    [[nodiscard]] static bool Available();

    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;  // the icon leaves the notification area

    // True puts the icon in the notification area, false takes it away.
    void SetActive(bool active);
    [[nodiscard]] bool Active() const;
    void SetIcon(const QIcon& icon);
    void SetToolTip(const QString& text);
    [[nodiscard]] QString ToolTip() const;
    // The menu of a right click; the caller keeps it.
    void SetPopupMenu(QMenu* menu);
    // Where the host shows the icon, in screen coordinates; empty until it is shown (and
    // always with a host that does not tell).
    [[nodiscard]] QRect Geometry() const;

  signals:
    void OnClick();
    void OnDblClick();

  private:
    QSystemTrayIcon* m_icon;
};

}  // namespace cofferlane
