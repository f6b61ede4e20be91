#pragma once
// Texts in a bank are single-byte Windows-1252; names on this system are UTF-8.
//
// The rule for characters that Windows-1252 cannot hold: each is stored as the decimal
// character reference "&#N;" (N the Unicode code point), so no name a user can type is lost,
// and the stored text stays readable. Decoding turns "&#N;" back into the character when N is
// a code point that the encoder would have written that way (one outside Windows-1252) or 38
// ('&'). The encoder writes a literal '&' as "&#38;" only where it begins such a sequence, so
// ordinary names with '&' are stored unchanged and every text survives the round trip.
//
// The five byte values Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D hex) map to the C1
// control characters of the same value, and back. An invalid UTF-8 byte is taken as the
// Latin-1 character of its value.

#include <string>
#include <string_view>

namespace cofferlane {

[[nodiscard]] std::string Utf8ToWindows1252(std::string_view utf8);
[[nodiscard]] std::string Windows1252ToUtf8(std::string_view ansi);

}  // namespace cofferlane
