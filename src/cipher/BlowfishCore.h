#pragma once
// The Blowfish block transform and key schedule (64-bit block, 16 rounds, key-dependent
// S-boxes). A block is two 32-bit halves, each read big-endian from its four bytes.

#include <cstddef>
#include <cstdint>

#include "CipherTypes.h"
#include "SecureMemory.h"

namespace cofferlane {

extern const std::uint32_t kBlowfishInitP[18];
extern const std::uint32_t kBlowfishInitS[4][256];

// Made with `new`, a schedule lives in the secure region.
class BlowfishCore : public SecureHeapObject {
  public:
    // Rebuilds the schedule from the constants and the key (any length >= 1; the first 72
    // bytes of the key repeated take part, nothing beyond them).
    void Schedule(const std::uint8_t* key, std::size_t length) noexcept;
    // Zeroes the whole schedule.
    void Burn() noexcept;

    // Inline: the serial modes call them once per block.
    void EncryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept {
        l ^= m_p[0];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            // The P word joins the half that waits, keeping one XOR off the F chain.
            r = (r ^ m_p[2 * k + 1]) ^ F(l);
            l = (l ^ m_p[2 * k + 2]) ^ F(r);
        }
        const std::uint32_t t = r ^ m_p[17];
        r = l;
        l = t;
    }

    void DecryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept {
        l ^= m_p[17];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            r = (r ^ m_p[16 - 2 * k]) ^ F(l);
            l = (l ^ m_p[15 - 2 * k]) ^ F(r);
        }
        const std::uint32_t t = r ^ m_p[0];
        r = l;
        l = t;
    }

    // Round implementations for the serial modes: portable, or with the bit-field extract of
    // BMI, which takes one step off every round's dependency chain.
    enum class Path { Portable, Bmi };
    [[nodiscard]] static bool PathAvailable(Path path) noexcept;

    // The serial modes (CBC, CFB, OFB encryption) over many blocks as one chain, on the best
    // path this processor has; EncryptChainVia picks one (falling back when unavailable).
    void EncryptChain(ModeOfOperation mode, std::uint8_t iv[8], std::uint8_t* data,
                      std::size_t blocks) const noexcept;
    void EncryptChainVia(Path path, ModeOfOperation mode, std::uint8_t iv[8], std::uint8_t* data,
                         std::size_t blocks) const noexcept;

    // ECB over n blocks; in and out may be the same buffer. Independent blocks are
    // interleaved so the table look-ups of several blocks overlap.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;

  private:
    // F(x) = ((S0[a] + S1[b]) ^ S2[c]) + S3[d], a being the most significant byte of x.
    std::uint32_t F(std::uint32_t x) const noexcept {
        return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) +
               m_s[3][x & 0xFF];
    }

    std::uint32_t m_p[18];
    std::uint32_t m_s[4][256];
};

}  // namespace cofferlane
