/*
 * SHA-1 that takes its input one byte at a time. Bytes gather in a 64-byte block, and Compress
 * folds that block into the five-word state each time it fills. Final pads, appends the 32-bit bit
 * count and writes the big-endian digest. Init must run before the first update, which the
 * constructor does, and Burn and the destructor zero the state, block and digest.
 */
#include "TSHA.h"

#include "ByteOrder.h"
#include "SecureMemory.h"

namespace cofferlane {

namespace {
// n must be 1..31, since n of 0 would shift by 32; the calls here use only 1, 5 and 30.
inline std::uint32_t Rotl(std::uint32_t v, int n) noexcept {
    return (v << n) | (v >> (32 - n));
}
}  // namespace

TSHA::~TSHA() {
    Burn();
}

void TSHA::Burn() noexcept {
    SecureZero(m_h, sizeof m_h);
    SecureZero(m_block, sizeof m_block);
    SecureZero(m_digest, sizeof m_digest);
    m_bitCount = 0;
    m_fill = 0;
    m_computed = false;
}

void TSHA::Init() noexcept {
    m_h[0] = 0x67452301;
    m_h[1] = 0xEFCDAB89;
    m_h[2] = 0x98BADCFE;
    m_h[3] = 0x10325476;
    m_h[4] = 0xC3D2E1F0;
    m_bitCount = 0;
    m_fill = 0;
    m_computed = false;
    SecureZero(m_block, sizeof m_block);
}

void TSHA::UpdateByte(std::uint8_t b) noexcept {
    m_block[m_fill++] = b;
    m_bitCount += 8;  // wraps modulo 2^32 by design
    if (m_fill == 64) {
        Compress();
        m_fill = 0;
    }
}

void TSHA::Update(const void* data, std::size_t n) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) UpdateByte(p[i]);
}

void TSHA::UpdateString(std::string_view text) noexcept {
    Update(text.data(), text.size());
}

void TSHA::Final(std::uint8_t out[kDigestSize]) noexcept {
    const std::uint32_t bits = m_bitCount;
    // 0x80 marks the end, then zeros fill until 56 block bytes are used, leaving exactly 8 for the
    // length. Example: a 3-byte message reaches fill 4 after 0x80 and gets 52 zeros.
    UpdateByte(0x80);
    while (m_fill != 56) UpdateByte(0);
    for (int i = 0; i < 4; ++i) UpdateByte(0);
    for (int i = 3; i >= 0; --i) UpdateByte(std::uint8_t(bits >> (8 * i)));
    for (int i = 0; i < 5; ++i) StoreBE32(m_digest + 4 * i, m_h[i]);
    for (std::size_t i = 0; i < kDigestSize; ++i) out[i] = m_digest[i];
    m_computed = true;
}

void TSHA::Compress() noexcept {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(m_block + 4 * i);
    std::uint32_t a = m_h[0], b = m_h[1], c = m_h[2], d = m_h[3], e = m_h[4];
    for (int t = 0; t < 80; ++t) {
        // From round 16 on, w is a 16-word ring: slot t&15 still holds w[t-16] and is overwritten
        // with the new schedule word.
        if (t >= 16)
            w[t & 15] = Rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t temp = Rotl(a, 5) + f + e + w[t & 15] + k;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    m_h[0] += a;
    m_h[1] += b;
    m_h[2] += c;
    m_h[3] += d;
    m_h[4] += e;
    SecureZero(w, sizeof w);
}

}  // namespace cofferlane
