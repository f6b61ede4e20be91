/*
 * Reads and writes the little-endian words, longs and length-prefixed text fields of the bank
 * header and banked-file records over byte spans. It also answers sizing questions: whether a
 * sealed text fits its field, and the longest plain text that will. FileNamePart strips directory
 * parts from a stored name. The Get and Put helpers index with span's operator[], so callers keep
 * `at` plus the field's size within the image.
 */
#include "bank/format/BankFormat.h"

#include <algorithm>
#include <stdexcept>

#include "cipher/SealContext.h"

namespace cofferlane {

// The length byte IvText[0] is clamped to the 20-character width, so a stored 255 still reads only
// bytes 1..20 of the 21-byte array.
std::string_view BankHeader::IvTextValue() const noexcept {
    const std::size_t len = std::min<std::size_t>(IvText[0], header_width::IvText);
    return {reinterpret_cast<const char*>(IvText.data()) + 1, len};
}

// The low byte comes first: bytes 0x68 0x00 read as 104.
std::uint16_t GetWord(std::span<const std::uint8_t> image, std::size_t at) {
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
}

std::uint32_t GetLong(std::span<const std::uint8_t> image, std::size_t at) {
    return static_cast<std::uint32_t>(image[at]) |
           (static_cast<std::uint32_t>(image[at + 1]) << 8) |
           (static_cast<std::uint32_t>(image[at + 2]) << 16) |
           (static_cast<std::uint32_t>(image[at + 3]) << 24);
}

void PutWord(std::span<std::uint8_t> image, std::size_t at, std::uint16_t value) {
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLong(std::span<std::uint8_t> image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A length byte above n is read as n characters rather than rejected. Characters start one byte
// after the length byte.
std::string GetText(std::span<const std::uint8_t> image, std::size_t at, std::size_t n) {
    const std::size_t len = std::min<std::size_t>(image[at], n);
    return {reinterpret_cast<const char*>(image.data()) + at + 1, len};
}

// The check runs before anything is written, so on a throw the image is unchanged.
void PutText(std::span<std::uint8_t> image, std::size_t at, std::size_t n, std::string_view text) {
    if (text.size() > n) throw std::length_error("text longer than its field");
    image[at] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at + 1));
    // Zero-filling the tail keeps bytes of a longer earlier value out of the field: "abc" in a
    // text[5] becomes 3, 'a', 'b', 'c', 0, 0.
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(at + 1 + text.size()),
              image.begin() + static_cast<std::ptrdiff_t>(at + 1 + n), 0);
}

bool FitsSealed(const SealContext& seal, std::size_t plainLength, std::size_t width) noexcept {
    // The short-circuit asks for the sealed length only when the plain text already fits.
    return plainLength <= width && seal.SealedLength(plainLength) <= width;
}

// The search counts down from `width` to the first plain length whose sealed length fits, and
// returns 0 if none does.
std::size_t LongestSealedText(std::uint16_t cipherCode, std::size_t width) noexcept {
    const CipherFamily family = SelectCipher(cipherCode).family;
    std::size_t n = width;
    while (n > 0 && SealedLength(family, n) > width) --n;
    return n;
}

// Both separators count, whichever comes last: "C:\docs/a.txt" gives "a.txt". A name without a
// separator comes back whole, and one ending in a separator gives "".
std::string_view FileNamePart(std::string_view storedName) noexcept {
    const auto pos = storedName.find_last_of("\\/");
    return pos == std::string_view::npos ? storedName : storedName.substr(pos + 1);
}

}  // namespace cofferlane
