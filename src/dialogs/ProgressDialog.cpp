/*
 * Base progress window: Begin shows and repaints at once, ignoring the caption; Step ignores the
 * percentage.
 */
#include "ProgressDialog.h"

namespace cofferlane {

void ProgressDialog::Begin(const QString&) {
    show();
    repaint();
}

void ProgressDialog::Step(int) {}

}  // namespace cofferlane
