/*
 * Bulk Blowfish work built on the header's inline rounds. ECB goes through RunBlocks, which
 * handles groups of four independent blocks side by side and finishes the rest singly. The serial
 * chain modes go to modes::SerialEncrypt with either the core itself or, on x86 processors that
 * report BMI, BmiRounds, a copy of the encryption rounds built for that instruction set. Schedule
 * fills the P array and S-boxes that every path reads, and Burn zeroes them.
 */
#include "BlowfishCore.h"

#include <cstring>

#include "ByteOrder.h"
#include "ModeEngine.h"
#include "SecureMemory.h"

#if defined(__x86_64__) || defined(__i386__)
// This is defined only for x86 builds; whether the processor actually has BMI is still checked at
// run time in PathAvailable.
#define COFFERLANE_BF_BMI 1
#endif

namespace cofferlane {

namespace {

// F(x) = ((S0[a] + S1[b]) ^ S2[c]) + S3[d], a being the most significant byte.
#define BF_F(s, x)                                                                    \
    ((((s)[0][(x) >> 24] + (s)[1][((x) >> 16) & 0xFF]) ^ (s)[2][((x) >> 8) & 0xFF]) + \
     (s)[3][(x)&0xFF])

// These are the rounds of EncryptHalves, with each step applied to all N lanes before the next, so
// the N table-lookup chains do not depend on one another.
template <std::size_t N>
inline void EncryptLanes(const std::uint32_t* p, const std::uint32_t (*s)[256], std::uint32_t* l,
                         std::uint32_t* r) noexcept {
    for (std::size_t j = 0; j < N; ++j) l[j] ^= p[0];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        // The P word joins the half that waits, keeping one XOR off the F chain.
        for (std::size_t j = 0; j < N; ++j) r[j] = (r[j] ^ p[2 * k + 1]) ^ BF_F(s, l[j]);
        for (std::size_t j = 0; j < N; ++j) l[j] = (l[j] ^ p[2 * k + 2]) ^ BF_F(s, r[j]);
    }
    for (std::size_t j = 0; j < N; ++j) {
        const std::uint32_t t = r[j] ^ p[17];
        r[j] = l[j];
        l[j] = t;
    }
}

// P is used in reverse: word 17 first, then 16 down to 1 in pairs, and word 0 at the end.
template <std::size_t N>
inline void DecryptLanes(const std::uint32_t* p, const std::uint32_t (*s)[256], std::uint32_t* l,
                         std::uint32_t* r) noexcept {
    for (std::size_t j = 0; j < N; ++j) l[j] ^= p[17];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        for (std::size_t j = 0; j < N; ++j) r[j] = (r[j] ^ p[16 - 2 * k]) ^ BF_F(s, l[j]);
        for (std::size_t j = 0; j < N; ++j) l[j] = (l[j] ^ p[15 - 2 * k]) ^ BF_F(s, r[j]);
    }
    for (std::size_t j = 0; j < N; ++j) {
        const std::uint32_t t = r[j] ^ p[0];
        r[j] = l[j];
        l[j] = t;
    }
}

// All N blocks are loaded before any result is stored, and groups never overlap, which is why in
// and out may be the same buffer.
template <std::size_t N, bool Encrypt>
inline void RunLanes(const std::uint32_t* p, const std::uint32_t (*s)[256], const std::uint8_t* in,
                     std::uint8_t* out) noexcept {
    std::uint32_t l[N], r[N];
    for (std::size_t j = 0; j < N; ++j) {
        l[j] = LoadBE32(in + 8 * j);
        r[j] = LoadBE32(in + 8 * j + 4);
    }
    if constexpr (Encrypt)
        EncryptLanes<N>(p, s, l, r);
    else
        DecryptLanes<N>(p, s, l, r);
    for (std::size_t j = 0; j < N; ++j) {
        StoreBE32(out + 8 * j, l[j]);
        StoreBE32(out + 8 * j + 4, r[j]);
    }
}

// Four blocks at a time keeps every lane's two halves in registers on x86-64 and gives the
// load ports four independent chains to overlap.
constexpr std::size_t kLanes = 4;

// For example, n = 10 runs two four-lane groups (8 blocks) and then 2 single blocks.
template <bool Encrypt>
void RunBlocks(const std::uint32_t* p, const std::uint32_t (*s)[256], const std::uint8_t* in,
               std::uint8_t* out, std::size_t n) noexcept {
    for (; n >= kLanes; n -= kLanes, in += 8 * kLanes, out += 8 * kLanes)
        RunLanes<kLanes, Encrypt>(p, s, in, out);
    for (; n > 0; --n, in += 8, out += 8) RunLanes<1, Encrypt>(p, s, in, out);
}

