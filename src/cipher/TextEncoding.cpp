/*
 * Converts bytes to and from the printable 6-bit text form. Full 3-byte groups map to 4
 * characters, and a short tail maps to 2 or 3 characters with no padding. The string wrappers size
 * their result with EncodedLength or DecodedLength and fill it in place through the pointer
 * versions.
 */
#include "TextEncoding.h"

#include <array>

namespace cofferlane {

namespace {

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
    std::array<std::uint8_t, 256> t{};  // outside the alphabet: 0
    for (std::size_t i = 0; i < kText64Alphabet.size(); ++i)
        t[static_cast<unsigned char>(kText64Alphabet[i])] = std::uint8_t(i);
    return t;
}

constexpr auto kDecode = MakeDecodeTable();

}  // namespace

void EncodeText64(const std::uint8_t* in, std::size_t n, char* out) noexcept {
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Example: bytes 0x00 0x00 0x01 give v = 1, so the indices are 0, 0, 0, 1 and the text is
        // "+++-".
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (in[i + 1] << 8) | in[i + 2];
        *out++ = kText64Alphabet[v >> 18];
        *out++ = kText64Alphabet[(v >> 12) & 63];
        *out++ = kText64Alphabet[(v >> 6) & 63];
        *out++ = kText64Alphabet[v & 63];
    }
    const std::size_t rest = n - i;
    if (rest == 0) return;
    // A zero byte completes the group; only the characters carrying real bits are written.
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    *out++ = kText64Alphabet[v >> 18];
    *out++ = kText64Alphabet[(v >> 12) & 63];
    // Example: the single byte 0xFF gives indices 63 and 48, the text "zk".
    if (rest == 2) *out++ = kText64Alphabet[(v >> 6) & 63];
}

void DecodeText64(const char* in, std::size_t n, std::uint8_t* out) noexcept {
    auto val = [&](std::size_t k) -> std::uint32_t {
        return kDecode[static_cast<unsigned char>(in[k])];
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t v =
            (val(i) << 18) | (val(i + 1) << 12) | (val(i + 2) << 6) | val(i + 3);
        *out++ = std::uint8_t(v >> 16);
        *out++ = std::uint8_t(v >> 8);
        *out++ = std::uint8_t(v);
    }
    const std::size_t rest = n - i;
    // One leftover character holds only 6 bits, less than a byte, so it yields nothing; 2 leftover
    // characters give one byte and 3 give two.
    if (rest < 2) return;
    const std::uint32_t v = (val(i) << 18) | (val(i + 1) << 12) | (rest == 3 ? val(i + 2) << 6 : 0);
    *out++ = std::uint8_t(v >> 16);
    if (rest == 3) *out++ = std::uint8_t(v >> 8);
}

std::string EncodeText64(std::string_view bytes) {
    std::string out(EncodedLength(bytes.size()), '\0');
    EncodeText64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out.data());
    return out;
}

std::string DecodeText64(std::string_view text) {
    // DecodedLength counts exactly what the pointer version writes, including the dropped lone
    // character.
    std::string out(DecodedLength(text.size()), '\0');
    DecodeText64(text.data(), text.size(), reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
}

}  // namespace cofferlane
