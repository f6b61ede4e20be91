#pragma once
// CRC-32 (reflected, polynomial EDB88320) over bulk data, on the cipher layer's fast path. Start
// with kCrcStart, feed with CrcUpdate, finish with CrcFinish.

#include <cstddef>
#include <cstdint>

namespace cofferlane {

inline constexpr std::uint32_t kCrcStart = 0xFFFFFFFFu;
[[nodiscard]] std::uint32_t CrcUpdate(std::uint32_t running, const void* data,
                                      std::size_t n) noexcept;
[[nodiscard]] inline std::uint32_t CrcFinish(std::uint32_t running) noexcept {
    return ~running;
}

}  // namespace cofferlane