#ifdef COFFERLANE_BF_BMI
// The rounds with BEXTR cutting out bytes 1 and 2 of x in one instruction each, in place of
// a shift and a zero-extension; the serial modes are bound by the rounds' chain.
struct BmiRounds {
    const std::uint32_t* p;
    const std::uint32_t (*s)[256];

    // The BEXTR control word packs the start bit in its low byte and the length in the next. So
    // 0x0810 takes 8 bits from bit 16, and 0x0808 takes 8 bits from bit 8, matching the portable
    // F.
    __attribute__((target("bmi"))) std::uint32_t F(std::uint32_t x) const noexcept {
        return ((s[0][x >> 24] + s[1][__builtin_ia32_bextr_u32(x, 0x0810)]) ^
                s[2][__builtin_ia32_bextr_u32(x, 0x0808)]) +
               s[3][x & 0xFF];
    }

    // This must stay identical to BlowfishCore::EncryptHalves apart from its F.
    __attribute__((target("bmi"))) void EncryptHalves(std::uint32_t& l,
                                                      std::uint32_t& r) const noexcept {
        l ^= p[0];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            r = (r ^ p[2 * k + 1]) ^ F(l);
            l = (l ^ p[2 * k + 2]) ^ F(r);
        }
        const std::uint32_t t = r ^ p[17];
        r = l;
        l = t;
    }
};

// flatten: the mode loop and the rounds are compiled into this one BMI function.
__attribute__((target("bmi"), flatten)) void ChainBmi(const std::uint32_t* p,
                                                      const std::uint32_t (*s)[256],
                                                      ModeOfOperation mode, std::uint8_t* iv,
                                                      std::uint8_t* data,
                                                      std::size_t blocks) noexcept {
    // BmiRounds is passed where EncryptChainVia otherwise passes the core itself.
    modes::SerialEncrypt(BmiRounds{p, s}, mode, iv, data, blocks);
}
#endif

}  // namespace

bool BlowfishCore::PathAvailable(Path path) noexcept {
#ifdef COFFERLANE_BF_BMI
    // The static runs the CPU check once, on the first call; the portable path is always
    // available.
    static const bool bmi = __builtin_cpu_supports("bmi");
    return path == Path::Portable || bmi;
#else
    return path == Path::Portable;
#endif
}

void BlowfishCore::EncryptChainVia(Path path, ModeOfOperation mode, std::uint8_t iv[8],
                                   std::uint8_t* data, std::size_t blocks) const noexcept {
#ifdef COFFERLANE_BF_BMI
    // A request for Bmi on a processor without it falls back to the portable loop rather than
    // failing.
    if (path == Path::Bmi && PathAvailable(Path::Bmi)) {
        ChainBmi(m_p, m_s, mode, iv, data, blocks);
        return;
    }
#endif
    modes::SerialEncrypt(*this, mode, iv, data, blocks);
}

void BlowfishCore::EncryptChain(ModeOfOperation mode, std::uint8_t iv[8], std::uint8_t* data,
                                std::size_t blocks) const noexcept {
    static const Path best = PathAvailable(Path::Bmi) ? Path::Bmi : Path::Portable;
    EncryptChainVia(best, mode, iv, data, blocks);
}

void BlowfishCore::Schedule(const std::uint8_t* key, std::size_t length) noexcept {
    // Starting again from the constants lets Schedule be called again on a core that already holds
    // a key.
    std::memcpy(m_p, kBlowfishInitP, sizeof m_p);
    std::memcpy(m_s, kBlowfishInitS, sizeof m_s);
    // Key bytes cycle to fill 18 words, 72 bytes in all. With length 5, bytes 0..4 repeat; length
    // must be at least 1 or k never wraps.
    std::size_t k = 0;
    for (int i = 0; i < 18; ++i) {
        std::uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            w = (w << 8) | key[k];
            if (++k == length) k = 0;
        }
        m_p[i] ^= w;
    }
    // Starting from l = r = 0, each encryption uses the tables as updated so far: 9 encryptions
    // refill P and 512 refill the S-boxes.
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptHalves(l, r);
        m_p[i] = l;
        m_p[i + 1] = r;
    }
    for (int b = 0; b < 4; ++b) {
        for (int j = 0; j < 256; j += 2) {
            EncryptHalves(l, r);
            m_s[b][j] = l;
            m_s[b][j + 1] = r;
        }
    }
    // l and r are the last outputs, i.e. S3[254..255]; nothing secret beyond the schedule.
}

// KeyedEngine's destructor calls this, so an engine's key schedule is zeroed when the engine is
// destroyed.
void BlowfishCore::Burn() noexcept {
    SecureZero(m_p, sizeof m_p);
    SecureZero(m_s, sizeof m_s);
}

void BlowfishCore::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t n) const noexcept {
    RunBlocks<true>(m_p, m_s, in, out, n);
}

void BlowfishCore::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t n) const noexcept {
    RunBlocks<false>(m_p, m_s, in, out, n);
}

}  // namespace cofferlane
