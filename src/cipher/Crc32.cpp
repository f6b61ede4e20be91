#include "Crc32.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define COFFERLANE_CRC_CLMUL 1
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

std::uint32_t Sliced(std::uint32_t crc, const std::uint8_t* p, std::size_t n) noexcept {
    while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
        crc = UpdateCrc(*p++, crc);
        --n;
    }
    for (; n >= 8; n -= 8, p += 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;  // little-endian: the first byte is the low byte
        crc = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
              kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
              kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
    }
    while (n-- > 0) crc = UpdateCrc(*p++, crc);
    return crc;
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
#endif

}  // namespace

std::uint32_t Crc32UpdatePortable(std::uint32_t running, const void* data, std::size_t n) noexcept {
    return Sliced(running, static_cast<const std::uint8_t*>(data), n);
}

bool Crc32HasClmul() noexcept {
#ifdef COFFERLANE_CRC_CLMUL
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
#else
    return false;
#endif
}

std::uint32_t Crc32Update(std::uint32_t running, const void* data, std::size_t n) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
#ifdef COFFERLANE_CRC_CLMUL
    if (n >= 64 && Crc32HasClmul()) return Folded(running, p, n);
#endif
    return Sliced(running, p, n);
}

std::uint32_t BufferCrc(const void* buffer, std::size_t count) noexcept {
    if (count == 0) return 0;
    return FinishCrc(Crc32Update(kCrcInit, buffer, count));
}

}  // namespace cofferlane
