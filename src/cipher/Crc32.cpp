#include "Crc32.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define COFFERLANE_CRC_CLMUL 1
// The 512-bit helpers are internal and always inlined; the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#if !defined(__clang__)
// GCC 12 flags its own _mm512_undefined_* placeholders inside the intrinsic headers.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace cofferlane {

namespace {

// Slicing by 8: table k advances a byte through k further zero bytes, so eight bytes are
// folded with eight independent look-ups.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSlices() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    t[0] = kCrcTable;
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ kCrcTable[t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto kSlices = MakeSlices();

// Slicing by 8 over one stream: eight independent look-ups per 8 bytes.
inline std::uint32_t Slice8(std::uint32_t crc, const std::uint8_t* p) noexcept {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;  // little-endian: the first byte is the low byte
    return kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
           kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
           kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
}

std::uint32_t Sliced(std::uint32_t crc, const std::uint8_t* p, std::size_t n) noexcept {
    for (; n >= 8; n -= 8, p += 8) crc = Slice8(crc, p);
    while (n-- > 0) crc = UpdateCrc(*p++, crc);
    return crc;
}

// Arithmetic on CRC registers as polynomials modulo P, bit-reflected (bit 31 is x^0).
// MulModP(a, b) = a * b mod P.
constexpr std::uint32_t MulModP(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;  // b *= x
    }
    return product;
}

// kPow2[k] = x^(2^k) mod P.
constexpr std::array<std::uint32_t, 64> MakePow2() {
    std::array<std::uint32_t, 64> t{};
    t[0] = 1u << 30;  // x^1
    for (int k = 1; k < 64; ++k) t[k] = MulModP(t[k - 1], t[k - 1]);
    return t;
}

constexpr auto kPow2 = MakePow2();

// x^(8 * bytes) mod P: what feeding that many zero bytes multiplies a register by.
std::uint32_t ZeroBytesOperator(std::size_t bytes) noexcept {
    std::uint32_t r = 1u << 31;  // x^0
    std::uint64_t bits = std::uint64_t(bytes) * 8;
    for (int k = 0; bits != 0 && k < 64; ++k, bits >>= 1)
        if (bits & 1) r = MulModP(kPow2[k], r);
    return r;
}

// Large inputs are cut into kStreams equal segments whose CRCs are computed side by side
// (independent look-up chains overlap in the load units), then joined: the register after
// A followed by B is that after A advanced over |B| zero bytes, XOR B's register from zero.
constexpr std::size_t kStreams = 4;
constexpr std::size_t kStreamThreshold = 1024;

std::uint32_t Braided(std::uint32_t crc, const std::uint8_t* p, std::size_t n) noexcept {
    if (n < kStreamThreshold) return Sliced(crc, p, n);
    const std::size_t seg = n / kStreams / 8 * 8;
    std::uint32_t c[kStreams] = {crc};
    for (std::size_t off = 0; off < seg; off += 8)
        for (std::size_t s = 0; s < kStreams; ++s) c[s] = Slice8(c[s], p + s * seg + off);
    const std::uint32_t shift = ZeroBytesOperator(seg);
    std::uint32_t joined = c[0];
    for (std::size_t s = 1; s < kStreams; ++s) joined = MulModP(shift, joined) ^ c[s];
    return Sliced(joined, p + kStreams * seg, n - kStreams * seg);
}

#ifdef COFFERLANE_CRC_CLMUL
// Folding with carry-less multiplication: four 128-bit accumulators each advance 512 bits
// per step (a 128-bit value v moves forward by D bits as lo(v)*(x^(D+32) mod P) xor
// hi(v)*(x^(D-32) mod P), in the bit-reflected domain); at the end the accumulators are
// folded into one, whose 16 bytes stand for everything read so far and go through the table
// together with the tail.
constexpr long long kFold512Lo = 0x154442BD4;  // x^(4*128+32) mod P, reflected, << 1
constexpr long long kFold512Hi = 0x1C6E41596;  // x^(4*128-32) mod P
constexpr long long kFold128Lo = 0x1751997D0;  // x^(128+32) mod P
constexpr long long kFold128Hi = 0x0CCAA009E;  // x^(128-32) mod P

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i v, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x00), _mm_clmulepi64_si128(v, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t Folded(std::uint32_t crc,
                                                              const std::uint8_t* p,
                                                              std::size_t n) noexcept {
    auto load = [](const std::uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = _mm_set_epi64x(kFold512Hi, kFold512Lo);
    for (; n >= 64; n -= 64, p += 64) {
        x0 = Fold(x0, k512, load(p));
        x1 = Fold(x1, k512, load(p + 16));
        x2 = Fold(x2, k512, load(p + 32));
        x3 = Fold(x3, k512, load(p + 48));
    }
    const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
    x1 = Fold(x0, k128, x1);
    x2 = Fold(x1, k128, x2);
    x3 = Fold(x2, k128, x3);
    for (; n >= 16; n -= 16, p += 16) x3 = Fold(x3, k128, load(p));
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
    return Sliced(Sliced(0, rest, 16), p, n);
}

// The same folding four 128-bit lanes per 512-bit register: four registers advance 2048 bits
// per step, then fold into one register, whose four lanes fold into one 128-bit value.
constexpr long long kFold2048Lo = 0x11542778A;  // x^(16*128+32) mod P
constexpr long long kFold2048Hi = 0x1322D1430;  // x^(16*128-32) mod P

#define CRC_AVX512 __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

CRC_AVX512 inline __m512i Fold512(__m512i v, __m512i k, __m512i next) {
    // 0x96: three-way XOR
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(v, k, 0x00),
                                     _mm512_clmulepi64_epi128(v, k, 0x11), next, 0x96);
}

CRC_AVX512 inline __m512i Load512(const std::uint8_t* q) {
    return _mm512_loadu_si512(q);
}

CRC_AVX512 std::uint32_t Folded512(std::uint32_t crc, const std::uint8_t* p,
                                   std::size_t n) noexcept {
    __m512i x0 = _mm512_xor_si512(Load512(p), _mm512_castsi128_si512(_mm_cvtsi32_si128(int(crc))));
    __m512i x1 = Load512(p + 64), x2 = Load512(p + 128), x3 = Load512(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(kFold2048Hi, kFold2048Lo));
    for (; n >= 256; n -= 256, p += 256) {
        x0 = Fold512(x0, k2048, Load512(p));
        x1 = Fold512(x1, k2048, Load512(p + 64));
        x2 = Fold512(x2, k2048, Load512(p + 128));
        x3 = Fold512(x3, k2048, Load512(p + 192));
    }
    const __m512i k512 = _mm512_broadcast_i32x4(_mm_set_epi64x(kFold512Hi, kFold512Lo));
    x1 = Fold512(x0, k512, x1);
    x2 = Fold512(x1, k512, x2);
    x3 = Fold512(x2, k512, x3);
    const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
    __m128i y = _mm512_castsi512_si128(x3);
    y = Fold(y, k128, _mm512_extracti32x4_epi32(x3, 1));
    y = Fold(y, k128, _mm512_extracti32x4_epi32(x3, 2));
    y = Fold(y, k128, _mm512_extracti32x4_epi32(x3, 3));
    for (; n >= 16; n -= 16, p += 16)
        y = Fold(y, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), y);
    return Sliced(Sliced(0, rest, 16), p, n);
}
#endif

}  // namespace

