#pragma once
// Small vocabulary shared by the block ciphers, the mode engine and the sealing routines.

#include <cstddef>

namespace cofferlane {

inline constexpr std::size_t kBlockSize = 8;

enum class CipherFamily { None, Blowfish, DES };
enum class ModeOfOperation { ECB, CBC, CFB, OFB };

}  // namespace cofferlane
