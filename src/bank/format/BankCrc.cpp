/*
 * Forwards each CRC update to the cipher layer's Crc32Update, returning its result unchanged.
 */
#include "bank/format/BankCrc.h"

#include "cipher/Crc32.h"

namespace cofferlane {

std::uint32_t CrcUpdate(std::uint32_t crc, const void* data, std::size_t n) noexcept {
    return Crc32Update(crc, data, n);
}

}  // namespace cofferlane
