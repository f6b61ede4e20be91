// The component contract: result codes, chaining, padding, strings, files, Burn, key
// folding, and malformed input.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "TestFiles.h"
#include "VectorFile.h"
#include "cipher/BlowfishCore.h"
#include "cipher/CipherFileError.h"
#include "cipher/TBlowfish.h"
#include "cipher/TDES.h"

namespace cofferlane::test {
namespace {

// Longer than eight bytes on purpose: Des.KeysFoldAlike shows DES folding bytes 8..19 back onto
// 0..7, while Blowfish takes all 20 bytes because it is under the 72-byte limit tested below.
const std::string kKey = "0123456789abcdefghij";  // 20 bytes, like a bank key

// Gives each component's own mode enum the same four names, so one typed test can loop over modes.
// Only TBlowfish and TDES have a specialization, so any other type fails to compile.
template <class C>
struct Modes;
template <>
struct Modes<TBlowfish> {
    using M = TBlowfish::TCipherMode;
    static constexpr M ecb = M::ECB, cbc = M::CBC, cfb = M::CFB, ofb = M::OFB;
};
template <>
struct Modes<TDES> {
    using M = TDES::TCipherMode;
    static constexpr M ecb = M::ECB, cbc = M::CBC, cfb = M::CFB, ofb = M::OFB;
};

// Blowfish strings as raw bytes, like DES, so one test serves both.
template <class C>
void UseRawStrings(C& c) {
    // By default Blowfish encodes string output as text (22 characters for 16 cipher bytes, as
    // Blowfish.StringModesAndLengths shows). smNormal makes it return raw bytes like TDES, so the
    // byte-level expectations hold for both. Nothing changes for TDES.
    if constexpr (std::is_same_v<C, TBlowfish>) c.SetStringMode(TBlowfish::TStringMode::smNormal);
}

template <class C>
class ComponentTest : public ::testing::Test {};
using Components = ::testing::Types<TBlowfish, TDES>;
// Every TYPED_TEST below runs once with TBlowfish and once with TDES.
TYPED_TEST_SUITE(ComponentTest, Components);

// Result codes seen here: -1 means no key, -2 an empty key, -4 a chained mode with no IV, and 0
// success. The checks run in this order so that each failing condition is the only one present.
TYPED_TEST(ComponentTest, ResultCodesAndBurn) {
    using M = Modes<TypeParam>;
    ScratchDir dir;
    WriteFile(dir.File("in"), "data");
    TypeParam c;
    std::string out;
    // All six operations must give the same code. The file operations read the 4-byte "in" file,
    // and DecryptString gets one whole 8-byte block.
    auto allOps = [&](int want) {
        EXPECT_EQ(c.EncryptString("abc", out), want);
        EXPECT_EQ(c.DecryptString("abcdefgh", out), want);
        EXPECT_EQ(c.EncryptBuffer(8), want);
        EXPECT_EQ(c.DecryptBuffer(8), want);
        EXPECT_EQ(c.EncryptFile(dir.File("in"), dir.File("out")), want);
        EXPECT_EQ(c.DecryptFile(dir.File("in"), dir.File("out")), want);
    };
    c.SetCipherMode(M::cbc);
    allOps(-1);  // no key
    // A refusal must happen before the output file is opened.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out"))) << "a refused operation made a file";

    EXPECT_EQ(c.SetKey(kKey.data(), 0), -2);
    EXPECT_FALSE(c.KeySet());
    ASSERT_EQ(c.SetKey(kKey.data(), kKey.size()), 0);
    // An empty key is still refused after a valid one, and the earlier schedule stays in place.
    EXPECT_EQ(c.SetKey(kKey.data(), 0), -2);
    EXPECT_TRUE(c.KeySet()) << "an empty key must leave the key as it was";

    for (auto mode : {M::cbc, M::cfb, M::ofb}) {
        c.SetCipherMode(mode);
        // CBC, CFB and OFB each refuse with -4 until SetIV is called. ECB needs no IV, so the same
        // key gives 0 just after.
        allOps(-4);  // chained modes need SetIV
    }
    c.SetCipherMode(M::ecb);
    allOps(0);

    c.SetCipherMode(M::cbc);
    c.SetIV("iv text");
    allOps(0);
    // Burn clears the key, the IV flag and the chaining value but keeps the mode. After switching
    // to ECB, which needs no IV, -1 shows that the key itself is gone.
    c.Burn();
    EXPECT_FALSE(c.KeySet());
    EXPECT_FALSE(c.IVSet());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.ChainingValue()), 8),
              std::string(8, '\0'));
    EXPECT_EQ(c.CipherMode(), M::cbc) << "Burn keeps the mode";
    c.SetCipherMode(M::ecb);
    allOps(-1);
}

