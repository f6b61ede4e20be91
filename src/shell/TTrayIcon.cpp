/*
 * Wraps a QSystemTrayIcon owned as a child. It passes icon, tooltip and menu through, and turns
 * its activation reasons into the OnClick and OnDblClick signals.
 */
#include "TTrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace cofferlane {

QString TTrayIcon::FitToolTip(const QString& text) {
    if (text.size() <= kToolTipLength) return text;
    // Example: a 70-character text keeps its first 59 characters plus "...", which gives 62.
    return text.left(kToolTipLength - 3) + QStringLiteral("...");
}

bool TTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), m_icon(new QSystemTrayIcon(this)) {
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as a context or middle click, emit nothing.
                if (reason == QSystemTrayIcon::Trigger) emit OnClick();
                if (reason == QSystemTrayIcon::DoubleClick) emit OnDblClick();
            });
}

TTrayIcon::~TTrayIcon() {
    // Hides the icon so that it leaves the notification area before Qt deletes the child object.
    m_icon->hide();
}

void TTrayIcon::SetActive(bool active) {
    m_icon->setVisible(active);
}

bool TTrayIcon::Active() const {
    return m_icon->isVisible();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    m_icon->setIcon(icon);
}

void TTrayIcon::SetToolTip(const QString& text) {
    m_icon->setToolTip(FitToolTip(text));
}

QString TTrayIcon::ToolTip() const {
    return m_icon->toolTip();
}

void TTrayIcon::SetPopupMenu(QMenu* menu) {
    m_icon->setContextMenu(menu);
}

QRect TTrayIcon::Geometry() const {
    return m_icon->geometry();
}

}  // namespace cofferlane