std::uint32_t Crc32UpdatePortable(std::uint32_t running, const void* data, std::size_t n) noexcept {
    return Braided(running, static_cast<const std::uint8_t*>(data), n);
}

bool Crc32PathAvailable(CrcPath path) noexcept {
#ifdef COFFERLANE_CRC_CLMUL
    static const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    static const bool clmul512 = clmul && __builtin_cpu_supports("avx512f") &&
                                 __builtin_cpu_supports("avx512vl") &&
                                 __builtin_cpu_supports("vpclmulqdq");
    switch (path) {
        case CrcPath::Portable:
            return true;
        case CrcPath::Clmul128:
            return clmul;
        case CrcPath::Clmul512:
            return clmul512;
    }
    return false;
#else
    return path == CrcPath::Portable;
#endif
}

std::uint32_t Crc32UpdateVia(CrcPath path, std::uint32_t running, const void* data,
                             std::size_t n) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
#ifdef COFFERLANE_CRC_CLMUL
    if (path == CrcPath::Clmul512 && n >= 256 && Crc32PathAvailable(CrcPath::Clmul512))
        return Folded512(running, p, n);
    if (path != CrcPath::Portable && n >= 64 && Crc32PathAvailable(CrcPath::Clmul128))
        return Folded(running, p, n);
#endif
    return Braided(running, p, n);
}

std::uint32_t Crc32Update(std::uint32_t running, const void* data, std::size_t n) noexcept {
    static const CrcPath best = Crc32PathAvailable(CrcPath::Clmul512)   ? CrcPath::Clmul512
                                : Crc32PathAvailable(CrcPath::Clmul128) ? CrcPath::Clmul128
                                                                        : CrcPath::Portable;
    return Crc32UpdateVia(best, running, data, n);
}

std::uint32_t BufferCrc(const void* buffer, std::size_t count) noexcept {
    if (count == 0) return 0;
    return FinishCrc(Crc32Update(kCrcInit, buffer, count));
}

}  // namespace cofferlane