// SetIV starts from eight zero bytes and XORs text byte i into position i % 8. Empty text still
// counts as set. For the ten bytes here, 01^F0=F1 and 02^F0=F2, and bytes 3..8 are unchanged.
TYPED_TEST(ComponentTest, SetIvFoldsTextOntoEightBytes) {
    TypeParam c;
    UseRawStrings(c);
    c.SetIV("");
    EXPECT_TRUE(c.IVSet());
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char*>(c.ChainingValue()), 8)),
              "0000000000000000");
    c.SetIV(
        Hex("0102030405060708"
            "F0F0"));
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char*>(c.ChainingValue()), 8)),
              "F1F2030405060708");
}

// Encrypting a string advances the chaining value. Without a new SetIV, the next string continues
// the same chain, so c2 differs from s2 encrypted from a fresh IV.
TYPED_TEST(ComponentTest, OneSetIvContinuesOneChainAcrossStrings) {
    using M = Modes<TypeParam>;
    for (auto mode : {M::cbc, M::cfb, M::ofb}) {
        TypeParam c;
        UseRawStrings(c);
        c.SetCipherMode(mode);
        ASSERT_EQ(c.SetKey(kKey.data(), kKey.size()), 0);
        const std::string s1 = "first text", s2 = "second!";
        std::string c1, c2, fresh, joined;
        c.SetIV("chain");
        ASSERT_EQ(c.EncryptString(s1, c1), 0);
        ASSERT_EQ(c.EncryptString(s2, c2), 0);
        c.SetIV("chain");
        ASSERT_EQ(c.EncryptString(s2, fresh), 0);
        EXPECT_NE(c2, fresh);
        // The second string continues the first's chain: together they are the encryption
        // of the two padded texts as one stream.
        std::string padded1 = s1 + std::string(6, char(6)), padded2 = s2 + std::string(1, char(1));
        // Restart the chain, then encrypt both texts as one 24-byte buffer. s1 (10 bytes) gets six
        // bytes of 6 to reach 16, and s2 (7 bytes) gets one byte of 1 to reach 8.
        c.SetIV("chain");
        std::string both = padded1 + padded2;
        // EncryptBuffer works in place on the component's own work buffer and adds no padding.
        std::memcpy(c.Buffer(), both.data(), both.size());
        ASSERT_EQ(c.EncryptBuffer(both.size()), 0);
        EXPECT_EQ(ToHex(c1 + c2),
                  ToHex(std::string(reinterpret_cast<char*>(c.Buffer()), both.size())));
    }
}

// A last byte of 1..8 removes that many bytes without checking the ones before it: with 8, seven
// bytes of "89ABCDE" go too. Any other value (0, 9, 200, 255) removes exactly one byte.
TYPED_TEST(ComponentTest, DecryptStringDropsPaddingByTheLastByteOnly) {
    // Last decrypted byte -> bytes removed from a 16-byte plaintext.
    const struct {
        std::uint8_t last;
        std::size_t kept;
    } cases[] = {{1, 15}, {8, 8}, {0, 15}, {9, 15}, {200, 15}, {255, 15}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(int(tc.last));
        TypeParam c;
        UseRawStrings(c);
        c.SetCipherMode(Modes<TypeParam>::ecb);
        ASSERT_EQ(c.SetKey(kKey.data(), kKey.size()), 0);
        std::string plain = "0123456789ABCDE";
        plain.push_back(char(tc.last));
        std::memcpy(c.Buffer(), plain.data(), 16);
        // EncryptBuffer adds no padding, so after decryption the last byte is exactly tc.last.
        ASSERT_EQ(c.EncryptBuffer(16), 0);
        std::string out;
        ASSERT_EQ(c.DecryptString(std::string(reinterpret_cast<char*>(c.Buffer()), 16), out), 0);
        EXPECT_EQ(out, plain.substr(0, tc.kept));
    }
}

