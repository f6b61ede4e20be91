#pragma once
// CRC-32 as used by zlib, IEEE 802.3 and ISO-HDLC: reflected polynomial EDB88320, initial
// value FFFFFFFF, final XOR FFFFFFFF. Check values: "abc" -> 352441C2, "123456789" -> CBF43926.
//
// Chunked use: running = 0xFFFFFFFF; running = Crc32Update(running, chunk, n) for every
// chunk (or UpdateCrc per byte); crc = FinishCrc(running).

#include <array>
#include <cstddef>
#include <cstdint>

namespace cofferlane {

inline constexpr std::uint32_t kCrcInit = 0xFFFFFFFFu;

namespace detail {
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
}  // namespace detail

// The 256-entry table of the reflected CRC-32.
inline constexpr std::array<std::uint32_t, 256> kCrcTable = detail::MakeCrcTable();

// One step: Table[(crc ^ byte) & 255] ^ (crc >> 8).
[[nodiscard]] constexpr std::uint32_t UpdateCrc(std::uint8_t byte, std::uint32_t crc) noexcept {
    return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

[[nodiscard]] constexpr std::uint32_t FinishCrc(std::uint32_t crc) noexcept {
    return crc ^ 0xFFFFFFFFu;
}

// Feeds n bytes into a running (unfinished) CRC; the same result as UpdateCrc byte by byte.
// Uses carry-less multiplication where the processor has it, else sliced tables.
[[nodiscard]] std::uint32_t Crc32Update(std::uint32_t running, const void* data,
                                        std::size_t n) noexcept;

// The table-driven path alone (slicing by 8, several streams side by side), whatever the
// processor.
[[nodiscard]] std::uint32_t Crc32UpdatePortable(std::uint32_t running, const void* data,
                                                std::size_t n) noexcept;

// The implementations Crc32Update chooses from, best first where the processor has it:
// 512-bit carry-less multiplication (AVX-512 VPCLMULQDQ), 128-bit (PCLMULQDQ), tables.
enum class CrcPath { Portable, Clmul128, Clmul512 };
[[nodiscard]] bool Crc32PathAvailable(CrcPath path) noexcept;
// One path explicitly; falls back to the next one down when unavailable or for short input.
[[nodiscard]] std::uint32_t Crc32UpdateVia(CrcPath path, std::uint32_t running, const void* data,
                                           std::size_t n) noexcept;

// The finished CRC-32 of count bytes (the header checksum). Count 0 gives 0.
[[nodiscard]] std::uint32_t BufferCrc(const void* buffer, std::size_t count) noexcept;

}  // namespace cofferlane
