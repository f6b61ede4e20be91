// Our ciphers against OpenSSL in every mode, both directions, on random keys and data of
// many lengths, through EncryptString and through EncryptFile/DecryptFile; and the bulk
// sealing streams against the component's file encryption.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "OpenSslReference.h"
#include "TestFiles.h"
#include "VectorFile.h"
#include "cipher/DesCore.h"
#include "cipher/SealContext.h"
#include "cipher/Sealing.h"
#include "cipher/TBlowfish.h"
#include "cipher/TDES.h"

namespace cofferlane::test {
namespace {

// Lengths sit around the 8-byte block and around the 4096-byte file chunk (4088..4104) and its
// double, so padding lands in every position relative to the chunks.
const std::vector<std::size_t> kLengths = {0,    1,    7,    8,    9,    15,   16,   17,   63,
                                           64,   65,   255,  256,  511,  512,  1000, 4088, 4095,
                                           4096, 4097, 4104, 8191, 8192, 8193, 10000};

// One rng draw per byte, so each seed yields the same keys, IVs and data on every run.
std::string RandomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng() & 0xFF);
    return s;
}

// Always adds 1..8 bytes, each equal to the count. For example, 5 bytes gain three bytes of 3, and
// 16 bytes gain eight bytes of 8.
std::string Padded(std::string s) {
    const std::size_t pad = 8 - s.size() % 8;
    s.append(pad, char(pad));
    return s;
}

// Links the reference's mode to the matching value of each component's own enum.
struct ModeCase {
    ModeOfOperation mode;
    TBlowfish::TCipherMode bf;
    TDES::TCipherMode des;
    const char* name;
};

const ModeCase kModes[] = {
    {ModeOfOperation::ECB, TBlowfish::TCipherMode::ECB, TDES::TCipherMode::ECB, "ECB"},
    {ModeOfOperation::CBC, TBlowfish::TCipherMode::CBC, TDES::TCipherMode::CBC, "CBC"},
    {ModeOfOperation::CFB, TBlowfish::TCipherMode::CFB, TDES::TCipherMode::CFB, "CFB"},
    {ModeOfOperation::OFB, TBlowfish::TCipherMode::OFB, TDES::TCipherMode::OFB, "OFB"},
};

// The reference key and IV for what SetKey/SetIV make of the given bytes.
std::string RefKey(CipherFamily f, const std::string& key) {
    // Blowfish keys go to OpenSSL unchanged. DES keys are reduced to eight bytes by the same
    // DesCore::FoldKey that SetKey uses.
    if (f == CipherFamily::Blowfish) return key;
    std::string k8(8, '\0');
    DesCore::FoldKey(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                     reinterpret_cast<std::uint8_t*>(k8.data()));
    return k8;
}

// Repeats SetIV's XOR fold, so the reference gets the IV the component actually uses.
std::string RefIv(const std::string& ivText) {
    std::string iv(8, '\0');
    for (std::size_t i = 0; i < ivText.size(); ++i) iv[i % 8] = char(iv[i % 8] ^ ivText[i]);
    return iv;
}

template <class Component>
void CrossCheck(Component& c, CipherFamily family, std::uint32_t seed) {
    std::mt19937 rng(seed);
    ScratchDir dir;
    for (const auto& m : kModes) {
        if constexpr (std::is_same_v<Component, TBlowfish>)
            c.SetCipherMode(m.bf);
        else
            c.SetCipherMode(m.des);
        for (std::size_t len : kLengths) {
            SCOPED_TRACE(std::string(m.name) + " length " + std::to_string(len));
            // Blowfish keys of 1..56 bytes (OpenSSL's limit), DES keys of 1..24 (folded).
            const std::size_t keyLen = 1 + rng() % (family == CipherFamily::Blowfish ? 56 : 24);
            const std::string key = RandomBytes(rng, keyLen);
            // IV text of 0..20 bytes covers the empty IV and texts that wrap past eight bytes.
            const std::string ivText = RandomBytes(rng, rng() % 21);
            const std::string plain = RandomBytes(rng, len);
            const std::string refKey = RefKey(family, key), refIv = RefIv(ivText);
            // Only Blowfish turns empty text into empty output. DES still emits a padding block,
            // which the reference must match.
            const bool emptyGivesEmpty = family == CipherFamily::Blowfish && len == 0;
            const std::string expected =
                emptyGivesEmpty ? ""
                                : OsslCrypt(family, m.mode, true, refKey, refIv, Padded(plain));

            ASSERT_EQ(c.SetKey(key.data(), key.size()), 0);
            // Every operation advances the chain, so SetIV comes before each one.
            c.SetIV(ivText);
            std::string cipher;
            ASSERT_EQ(c.EncryptString(plain, cipher), 0);
            ASSERT_EQ(ToHex(cipher), ToHex(expected));

            // The other direction: our decryption of OpenSSL's ciphertext, and OpenSSL's
            // decryption of ours.
            c.SetIV(ivText);
            std::string back;
            ASSERT_EQ(c.DecryptString(expected, back), 0);
            ASSERT_EQ(ToHex(back), ToHex(plain));
            // An empty ciphertext has nothing for OpenSSL to decrypt.
            if (!emptyGivesEmpty) {
                ASSERT_EQ(ToHex(OsslCrypt(family, m.mode, false, refKey, refIv, cipher)),
                          ToHex(Padded(plain)));
            }

            // Files: the same chain in 4096-byte chunks, padding on the final chunk only.
            const std::string in = dir.File("in"), enc = dir.File("enc"), dec = dir.File("dec");
            WriteFile(in, plain);
            c.SetIV(ivText);
            ASSERT_EQ(c.EncryptFile(in, enc), 0);
            const std::string fileCipher = ReadFile(enc);
            // The length is rounded down to a block plus one padding block. For example, 4095
            // gives 4096 and 4096 gives 4104.
            ASSERT_EQ(fileCipher.size(), len / 8 * 8 + 8);
            ASSERT_EQ(ToHex(fileCipher),
                      ToHex(OsslCrypt(family, m.mode, true, refKey, refIv, Padded(plain))));
            c.SetIV(ivText);
            ASSERT_EQ(c.DecryptFile(enc, dec), 0);
            ASSERT_EQ(ToHex(ReadFile(dec)), ToHex(plain));
        }
    }
}

