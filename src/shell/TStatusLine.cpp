/*
 * Paints the two-panel status bar and drives the dropping message. StatusMessage starts the
 * messenger and the drop timer. Each timeout asks the messenger for one step, then repaints or
 * stops. paintEvent draws panel 0's text and the message clipped to panel 1. Settings are read
 * through a pointer that starts at a default-built Settings object.
 */
#include "TStatusLine.h"

#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>

#include "Settings.h"

namespace cofferlane {

namespace {

// A default-built Settings object that lasts for the whole program, so the pointer is valid before
// FollowSettings is ever called.
const Settings kInitialSettings;

}  // namespace

TStatusLine::TStatusLine(QWidget* parent)
    : QStatusBar(parent), m_settings(&kInitialSettings), m_dropTimer(new QTimer(this)) {
    setSizeGripEnabled(true);
    // The bar is at least 19 pixels high; a taller font gets its height plus 8. This height is the
    // H of every messenger tick.
    setFixedHeight(qMax(19, fontMetrics().height() + 8));
    m_dropTimer->setObjectName(QStringLiteral("DropMessageTimer"));
    m_dropTimer->setInterval(25);
    connect(m_dropTimer, &QTimer::timeout, this, &TStatusLine::DropMessageTimerTimer);
}

int TStatusLine::Panel0Width() const {
    return std::max(
        kPanel0Width,
        fontMetrics().horizontalAdvance(QStringLiteral("99 files selected (1024.00 Mb)")) + 10);
}

void TStatusLine::SetPanel0(const QString& text) {
    m_panel0 = text;
    update();
}

void TStatusLine::StatusMessage(const QString& text) {
    if (!m_settings->niceScrollingMessages) return;
    // An interval of 0 gives a timer without ticks: the message keeps its first frame.
    if (m_dropTimer->interval() > 0) m_dropTimer->start();
    m_messenger.Start(text);
    update();
}

void TStatusLine::ShowHint(const QString& hint) {
    if (m_settings->showHints) StatusMessage(hint);
}

void TStatusLine::SetDropTimerInterval(int ms) {
    m_dropTimer->setInterval(ms);
    // A speed of 0 stops the timer. Otherwise the timer restarts only while a message is moving,
    // so the new speed applies to that message.
    if (ms == 0) {
        m_dropTimer->stop();
    } else if (m_messenger.Active()) {
        m_dropTimer->start();
    }
}

void TStatusLine::DropMessageTimerTimer() {
    m_messenger.delay = m_settings->scrollingDelay;  // a new delay counts from the next tick
    const StatusMessenger::Tick tick = m_messenger.OnTimer(height());
    if (tick.repaint) update();
    if (tick.stopTimer) m_dropTimer->stop();
}

void TStatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QColor line = palette().mid().color();
    // Two sunken panels separated by a small gap.
    const int w0 = Panel0Width();
    const QRect panel0(0, 1, w0, height() - 2);
    const QRect panel1(w0 + 2, 1, width() - w0 - 4, height() - 2);
    p.setPen(line);
    p.drawRect(panel0.adjusted(0, 0, -1, -1));
    p.drawRect(panel1.adjusted(0, 0, -1, -1));
    p.setPen(palette().windowText().color());
    p.drawText(panel0.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(m_panel0, Qt::ElideRight, panel0.width() - 8));
    p.save();
    // Clipping to the inside of panel 1 cuts off the message as it drops in from above and out
    // below the panel's border.
    p.setClipRect(panel1.adjusted(1, 1, -1, -1));
    StatusLineDrawPanel(p);
    p.restore();
}

void TStatusLine::StatusLineDrawPanel(QPainter& painter) {
    if (!m_messenger.Active()) return;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    painter.setFont(font);
    const int top = m_messenger.TextTop(height(), m_settings->animateStatusMessages);
    // Panel 1 starts at w0 + 2, so the text sits 4 pixels inside it. The baseline is the
    // messenger's top plus the font's ascent.
    painter.drawText(Panel0Width() + 6, top + QFontMetrics(font).ascent(), m_messenger.Text());
}

}  // namespace cofferlane