// The counts include one block, odd counts, and counts either side of 4 and 512 blocks, so any
// grouping of blocks leaves remainders of several sizes.
TYPED_TEST(ComponentTest, BulkEqualsBlockAtATime) {
    // The interleaved and batched paths against one block per call, on awkward counts.
    using M = Modes<TypeParam>;
    std::mt19937 rng(7);
    for (auto mode : {M::ecb, M::cbc, M::cfb, M::ofb}) {
        for (std::size_t blocks : {1, 3, 4, 5, 7, 9, 17, 511, 512, 513}) {
            SCOPED_TRACE(std::to_string(int(mode)) + "/" + std::to_string(blocks));
            TypeParam c;
            UseRawStrings(c);
            c.SetCipherMode(mode);
            ASSERT_EQ(c.SetKey(kKey.data(), kKey.size()), 0);
            std::string data(blocks * 8, '\0');
            for (auto& ch : data) ch = char(rng());
            // The decrypt pass treats the same random bytes as ciphertext. This works because
            // buffer operations neither add nor check padding.
            for (bool encrypt : {true, false}) {
                c.SetIV("bulk");
                std::memcpy(c.Buffer(), data.data(), data.size());
                ASSERT_EQ(encrypt ? c.EncryptBuffer(data.size()) : c.DecryptBuffer(data.size()), 0);
                const std::string bulk(reinterpret_cast<char*>(c.Buffer()), data.size());
                // The one-block calls rely on the chaining value carried between calls, so both
                // runs must start from the same SetIV.
                c.SetIV("bulk");
                std::string single;
                for (std::size_t i = 0; i < blocks; ++i) {
                    std::memcpy(c.Buffer(), data.data() + 8 * i, 8);
                    ASSERT_EQ(encrypt ? c.EncryptBuffer(8) : c.DecryptBuffer(8), 0);
                    single.append(reinterpret_cast<char*>(c.Buffer()), 8);
                }
                ASSERT_EQ(ToHex(bulk), ToHex(single));
            }
        }
    }
}

TYPED_TEST(ComponentTest, MalformedInputStaysInBounds) {
    using M = Modes<TypeParam>;
    TypeParam c;
    UseRawStrings(c);
    c.SetCipherMode(M::cbc);
    ASSERT_EQ(c.SetKey(kKey.data(), kKey.size()), 0);
    std::string whole;
    c.SetIV("x");
    // Sixteen bytes plus a full padding block of eight.
    ASSERT_EQ(c.EncryptString("sixteen bytes!!!", whole), 0);  // 24 bytes
    // Ciphertext with a partial trailing block: the trailing bytes are ignored.
    for (std::size_t cut : {1, 7, 9, 15, 17, 23}) {
        SCOPED_TRACE(cut);
        std::string out, ref;
        c.SetIV("x");
        // The reference decrypts the whole-block prefix, for example 16 bytes when cut is 17. For
        // cuts under 8 it decrypts an empty string.
        ASSERT_EQ(c.DecryptString(whole.substr(0, cut), out), 0);
        c.SetIV("x");
        ASSERT_EQ(c.DecryptString(whole.substr(0, cut / 8 * 8), ref), 0);
        EXPECT_EQ(out, ref);
        EXPECT_LE(out.size(), cut);
    }
    // Bad buffer counts: above the buffer refused, partial blocks left alone, zero a no-op.
    std::memset(c.Buffer(), 0xAB, TypeParam::kWorkBufferSize);
    // A count over the buffer size is refused with -5 before any byte changes.
    EXPECT_EQ(c.EncryptBuffer(TypeParam::kWorkBufferSize + 8), -5);
    EXPECT_EQ(c.Buffer()[0], 0xAB);
    EXPECT_EQ(c.EncryptBuffer(0), 0);
    EXPECT_EQ(c.Buffer()[0], 0xAB);
    // Thirteen bytes: only the first 8-byte block is processed, and bytes 8..12 keep their fill.
    EXPECT_EQ(c.EncryptBuffer(13), 0);
    EXPECT_NE(c.Buffer()[0], 0xAB);
    for (int i = 8; i < 13; ++i) EXPECT_EQ(c.Buffer()[i], 0xAB);
}

