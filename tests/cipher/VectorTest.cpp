// Published known-answer vectors, read from tests/data/vectors. Every vector is checked
// twice: against our code, and against OpenSSL (or zlib) so a mistyped vector cannot pass.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "OpenSslReference.h"
#include "VectorFile.h"
#include "cipher/Crc32.h"
#include "cipher/TBlowfish.h"
#include "cipher/TDES.h"
#include "cipher/TSHA.h"
#include "cipher/TextEncoding.h"

namespace cofferlane::test {
namespace {

// The In field is decoded from hex; with Repeat it is concatenated that many times, so In=61 with
// Repeat=3 gives "aaa".
std::string Message(const VectorRecord& r) {
    std::string s = "vector at line " + std::to_string(r.line);
    if (r.Has("Repeat")) {
        std::string m;
        const std::string unit = Hex(r.Get("In"));
        for (long i = 0, n = std::stol(r.Get("Repeat")); i < n; ++i) m += unit;
        return m;
    }
    return Hex(r.Get("In"));
}

std::string Where(const std::string& file, const VectorRecord& r) {
    return file + ":" + std::to_string(r.line);
}

// ECB through the component: SetKey, EncryptString (raw output), first block; then the
// inverse through DecryptString of that block followed by the padding block.
template <class Component>
void CheckBlockVectors(Component& c, CipherFamily family, const std::string& file) {
    const auto records = ReadVectorFile(file);
    ASSERT_FALSE(records.empty());
    for (const auto& r : records) {
        SCOPED_TRACE(Where(file, r));
        const std::string key = Hex(r.Get("Key")), in = Hex(r.Get("In")), out = Hex(r.Get("Out"));
        // Only single 8-byte blocks are accepted, because the checks below read exactly one block
        // of output.
        ASSERT_EQ(in.size(), 8u);
        // The vector itself, against the reference.
        EXPECT_EQ(ToHex(OsslCrypt(family, ModeOfOperation::ECB, true, key, "", in)), ToHex(out))
            << "the vector disagrees with OpenSSL: mistyped?";

        // The component methods report success as 0.
        ASSERT_EQ(c.SetKey(key.data(), key.size()), 0);
        std::string cipher;
        ASSERT_EQ(c.EncryptString(in, cipher), 0);
        // A full 8-byte input comes back as 16 bytes, so only the first block is the vector's
        // answer. Decrypting all 16 must drop the padding block and return the 8 input bytes.
        ASSERT_EQ(cipher.size(), 16u);
        EXPECT_EQ(ToHex(cipher.substr(0, 8)), ToHex(out));
        std::string plain;
        ASSERT_EQ(c.DecryptString(cipher, plain), 0);
        EXPECT_EQ(ToHex(plain), ToHex(in));
    }
}

TEST(KnownAnswer, BlowfishEcb) {
    for (const char* file : {"blowfish.vec", "blowfish-key-length.vec"}) {
        // A fresh component per file, so nothing set for one file carries into the next.
        TBlowfish bf;
        bf.SetCipherMode(TBlowfish::TCipherMode::ECB);
        bf.SetStringMode(TBlowfish::TStringMode::smNormal);
        CheckBlockVectors(bf, CipherFamily::Blowfish, file);
    }
}

// Parameterised fixture: each DES table file runs as its own test instance.
class DesKnownAnswer : public ::testing::TestWithParam<const char*> {};

TEST_P(DesKnownAnswer, Ecb) {
    TDES des;
    des.SetCipherMode(TDES::TCipherMode::ECB);
    CheckBlockVectors(des, CipherFamily::DES, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Tables, DesKnownAnswer,
                         ::testing::Values("des-variable-plaintext.vec", "des-variable-key.vec",
                                           "des-permutation.vec", "des-substitution.vec"));

TEST(KnownAnswer, Sha1) {
    for (const auto& r : ReadVectorFile("sha1.vec")) {
        SCOPED_TRACE(Where("sha1.vec", r));
        // want stays as text and is compared with ToHex output, so the file must hold uppercase
        // hex.
        const std::string msg = Message(r), want = r.Get("Out");
        EXPECT_EQ(ToHex(OsslSha1(msg)), want) << "the vector disagrees with OpenSSL";
        TSHA sha;
        sha.Init();
        sha.UpdateString(msg);
        std::uint8_t digest[20];
        sha.Final(digest);
        EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(digest), 20)), want);
        EXPECT_TRUE(sha.Computed());
    }
}

TEST(KnownAnswer, Crc32) {
    for (const auto& r : ReadVectorFile("crc32.vec")) {
        SCOPED_TRACE(Where("crc32.vec", r));
        const std::string msg = Message(r);
        // Out holds the CRC as a hexadecimal number, not as bytes.
        const auto want = std::uint32_t(std::stoul(r.Get("Out"), nullptr, 16));
        const auto* p = reinterpret_cast<const std::uint8_t*>(msg.data());
        // zlib's crc32 started from 0 gives the finished CRC directly.
        EXPECT_EQ(std::uint32_t(crc32(0, p, uInt(msg.size()))), want)
            << "the vector disagrees with zlib";
        // The running value starts at kCrcInit and only becomes the CRC after FinishCrc. The
        // byte-at-a-time, bulk, portable and one-shot routines must all agree.
        std::uint32_t running = kCrcInit;
        for (std::uint8_t b : msg) running = UpdateCrc(b, running);
        EXPECT_EQ(FinishCrc(running), want);
        EXPECT_EQ(FinishCrc(Crc32Update(kCrcInit, p, msg.size())), want);
        EXPECT_EQ(FinishCrc(Crc32UpdatePortable(kCrcInit, p, msg.size())), want);
        EXPECT_EQ(BufferCrc(p, msg.size()), want);
    }
}

TEST(KnownAnswer, TextEncoding) {
    static const std::string base64 =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (const auto& r : ReadVectorFile("text64.vec")) {
        SCOPED_TRACE(Where("text64.vec", r));
        const std::string in = Hex(r.Get("In")), want = r.Get("Out");
        // Standard Base64 with each character mapped to ours by its 6-bit value.
        std::string mapped = OsslBase64(in);
        // Each standard character is replaced by the character at the same 6-bit index in
        // kText64Alphabet; 'B', index 1, becomes kText64Alphabet[1]. The '=' padding is already
        // gone, so every character is found.
        for (char& ch : mapped) ch = kText64Alphabet[base64.find(ch)];
        EXPECT_EQ(mapped, want) << "the vector disagrees with OpenSSL's Base64";
        EXPECT_EQ(EncodeText64(in), want);
        // Both sides are compared as hex so that failures print readable bytes.
        EXPECT_EQ(ToHex(DecodeText64(want)), ToHex(in));
    }
}

}  // namespace
}  // namespace cofferlane::test