TEST(CrossCheck, BlowfishAgainstOpenSsl) {
    TBlowfish bf;
    // Raw-byte strings so the output compares directly with the reference.
    bf.SetStringMode(TBlowfish::TStringMode::smNormal);
    CrossCheck(bf, CipherFamily::Blowfish, 1);
}

TEST(CrossCheck, DesAgainstOpenSsl) {
    TDES des;
    CrossCheck(des, CipherFamily::DES, 2);
}

// SealStream, fed the plaintext in bulk or in odd chunk sizes, must produce exactly the
// component's EncryptFile output, and the unseal stream must give the plaintext back.
TEST(CrossCheck, SealStreamMatchesComponentFiles) {
    std::mt19937 rng(3);
    ScratchDir dir;
    // Each cipher code is checked separately, with a fresh bank-sized key.
    const std::uint16_t codes[] = {85, 88, 96, 98, 101, 104, 112, 114};
    const std::vector<std::vector<std::size_t>> chunkings = {
        {32000}, {8}, {24, 4096, 8, 32000}, {4104}, {65536}};
    for (std::uint16_t code : codes) {
        for (std::size_t len : {std::size_t(0), std::size_t(5), std::size_t(8), std::size_t(4096),
                                std::size_t(32000), std::size_t(70001)}) {
            SCOPED_TRACE("code " + std::to_string(code) + " length " + std::to_string(len));
            const std::string key = RandomBytes(rng, kBankKeySize);
            // Odd lengths also get an empty IV text.
            const std::string ivText = len % 2 ? "" : RandomBytes(rng, 20);
            const std::string plain = RandomBytes(rng, len);
            const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
            CipherComponents comps;
            WriteFile(dir.File("plain"), plain);
            // SealFile's file output is the expected result for both streaming directions.
            SealFile(comps, code, ivText, k, dir.File("plain"), dir.File("sealed"));
            const std::string want = ReadFile(dir.File("sealed"));
            ASSERT_EQ(want.size(), len / 8 * 8 + 8);

            const SealContext ctx(code, ivText, k);
            for (const auto& chunks : chunkings) {
                SealStream s = ctx.BeginSeal();
                // Eight spare bytes give Final room to write the padding block after the data.
                std::string buf = plain + std::string(8, '\0');
                auto* p = reinterpret_cast<std::uint8_t*>(buf.data());
                std::size_t pos = 0, ci = 0;
                // Update only ever gets whole blocks, sized by the chunking and capped to what is
                // left. Final gets the 0..7 remaining bytes and returns the bytes it wrote. For
                // example, length 5 skips the loop, and Final(p, 5) returns 8.
                while (len - pos >= 8) {
                    std::size_t n = std::min(chunks[ci++ % chunks.size()], (len - pos) / 8 * 8);
                    s.Update(p + pos, n);
                    pos += n;
                }
                const std::size_t tail = s.Final(p + pos, len - pos);
                buf.resize(pos + tail);
                ASSERT_EQ(ToHex(buf), ToHex(want));

                SealStream u = ctx.BeginUnseal();
                // Everything but the last block in chunks, then the final block.
                std::string dec = want;
                auto* q = reinterpret_cast<std::uint8_t*>(dec.data());
                pos = 0;
                ci = 0;
                // The loop stops with 8 bytes left, so FinalUnseal always receives at least the
                // padding block. It returns the count kept after padding is removed.
                while (dec.size() - pos > 8) {
                    std::size_t n = std::min(chunks[ci++ % chunks.size()], dec.size() - pos - 8);
                    u.Update(q + pos, n);
                    pos += n;
                }
                const std::size_t kept = u.FinalUnseal(q + pos, dec.size() - pos);
                dec.resize(pos + kept);
                ASSERT_EQ(ToHex(dec), ToHex(plain));
            }
        }
    }
}

}  // namespace
}  // namespace cofferlane::test
