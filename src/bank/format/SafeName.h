#pragma once
// A name taken out of a bank is reduced to a plain file name before it becomes part of a path:
// no directory parts in either separator, no control characters (C0, DEL or C1), never "." or
// "..", and never the shape of one of the engine's unfinished files.

#include <string>
#include <string_view>

namespace cofferlane {

// The file-name part of a stored name, made safe; "unnamed" when nothing usable is left.
[[nodiscard]] std::string SafeFileName(std::string_view storedName);

// "notes.txt" -> "notes (2).txt"; a name without an extension, or a dotfile, gets the number
// at its end. The stem is shortened (on a character boundary) so the result still fits a
// file name.
[[nodiscard]] std::string NumberedFileName(const std::string& name, unsigned n);

}  // namespace cofferlane
