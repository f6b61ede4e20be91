#pragma once
// Keeps a window on the screen: a saved size or position from another screen (or a hand-made
// INI) could otherwise put it where it cannot be seen or reached.

#include <QRect>

class QWidget;

namespace cofferlane {

// `frame` shrunk to at most the size of `available`, then moved as little as need be to lie
// within it.
[[nodiscard]] QRect FitWithin(const QRect& frame, const QRect& available);

// Fits the window, frame included, within the available area of the screen it is on (the
// primary screen when it is on none).
void FitOnScreen(QWidget& window);

}  // namespace cofferlane
