#pragma once
// SHA-1 (160-bit digest) with a 32-bit bit count: the upper half of the 64-bit length field
// is always written as zero, which equals standard SHA-1 for messages under 2^32 bits.
// Used as Init, UpdateString(password), Final to make the bank key.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cofferlane {

class TSHA {
  public:
    static constexpr std::size_t kDigestSize = 20;

    TSHA() { Init(); }
    ~TSHA();  // the block and digest may hold password material
    TSHA(const TSHA&) = delete;
    TSHA& operator=(const TSHA&) = delete;

    void Init() noexcept;
    void UpdateByte(std::uint8_t b) noexcept;
    void UpdateString(std::string_view text) noexcept;
    void Update(const void* data, std::size_t n) noexcept;
    // Pads, writes the digest to out and keeps it; does not re-initialise.
    void Final(std::uint8_t out[kDigestSize]) noexcept;

    [[nodiscard]] const std::uint8_t* Digest() const noexcept { return m_digest; }
    [[nodiscard]] bool Computed() const noexcept { return m_computed; }
    // Zeroes everything, the kept digest included.
    void Burn() noexcept;

  private:
    void Compress() noexcept;

    std::uint32_t m_h[5];
    std::uint32_t m_bitCount;
    std::uint8_t m_block[64];
    std::uint32_t m_fill;
    std::uint8_t m_digest[kDigestSize];
    bool m_computed;
};

}  // namespace cofferlane
