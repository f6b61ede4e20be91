#include "DesCore.h"

#include <array>

#include "ByteOrder.h"
#include "DesTables.h"
#include "SecureMemory.h"

namespace cofferlane {

namespace {

// Applies a standard bit-selection table: output bit j (1-based, MSB first) is input bit
// table[j-1] of an inBits-wide value.
constexpr std::uint64_t Select(std::uint64_t in, int inBits, const std::uint8_t* table,
                               int outBits) {
    std::uint64_t out = 0;
    for (int j = 0; j < outBits; ++j) out = (out << 1) | ((in >> (inBits - table[j])) & 1);
    return out;
}

// SP[i][x]: the S-box i output for 6-bit input x (b1..b6, MSB first: row b1b6, column
// b2..b5), put through the permutation P.
constexpr std::array<std::array<std::uint32_t, 64>, 8> MakeSp() {
    std::array<std::array<std::uint32_t, 64>, 8> sp{};
    for (int i = 0; i < 8; ++i) {
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int col = (x >> 1) & 15;
            const std::uint32_t s = std::uint32_t(des::kS[i][row][col]) << (28 - 4 * i);
            sp[i][x] = std::uint32_t(Select(s, 32, des::kP, 32));
        }
    }
    return sp;
}

constexpr auto kSp = MakeSp();

inline std::uint32_t Rotl(std::uint32_t v, int n) noexcept {
    return (v << n) | (v >> (32 - n));
}

// Exchanges the bits of a selected by m (shifted left by n) with the bits of b selected by m.
#define DES_SWAP(a, b, n, m)                                 \
    do {                                                     \
        const std::uint32_t t_ = (((a) >> (n)) ^ (b)) & (m); \
        (b) ^= t_;                                           \
        (a) ^= t_ << (n);                                    \
    } while (0)

// IP on big-endian halves, as five bit-group exchanges.
inline void InitialPermutation(std::uint32_t& l, std::uint32_t& r) noexcept {
    DES_SWAP(l, r, 4, 0x0F0F0F0Fu);
    DES_SWAP(l, r, 16, 0x0000FFFFu);
    DES_SWAP(r, l, 2, 0x33333333u);
    DES_SWAP(r, l, 8, 0x00FF00FFu);
    DES_SWAP(l, r, 1, 0x55555555u);
}

// IP^-1: the same exchanges (each its own inverse) in reverse order.
inline void FinalPermutation(std::uint32_t& l, std::uint32_t& r) noexcept {
    DES_SWAP(l, r, 1, 0x55555555u);
    DES_SWAP(r, l, 8, 0x00FF00FFu);
    DES_SWAP(r, l, 2, 0x33333333u);
    DES_SWAP(l, r, 16, 0x0000FFFFu);
    DES_SWAP(l, r, 4, 0x0F0F0F0Fu);
}

inline std::uint32_t F(std::uint32_t r, const std::uint32_t* k) noexcept {
    const std::uint32_t a = Rotl(r, 5) ^ k[0];
    const std::uint32_t b = Rotl(r, 9) ^ k[1];
    return kSp[0][a & 63] ^ kSp[2][(a >> 24) & 63] ^ kSp[4][(a >> 16) & 63] ^
           kSp[6][(a >> 8) & 63] ^ kSp[1][b & 63] ^ kSp[3][(b >> 24) & 63] ^
           kSp[5][(b >> 16) & 63] ^ kSp[7][(b >> 8) & 63];
}

// Sixteen rounds over N independent blocks; Step is +2 (encrypt, K1..K16) or -2 (decrypt).
template <std::size_t N, int Step>
inline void Rounds(const std::uint32_t* keys, std::uint32_t* l, std::uint32_t* r) noexcept {
    const std::uint32_t* k = Step > 0 ? keys : keys + 30;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < N; ++j) l[j] ^= F(r[j], k);
        k += Step;
        for (std::size_t j = 0; j < N; ++j) r[j] ^= F(l[j], k);
        k += Step;
    }
}

template <std::size_t N, int Step>
inline void RunLanes(const std::uint32_t* keys, const std::uint8_t* in,
                     std::uint8_t* out) noexcept {
    std::uint32_t l[N], r[N];
    for (std::size_t j = 0; j < N; ++j) {
        l[j] = LoadBE32(in + 8 * j);
        r[j] = LoadBE32(in + 8 * j + 4);
        InitialPermutation(l[j], r[j]);
    }
    Rounds<N, Step>(keys, l, r);
    // The preoutput is R16 L16: the halves are exchanged once more before IP^-1.
    for (std::size_t j = 0; j < N; ++j) {
        FinalPermutation(r[j], l[j]);
        StoreBE32(out + 8 * j, r[j]);
        StoreBE32(out + 8 * j + 4, l[j]);
    }
}

constexpr std::size_t kLanes = 4;

template <int Step>
void RunBlocks(const std::uint32_t* keys, const std::uint8_t* in, std::uint8_t* out,
               std::size_t n) noexcept {
    for (; n >= kLanes; n -= kLanes, in += 8 * kLanes, out += 8 * kLanes)
        RunLanes<kLanes, Step>(keys, in, out);
    for (; n > 0; --n, in += 8, out += 8) RunLanes<1, Step>(keys, in, out);
}

}  // namespace

void DesCore::FoldKey(const std::uint8_t* key, std::size_t length, std::uint8_t k8[8]) noexcept {
    for (int i = 0; i < 8; ++i) k8[i] = 0;
    for (std::size_t i = 0; i < length; ++i) k8[i % 8] ^= key[i];
}

void DesCore::Schedule(const std::uint8_t key[8]) noexcept {
    const std::uint64_t k = LoadBE64(key);
    const std::uint64_t cd = Select(k, 64, des::kPC1, 56);
    std::uint32_t c = std::uint32_t(cd >> 28), d = std::uint32_t(cd & 0x0FFFFFFF);
    for (int round = 0; round < 16; ++round) {
        const int s = des::kShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        const std::uint64_t sub = Select((std::uint64_t(c) << 28) | d, 56, des::kPC2, 48);
        // Chunk i (0-based) is bits 6i+1..6i+6 of the round key.
        std::uint32_t chunk[8];
        for (int i = 0; i < 8; ++i) chunk[i] = std::uint32_t(sub >> (42 - 6 * i)) & 63;
        m_k[2 * round] = chunk[0] | (chunk[2] << 24) | (chunk[4] << 16) | (chunk[6] << 8);
        m_k[2 * round + 1] = chunk[1] | (chunk[3] << 24) | (chunk[5] << 16) | (chunk[7] << 8);
        SecureZero(chunk, sizeof chunk);
    }
}

void DesCore::Burn() noexcept {
    SecureZero(m_k, sizeof m_k);
}

void DesCore::EncryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept {
    InitialPermutation(l, r);
    Rounds<1, 2>(m_k, &l, &r);
    FinalPermutation(r, l);
    const std::uint32_t t = l;
    l = r;
    r = t;
}

void DesCore::DecryptHalves(std::uint32_t& l, std::uint32_t& r) const noexcept {
    InitialPermutation(l, r);
    Rounds<1, -2>(m_k, &l, &r);
    FinalPermutation(r, l);
    const std::uint32_t t = l;
    l = r;
    r = t;
}

void DesCore::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                            std::size_t n) const noexcept {
    RunBlocks<2>(m_k, in, out, n);
}

void DesCore::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                            std::size_t n) const noexcept {
    RunBlocks<-2>(m_k, in, out, n);
}

}  // namespace cofferlane
