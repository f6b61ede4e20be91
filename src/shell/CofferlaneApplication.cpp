/*
 * Routes any std::exception thrown out of event delivery to one process-wide handler, kept in a
 * file-level variable; when no handler is installed, the message goes to stderr instead.
 */
#include "CofferlaneApplication.h"

#include <cstdio>

namespace cofferlane {

namespace {
CofferlaneApplication::ExceptionHandler g_handler;
}

CofferlaneApplication::CofferlaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void CofferlaneApplication::SetExceptionHandler(ExceptionHandler handler) {
    g_handler = std::move(handler);
}

void CofferlaneApplication::Report(const std::exception& error) {
    if (g_handler) {
        g_handler(error);
    } else {
        std::fprintf(stderr, "cofferlane: %s\n", error.what());
    }
}

// A caught exception marks the event as not handled; anything not derived from std::exception
// still escapes.
bool CofferlaneApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        Report(error);
    }
    return false;
}

}  // namespace cofferlane
