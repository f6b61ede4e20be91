#pragma once
// Windows opened by the main window sit centred on it:
// left = main left + main width div 2 - own width div 2, and the same for the top.

class QWidget;

namespace cofferlane {

// The window that the dialogs and progress windows centre on (the main window).
void SetCentringAnchor(QWidget* anchor);
[[nodiscard]] QWidget* CentringAnchor();

// Moves `window` centred on the anchor, computed from both windows' current sizes.
void CentreOnMain(QWidget* window);

}  // namespace cofferlane
