/*
 * Keeps one anchor window and moves other windows so they sit centred on it.
 */
#include "Centring.h"

#include <QPointer>
#include <QWidget>

namespace cofferlane {

namespace {
// A QPointer turns null when the anchor widget is destroyed, so centring then simply stops.
QPointer<QWidget> g_anchor;
}

void SetCentringAnchor(QWidget* anchor) {
    g_anchor = anchor;
}
QWidget* CentringAnchor() {
    return g_anchor;
}

void CentreOnMain(QWidget* window) {
    if (g_anchor == nullptr || window == g_anchor) return;
    const QRect main = g_anchor->frameGeometry();
    const QSize own = window->frameGeometry().size();
    window->move(main.left() + main.width() / 2 - own.width() / 2,
                 main.top() + main.height() / 2 - own.height() / 2);
}

}  // namespace cofferlane
