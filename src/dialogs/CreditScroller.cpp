/*
 * Paints the credit lines at the offset it is given and reports mouse presses and releases as
 * signals.
 */
#include "CreditScroller.h"

#include <QPainter>

namespace cofferlane {

CreditScroller::CreditScroller(QWidget* parent) : QWidget(parent) {
    // The About box reads this font's line height to know when the credits have scrolled past.
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    setFont(f);
}

void CreditScroller::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    p.setPen(palette().buttonText().color());
    const QFontMetrics fm(font());
    // Each line centred; line i (1-based) at i * line height + offset.
    for (int i = 0; i < m_lines.size(); ++i) {
        const int w = fm.horizontalAdvance(m_lines[i]);
        // y is the line's top; drawText wants a baseline, hence the added ascent.
        const int y = (i + 1) * fm.height() + m_offset;
        p.drawText(width() / 2 - w / 2, y + fm.ascent(), m_lines[i]);
    }
}

void CreditScroller::mousePressEvent(QMouseEvent*) {
    emit pressed();
}
void CreditScroller::mouseReleaseEvent(QMouseEvent*) {
    emit released();
}

}  // namespace cofferlane
