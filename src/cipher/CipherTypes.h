#pragma once
// Small vocabulary shared by the block ciphers, the mode engine and the sealing routines.

#include <cstddef>
#include <cstdint>

namespace cofferlane {

inline constexpr std::size_t kBlockSize = 8;

// The bytes n plain bytes take once padded and encrypted: the padding adds 1 to 8 bytes.
[[nodiscard]] constexpr std::uint64_t PaddedSize(std::uint64_t n) noexcept {
    return kBlockSize * (n / kBlockSize + 1);
}

enum class CipherFamily { None, Blowfish, DES };
enum class ModeOfOperation { ECB, CBC, CFB, OFB };

}  // namespace cofferlane
