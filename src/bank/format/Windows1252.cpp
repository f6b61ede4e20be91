/*
 * Converts text between UTF-8 and the bank's single-byte code page. Bytes below 0x80 and from 0xA0
 * to 0xFF stand for the code point of the same value, while bytes 80..9F go through kHigh. A
 * character with no byte is written as a decimal "&#N;" reference. A literal '&' that would
 * otherwise read back as such a reference is written as "&#38;", so the decoder turns only the
 * encoder's own references back into characters. Input that is not valid UTF-8 is taken byte by
 * byte as Latin-1 characters.
 */
#include "bank/format/Windows1252.h"

#include <array>
#include <cstdint>
#include <optional>

namespace cofferlane {
namespace {

// Code points of bytes 80..9F hex; the five undefined bytes map to the C1 control of their value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points outside both direct ranges are looked up in kHigh: U+20AC gives 0x80. U+0080 has no
// byte, because kHigh holds U+20AC at that place.
std::optional<std::uint8_t> ToByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

// Only bytes 80..9F are remapped; 0x80 becomes U+20AC.
char32_t FromByte(std::uint8_t b) {
    return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
}

// Each code point takes one to four bytes by range: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 character at i (advancing i); an invalid byte is its Latin-1 character.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return b0;
    }
    // The sequence is cut short unless all `extra` continuation bytes lie before the end.
    if (i + extra >= s.size()) {
        ++i;
        return b0;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Two-byte overlongs were already excluded by the lead check; this catches three- and
    // four-byte ones.
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        // Each failure consumes only the lead byte, so the following bytes are decoded afresh:
        // "\xE9t" gives U+00E9, then 't'.
        ++i;
        return b0;
    }
    i += extra + 1;
    return cp;
}

// A "&#N;" reference at s[i] (s[i] == '&') that the decoder turns back into a character.
std::optional<std::pair<char32_t, std::size_t>> Reference(std::string_view s, std::size_t i) {
    // The shortest reference, "&#d;", needs four characters from i.
    if (i + 3 >= s.size() || s[i + 1] != '#') return std::nullopt;
    std::size_t j = i + 2;
    char32_t value = 0;
    const std::size_t start = j;
    // At most 8 digits keep value under 100,000,000, so it cannot overflow.
    while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - start < 8) {
        value = value * 10 + static_cast<char32_t>(s[j] - '0');
        ++j;
    }
    if (j == start || j >= s.size() || s[j] != ';') return std::nullopt;
    // A leading zero, as in "&#038;", leaves the text literal.
    if (s[start] == '0') return std::nullopt;  // only the encoder's own spelling
    // Only values the encoder itself writes count: '&' (38), or a valid code point with no byte.
    // "&#65;" stays literal text, because 'A' would have been written directly.
    const bool decodable =
        value == '&' ||
        (value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) && !ToByte(value).has_value());
    if (!decodable) return std::nullopt;
    return std::make_pair(value, j + 1 - i);
}

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Only an '&' that starts a decodable reference is escaped. Typed text "&#8364;" becomes
        // "&#38;#8364;", which decodes to '&' followed by "#8364;". A lone "&" or "&amp;" passes
        // through.
        if (utf8[i] == '&' && Reference(utf8, i)) {
            out += "&#38;";
            ++i;
            continue;
        }
        const char32_t cp = NextCodePoint(utf8, i);
        if (const auto b = ToByte(cp)) {
            out += static_cast<char>(*b);
        } else {
            // For example, U+4E2D becomes "&#20013;".
            out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
        }
    }
    return out;
}

std::string Windows1252ToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 4);
    std::size_t i = 0;
    while (i < ansi.size()) {
        if (ansi[i] == '&') {
            // "&#20013;" is appended as the UTF-8 of U+4E2D, and i moves past all 8 characters of
            // the reference.
            if (const auto ref = Reference(ansi, i)) {
                AppendUtf8(out, ref->first);
                i += ref->second;
                continue;
            }
        }
        // Any other byte maps through FromByte: 0x80 becomes the three UTF-8 bytes of U+20AC.
        AppendUtf8(out, FromByte(static_cast<std::uint8_t>(ansi[i])));
        ++i;
    }
    return out;
}

}  // namespace cofferlane
