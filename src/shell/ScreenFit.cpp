/*
 * Keeps a window's frame within a screen's usable area: FitWithin shrinks and then shifts a plain
 * rectangle, and FitOnScreen picks the screen, applies the result and turns the frame size back
 * into a client size.
 */
#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace cofferlane {

QRect FitWithin(const QRect& frame, const QRect& available) {
    if (available.isEmpty()) return frame;
    const QSize size = frame.size().boundedTo(available.size());
    const int left =
        std::clamp(frame.left(), available.left(), available.right() - size.width() + 1);
    const int top =
        std::clamp(frame.top(), available.top(), available.bottom() - size.height() + 1);
    return {QPoint(left, top), size};
}

void FitOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect fitted = FitWithin(frame, screen->availableGeometry());
    if (fitted == frame) return;
    // The frame's own width and height (title bar, borders) stay; the inside gives way.
    const QSize border = frame.size() - window.size();
    window.resize(fitted.size() - border);
    window.move(fitted.topLeft());
}

}  // namespace cofferlane
