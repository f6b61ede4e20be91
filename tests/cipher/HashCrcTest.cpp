// SHA-1 and CRC-32 beyond the published vectors: padding boundaries, incremental use, and
// the three CRC paths (byte steps, sliced tables, carry-less folding) against zlib.

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "OpenSslReference.h"
#include "VectorFile.h"
#include "cipher/Crc32.h"
#include "cipher/TSHA.h"

namespace cofferlane::test {
namespace {

std::string Digest(TSHA& sha) {
    std::uint8_t d[20];
    sha.Final(d);
    return std::string(reinterpret_cast<char*>(d), 20);
}

TEST(Sha1, PaddingBoundariesAndIncrementalUse) {
    // 55 bytes fit the padding into one block, 56 need a second; 63/64/65 straddle a block.
    for (std::size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
        SCOPED_TRACE(n);
        std::string msg(n, '\0');
        for (std::size_t i = 0; i < n; ++i) msg[i] = char('A' + i % 26);
        TSHA whole;
        whole.Init();
        whole.UpdateString(msg);
        TSHA bytes;
        bytes.Init();
        for (char c : msg) bytes.UpdateByte(std::uint8_t(c));
        const std::string d = Digest(whole);
        EXPECT_EQ(ToHex(d), ToHex(OsslSha1(msg)));
        EXPECT_EQ(ToHex(Digest(bytes)), ToHex(d));
        EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char*>(whole.Digest()), 20)), ToHex(d));
    }
}

TEST(Sha1, InitStartsOverAndBurnClears) {
    TSHA sha;
    sha.Init();
    sha.UpdateString("password");
    const std::string first = Digest(sha);
    sha.Init();
    EXPECT_FALSE(sha.Computed());
    sha.UpdateString("password");
    EXPECT_EQ(Digest(sha), first);
    sha.Burn();
    EXPECT_FALSE(sha.Computed());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sha.Digest()), 20), std::string(20, '\0'));
}

TEST(Crc32, AllPathsAgreeWithZlibOnManyLengthsAndAlignments) {
    std::mt19937 rng(11);
    std::string data(70000, '\0');
    for (auto& c : data) c = char(rng());
    const auto* base = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t offset : {0, 1, 3, 8, 13}) {
        for (std::size_t n : {0,   1,   15,  16,  17,   63,   64,   65,   127,  128,   200,
                              255, 256, 257, 511, 1023, 1024, 1025, 1031, 4096, 32000, 65537}) {
            SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(n));
            const auto* p = base + offset;
            const auto want = std::uint32_t(crc32(0, p, uInt(n)));
            EXPECT_EQ(FinishCrc(Crc32Update(kCrcInit, p, n)), want);
            EXPECT_EQ(FinishCrc(Crc32UpdatePortable(kCrcInit, p, n)), want);
            for (CrcPath path : {CrcPath::Portable, CrcPath::Clmul128, CrcPath::Clmul512}) {
                // Unavailable paths fall back, so this passes trivially on older processors.
                EXPECT_EQ(FinishCrc(Crc32UpdateVia(path, kCrcInit, p, n)), want) << int(path);
            }
            EXPECT_EQ(BufferCrc(p, n), want);
            // A non-initial running value carried in from an earlier chunk.
            const std::uint32_t head = Crc32UpdatePortable(kCrcInit, base, 5);
            EXPECT_EQ(FinishCrc(Crc32Update(head, p, n)),
                      std::uint32_t(crc32(crc32(0, base, 5), p, uInt(n))));
        }
    }
    // Chunked the way the engine moves data: 32000-byte chunks and a remainder, mixing the
    // bulk call with byte steps.
    std::uint32_t running = kCrcInit;
    std::size_t pos = 0;
    for (; pos + 32000 <= data.size(); pos += 32000)
        running = Crc32Update(running, base + pos, 32000);
    for (; pos < data.size(); ++pos) running = UpdateCrc(base[pos], running);
    EXPECT_EQ(FinishCrc(running), std::uint32_t(crc32(0, base, uInt(data.size()))));
}

}  // namespace
}  // namespace cofferlane::test
