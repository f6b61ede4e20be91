/*
 * Stores the program-wide dialog result in one file-scope string.
 */
#include "DialogResult.h"

namespace cofferlane {

namespace {
QString g_text;
}

QString DialogResult::Text() {
    return g_text;
}
void DialogResult::Set(const QString& text) {
    g_text = text;
}

}  // namespace cofferlane
