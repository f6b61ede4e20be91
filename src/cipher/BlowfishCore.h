#pragma once
// The Blowfish block transform and key schedule (64-bit block, 16 rounds, key-dependent
// S-boxes). A block is two 32-bit halves, each read big-endian from its four bytes.

#include <cstddef>
#include <cstdint>

namespace cofferlane {

extern const std::uint32_t kBlowfishInitP[18];
extern const std::uint32_t kBlowfishInitS[4][256];

class BlowfishCore {
  public:
    // Rebuilds the schedule from the constants and the key (any length >= 1; the first 72
    // bytes of the key repeated take part, nothing beyond them).
    void Schedule(const std::uint8_t* key, std::size_t length) noexcept;
    // Zeroes the whole schedule.
    void Burn() noexcept;

    void EncryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept;
    void DecryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept;

    // ECB over n blocks; in and out may be the same buffer. Independent blocks are
    // interleaved so the table look-ups of several blocks overlap.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;

  private:
    std::uint32_t m_p[18];
    std::uint32_t m_s[4][256];
};

}  // namespace cofferlane