TYPED_TEST(ComponentTest, MalformedFilesStayInBounds) {
    using M = Modes<TypeParam>;
    ScratchDir dir;
    TypeParam c;
    UseRawStrings(c);
    c.SetCipherMode(M::ecb);
    ASSERT_EQ(c.SetKey(kKey.data(), kKey.size()), 0);
    const std::string in = dir.File("in"), out = dir.File("out");

    // An empty ciphertext file gives an empty output file and code 0.
    WriteFile(in, "");
    ASSERT_EQ(c.DecryptFile(in, out), 0);
    EXPECT_EQ(ReadFile(out), "") << "empty ciphertext";

    // 4096 plaintext bytes then a block whose last byte is 200: more than the final chunk.
    std::string plain(4096 + 8, 'p');
    // DecryptString would drop one byte for this value. The file path instead drops the whole
    // 8-byte final chunk, because 200 exceeds the chunk's size.
    plain.back() = char(200);
    std::memcpy(c.Buffer(), plain.data(), plain.size());
    ASSERT_EQ(c.EncryptBuffer(plain.size()), 0);
    const std::string cipher(reinterpret_cast<char*>(c.Buffer()), plain.size());
    WriteFile(in, cipher);
    ASSERT_EQ(c.DecryptFile(in, out), 0);
    EXPECT_EQ(ReadFile(out), plain.substr(0, 4096)) << "the final chunk is dropped whole";

    // A trailing partial block is ignored; the padding rule applies to the whole blocks.
    WriteFile(dir.File("p"), "hello");
    // "hello" becomes one 8-byte block. The three appended bytes make a partial block that
    // decryption skips.
    ASSERT_EQ(c.EncryptFile(dir.File("p"), in), 0);
    WriteFile(in, ReadFile(in) + "xyz");
    ASSERT_EQ(c.DecryptFile(in, out), 0);
    EXPECT_EQ(ReadFile(out), "hello");
}

TYPED_TEST(ComponentTest, FileErrors) {
    ScratchDir dir;
    TypeParam c;
    UseRawStrings(c);
    c.SetCipherMode(Modes<TypeParam>::ecb);
    ASSERT_EQ(c.SetKey(kKey.data(), kKey.size()), 0);
    WriteFile(dir.File("in"), std::string(5000, 'x'));
    // try/catch rather than EXPECT_THROW, so the errno and the offending path can be checked. A
    // missing input throws; it is not reported as a return code.
    try {
        (void)c.EncryptFile(dir.File("missing"), dir.File("out"));
        FAIL() << "no error for a missing input";
    } catch (const CipherFileError& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(e.Path(), dir.File("missing"));
    }
    // An output path in a missing directory also throws.
    EXPECT_THROW((void)c.DecryptFile(dir.File("in"), dir.File("no/such/dir")), CipherFileError);
    // A full device takes nothing: a short write is reported as -5.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(c.EncryptFile(dir.File("in"), "/dev/full"), -5);
    }
}

TEST(Blowfish, StringModesAndLengths) {
    // For Blowfish, an empty string encrypts to empty output. "12345678" pads to 16 bytes, which
    // the default encoding turns into 22 characters.
    TBlowfish bf;  // smEncode by default
    EXPECT_EQ(bf.StringMode(), TBlowfish::TStringMode::smEncode);
    EXPECT_EQ(bf.CipherMode(), TBlowfish::TCipherMode::ECB);
    ASSERT_EQ(bf.SetKey(kKey.data(), kKey.size()), 0);
    std::string out;
    ASSERT_EQ(bf.EncryptString("", out), 0);
    EXPECT_EQ(out, "");
    ASSERT_EQ(bf.EncryptString("12345678", out), 0);
    EXPECT_EQ(out.size(), 22u);
    std::string back;
    ASSERT_EQ(bf.DecryptString(out, back), 0);
    EXPECT_EQ(back, "12345678");
    ASSERT_EQ(bf.DecryptString("", back), 0);
    EXPECT_EQ(back, "");
    // A lone character or one outside the alphabet decodes without error.
    EXPECT_EQ(bf.DecryptString("Z", back), 0);
    EXPECT_EQ(back, "");
    EXPECT_EQ(bf.DecryptString("*&^%$#@!~?|", back), 0);
}

