#pragma once
// The engine's texts are UTF-8 in std::string; the window's are QString.

#include <QString>
#include <string_view>

namespace cofferlane {

[[nodiscard]] inline QString FromStd(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A path (or any other text from outside: a file name, a value from a file) as the window
// shows it, in a title, the status line, a tooltip or a message. A file name may hold any
// character but "/" and NUL, so a newline could break a title or a message in two and make
// a line of its own look like the program's. Control characters become the escapes the
// command-line tool prints: \n, \r, \t, \xHH for the other C0 controls and DEL, \u00HH for
// C1 controls, \uHHHH for the line and paragraph separators and the bidirectional controls
// that could make text read backwards. A backslash is doubled only where it would otherwise
// read as one of these escapes.
[[nodiscard]] QString DisplayPath(const QString& text);

}  // namespace cofferlane
