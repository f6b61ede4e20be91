#pragma once
// The printable text form of ciphertext: 6 bits per character, packed most significant bit
// first like Base64, but with the alphabet
//   "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
// and no padding characters: a final group of two bytes gives three characters, of one byte
// two characters. Decoding maps any character outside the alphabet to 0 (like '+') and drops
// leftover bits; a lone trailing character carries no whole byte and yields nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cofferlane {

inline constexpr std::string_view kText64Alphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

[[nodiscard]] constexpr std::size_t EncodedLength(std::size_t bytes) noexcept {
    return (bytes * 4 + 2) / 3;
}

[[nodiscard]] constexpr std::size_t DecodedLength(std::size_t chars) noexcept {
    return chars / 4 * 3 + (chars % 4 == 0 ? 0 : chars % 4 - 1);
}

// Writes EncodedLength(n) characters to out.
void EncodeText64(const std::uint8_t* in, std::size_t n, char* out) noexcept;
// Writes DecodedLength(n) bytes to out.
void DecodeText64(const char* in, std::size_t n, std::uint8_t* out) noexcept;

[[nodiscard]] std::string EncodeText64(std::string_view bytes);
[[nodiscard]] std::string DecodeText64(std::string_view text);

}  // namespace cofferlane
