#include "TStatusLine.h"

#include <QPainter>
#include <QStyleOption>
#include <algorithm>

namespace cofferlane {

TStatusLine::TStatusLine(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(true);
    setFixedHeight(qMax(19, fontMetrics().height() + 8));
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
    if (drawPanel) {
        p.save();
        p.setClipRect(panel1.adjusted(1, 1, -1, -1));
        drawPanel(p);
        p.restore();
    }
}

}  // namespace cofferlane
