#pragma once
// The DES block transform and key schedule (64-bit block, 56-bit key, 16 rounds).
//
// Internally each round looks up eight combined S-box-and-P tables; the 6-bit S-box inputs
// of the expansion are cut from two rotations of R (even boxes from rotl(R,5), odd boxes
// from rotl(R,9), spaced one byte apart), and the round keys are stored pre-split in the
// same layout. IP and its inverse are each five exchanges of bit groups between the halves.

#include <cstddef>
#include <cstdint>

namespace cofferlane {

class DesCore {
  public:
    // key: the 8-byte DES key (bit 8 of every byte, the parity bit, takes no part).
    void Schedule(const std::uint8_t key[8]) noexcept;
    void Burn() noexcept;

    // One block as two big-endian 32-bit halves (bytes 0..3 and 4..7).
    void EncryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept;
    void DecryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept;

    // ECB over n blocks; in and out may be the same buffer.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept;

    // Folds a key of any length onto 8 bytes: byte i is XORed into K8[i mod 8].
    static void FoldKey(const std::uint8_t* key, std::size_t length, std::uint8_t k8[8]) noexcept;

  private:
    // Round keys: for round i, m_k[2i] holds the 6-bit chunks of S-boxes 1,3,5,7 (1-based:
    // S1,S3,S5,S7) aligned with rotl(R,5), m_k[2i+1] those of S2,S4,S6,S8 aligned with
    // rotl(R,9).
    std::uint32_t m_k[32];
};

}  // namespace cofferlane