// Only the first 72 key bytes count, and shorter keys behave as if repeated to 72. So "k" matches
// 72 'k's, and k20 matches k20+k20. "kk!" repeated is not all 'k', so it differs.
TEST(Blowfish, KeysThatAgreeInTheirFirst72BytesScheduleAlike) {
    auto encrypt = [](const std::string& key) {
        TBlowfish bf;
        bf.SetStringMode(TBlowfish::TStringMode::smNormal);
        EXPECT_EQ(bf.SetKey(key.data(), key.size()), 0);
        std::string out;
        EXPECT_EQ(bf.EncryptString("block!!!", out), 0);
        return out;
    };
    std::string k20 = kKey, repeated;
    while (repeated.size() < 100) repeated += k20;
    EXPECT_EQ(encrypt(k20), encrypt(k20 + k20));
    EXPECT_EQ(encrypt(k20), encrypt(repeated.substr(0, 72)));
    EXPECT_EQ(encrypt(repeated.substr(0, 72) + "tail"), encrypt(repeated.substr(0, 72) + "other"));
    EXPECT_EQ(encrypt("k"), encrypt(std::string(72, 'k')));
    EXPECT_NE(encrypt("k"), encrypt("kk!"));
}

TEST(Blowfish, SerialPathsAgree) {
    // The BMI rounds (used where the processor has them) against the portable rounds.
    BlowfishCore core;
    const std::uint8_t key[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    core.Schedule(key, sizeof key);
    std::mt19937 rng(5);
    std::string data(8 * 37, '\0');
    for (auto& ch : data) ch = char(rng());
    for (auto mode :
         {ModeOfOperation::CBC, ModeOfOperation::CFB, ModeOfOperation::OFB, ModeOfOperation::ECB}) {
        std::string a = data, b = data;
        // Each call updates its own IV array in place, so the final chaining values can be
        // compared as well.
        std::uint8_t ivA[8] = {9, 8, 7, 6, 5, 4, 3, 2}, ivB[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        core.EncryptChainVia(BlowfishCore::Path::Portable, mode, ivA,
                             reinterpret_cast<std::uint8_t*>(a.data()), 37);
        core.EncryptChainVia(BlowfishCore::Path::Bmi, mode, ivB,
                             reinterpret_cast<std::uint8_t*>(b.data()), 37);
        EXPECT_EQ(ToHex(a), ToHex(b)) << int(mode);
        EXPECT_EQ(std::memcmp(ivA, ivB, 8), 0) << int(mode);
        EXPECT_NE(a, data);
    }
    // Wipes the key schedule.
    core.Burn();
}

// Flipping the low bit of any of the eight bytes leaves the output unchanged, so DES ignores those
// bits.
TEST(Des, KeysFoldAlike) {
    auto encrypt = [](const std::string& key) {
        TDES des;
        des.SetCipherMode(TDES::TCipherMode::ECB);
        EXPECT_EQ(des.SetKey(key.data(), key.size()), 0);
        std::string out;
        EXPECT_EQ(des.EncryptString(std::string(8, '\0'), out), 0);
        return ToHex(out.substr(0, 8));
    };
    const std::string base = Hex("0123456789ABCDEF");
    for (int i = 0; i < 8; ++i) {
        std::string k = base;
        k[i] = char(k[i] ^ 1);  // the parity bit of byte i
        EXPECT_EQ(encrypt(k), encrypt(base)) << "byte " << i;
    }
    // Equal halves cancel to the all-zero key.
    EXPECT_EQ(encrypt(base + base), "8CA64DE9C1B123A7");
    // The bank key folds bytes 8..19 onto bytes 0..7.
    std::string k8(8, '\0');
    // The same XOR fold as SetIV: key byte i goes into position i % 8.
    for (std::size_t i = 0; i < kKey.size(); ++i) k8[i % 8] = char(k8[i % 8] ^ kKey[i]);
    EXPECT_EQ(encrypt(kKey), encrypt(k8));
}

TEST(Des, EmptyStrings) {
    TDES des;
    // TDES defaults to CBC, while TBlowfish defaults to ECB.
    EXPECT_EQ(des.CipherMode(), TDES::TCipherMode::CBC);
    ASSERT_EQ(des.SetKey(kKey.data(), kKey.size()), 0);
    des.SetIV("");
    std::string out, back;
    ASSERT_EQ(des.EncryptString("", out), 0);
    // Unlike Blowfish, DES encrypts an empty string to one full padding block.
    EXPECT_EQ(out.size(), 8u);
    // The encryption advanced the chain, so decryption must restart it.
    des.SetIV("");
    ASSERT_EQ(des.DecryptString(out, back), 0);
    EXPECT_EQ(back, "");
    // Empty ciphertext decrypts to empty text with code 0.
    ASSERT_EQ(des.DecryptString("", back), 0);
    EXPECT_EQ(back, "");
}

}  // namespace
}  // namespace cofferlane::test
