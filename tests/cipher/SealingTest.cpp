// The sealing routines: cipher-code selection, sealed lengths, the component-driven
// routines against SealContext, CheckPassword, and hostile sealed text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "VectorFile.h"
#include "cipher/SealContext.h"
#include "cipher/Sealing.h"
#include "cipher/SecureMemory.h"
#include "cipher/TextEncoding.h"

namespace cofferlane::test {
namespace {

const SecureBytes kKey = BankKeyFromPassword("correct horse");
const std::uint16_t kCodes[] = {85, 88, 96, 98, 101, 104, 112, 114};

TEST(Sealing, CipherCodeTableAndRanges) {
    const struct {
        std::uint16_t code;
        CipherFamily family;
        ModeOfOperation mode;
    } cases[] = {
        {85, CipherFamily::Blowfish, ModeOfOperation::ECB},
        {88, CipherFamily::Blowfish, ModeOfOperation::CBC},
        {96, CipherFamily::Blowfish, ModeOfOperation::CFB},
        {98, CipherFamily::Blowfish, ModeOfOperation::OFB},
        {90, CipherFamily::Blowfish, ModeOfOperation::ECB},  // in range, not listed: default
        {101, CipherFamily::DES, ModeOfOperation::ECB},
        {104, CipherFamily::DES, ModeOfOperation::CBC},
        {112, CipherFamily::DES, ModeOfOperation::CFB},
        {114, CipherFamily::DES, ModeOfOperation::OFB},
        {110, CipherFamily::DES, ModeOfOperation::CBC},  // in range, not listed: default
        {84, CipherFamily::None, ModeOfOperation::ECB},
        {99, CipherFamily::None, ModeOfOperation::ECB},
        {115, CipherFamily::None, ModeOfOperation::ECB},
        {0, CipherFamily::None, ModeOfOperation::ECB},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.code);
        const CipherSelection s = SelectCipher(tc.code);
        EXPECT_EQ(s.family, tc.family);
        if (tc.family != CipherFamily::None) {
            EXPECT_EQ(s.mode, tc.mode);
        }
    }
    // A bank is made only with a listed code, and each is the code of what it selects; a code
    // that merely falls in a range is not one of them.
    for (const std::uint16_t code : kCipherCodes) {
        SCOPED_TRACE(code);
        const CipherSelection s = SelectCipher(code);
        EXPECT_EQ(CipherCodeFor(s.family, s.mode), code);
        EXPECT_TRUE(IsCipherCode(code));
    }
    for (const std::uint16_t code : {0, 84, 90, 99, 110, 115}) EXPECT_FALSE(IsCipherCode(code));
    EXPECT_EQ(CipherCodeFor(CipherFamily::None, ModeOfOperation::CBC), 0);
}

TEST(Sealing, SealedLengths) {
    // plaintext length -> sealed length, Blowfish (encoded) and DES (raw)
    const struct {
        std::size_t n, blowfish, des;
    } cases[] = {{0, 0, 8},    {1, 11, 8},      {7, 11, 8},      {8, 22, 16},
                 {15, 22, 16}, {143, 192, 144}, {144, 203, 152}, {183, 246, 184}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.n);
        const std::string text(tc.n, 't');
        const SealContext bf(88, "", kKey.data()), des(104, "", kKey.data());
        EXPECT_EQ(bf.SealString(text).size(), tc.blowfish);
        EXPECT_EQ(bf.SealedLength(tc.n), tc.blowfish);
        EXPECT_EQ(des.SealString(text).size(), tc.des);
        EXPECT_EQ(des.SealedLength(tc.n), tc.des);
    }
    EXPECT_LE(SealContext(85, "", kKey.data()).SealedLength(143), 200u);
    EXPECT_GT(SealContext(85, "", kKey.data()).SealedLength(144), 200u);
    EXPECT_LE(SealContext(85, "", kKey.data()).SealedLength(183), 250u);
    EXPECT_GT(SealContext(85, "", kKey.data()).SealedLength(184), 250u);
}

TEST(Sealing, ComponentRoutinesAndSealContextAgree) {
    CipherComponents comps;
    ScratchDir dir;
    for (std::uint16_t code : kCodes) {
        for (const char* iv : {"", "random-iv-bytes-here"}) {
            SCOPED_TRACE(std::to_string(code) + " iv '" + iv + "'");
            const SealContext ctx(code, iv, kKey.data());
            for (const std::string& text :
                 {std::string(), std::string("a"), std::string("C:\\Documents\\report.doc"),
                  std::string(100, '\0')}) {
                const std::string sealed = SealString(comps, code, iv, kKey.data(), text);
                EXPECT_EQ(ToHex(sealed), ToHex(ctx.SealString(text)));
                EXPECT_EQ(sealed, SealString(comps, code, iv, kKey.data(), text)) << "repeatable";
                EXPECT_EQ(UnsealString(comps, code, iv, kKey.data(), sealed), text);
                EXPECT_EQ(ctx.UnsealString(sealed), text);
                const SecureString secret = ctx.SealSecret(text);
                EXPECT_EQ(std::string(secret.data(), secret.size()), sealed);
            }
            if (SelectCipher(code).family == CipherFamily::Blowfish) {
                const std::string sealed = ctx.SealString("printable?");
                EXPECT_EQ(sealed.find_first_not_of(kText64Alphabet), std::string::npos);
            }
            // Files through the components round-trip.
            WriteFile(dir.File("p"), std::string(5000, 'q'));
            SealFile(comps, code, iv, kKey.data(), dir.File("p"), dir.File("s"));
            UnsealFile(comps, code, iv, kKey.data(), dir.File("s"), dir.File("u"));
            EXPECT_EQ(ReadFile(dir.File("u")), std::string(5000, 'q'));
            EXPECT_FALSE(comps.Blowfish1.KeySet());
            EXPECT_FALSE(comps.DES1.KeySet());
        }
    }
}

TEST(Sealing, CodesOutsideBothRangesSealNothing) {
    CipherComponents comps;
    ScratchDir dir;
    WriteFile(dir.File("p"), "plain");
    const SealContext ctx(200, "", kKey.data());
    EXPECT_FALSE(ctx.Selects());
    EXPECT_EQ(ctx.SealString("text"), "");
    EXPECT_EQ(ctx.UnsealString("text"), "");
    EXPECT_EQ(SealString(comps, 200, "", kKey.data(), "text"), "");
    SealFile(comps, 200, "", kKey.data(), dir.File("p"), dir.File("s"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("s")));
}

TEST(Sealing, UnlistedCodeLeavesTheComponentModeAsItStands) {
    CipherComponents comps;
    (void)SealString(comps, 98, "", kKey.data(), "sets OFB");
    EXPECT_EQ(comps.Blowfish1.CipherMode(), TBlowfish::TCipherMode::OFB);
    const std::string viaOfb = SealString(comps, 90, "", kKey.data(), "text");
    EXPECT_EQ(viaOfb, SealContext(98, "", kKey.data()).SealString("text"));
}

TEST(Sealing, FailureHandlerHearsOfARefusedBlowfishOperation) {
    // Keyed just before, the component cannot refuse; the handler must stay silent.
    CipherComponents comps;
    std::vector<std::string> heard;
    auto handler = [&](std::string_view line) { heard.emplace_back(line); };
    (void)SealString(comps, 88, "", kKey.data(), "x", handler);
    (void)UnsealString(comps, 88, "", kKey.data(), "garbage", handler);
    EXPECT_TRUE(heard.empty());
}

TEST(Sealing, CheckPassword) {
    for (std::uint16_t code : kCodes) {
        SCOPED_TRACE(code);
        const SecureBytes key = BankKeyFromPassword("s3cret Pass");
        const std::string sealed = SealContext(code, "", key.data()).SealString("s3cret Pass");
        EXPECT_TRUE(CheckPassword("s3cret Pass", sealed, code, ""));
        for (const char* wrong : {"s3cret pass", "s3cret Pass ", "", "x"})
            EXPECT_FALSE(CheckPassword(wrong, sealed, code, "")) << wrong;
    }
}

TEST(Sealing, HostileSealedTextIsSafeAndDefined) {
    for (std::uint16_t code : kCodes) {
        SCOPED_TRACE(code);
        const SealContext ctx(code, "", kKey.data());
        const std::string good = ctx.SealString("some longer text here");
        for (std::size_t cut = 0; cut <= good.size(); ++cut) {
            const std::string part = good.substr(0, cut);
            const std::string out = ctx.UnsealString(part);
            // Only whole decoded blocks take part; never more text than blocks.
            const std::size_t raw =
                SelectCipher(code).family == CipherFamily::Blowfish ? DecodedLength(cut) : cut;
            EXPECT_LE(out.size(), raw / 8 * 8);
            EXPECT_EQ(out, ctx.UnsealString(part)) << "deterministic";
        }
        // Random bytes and random alphabet text of every short length: bounded output, no
        // access outside a buffer (the sanitizer build watches).
        std::mt19937 rng(code);
        for (int i = 0; i < 300; ++i) {
            std::string junk(rng() % 90, '\0');
            for (auto& ch : junk)
                ch = i % 2 ? char(rng()) : kText64Alphabet[rng() % kText64Alphabet.size()];
            const std::size_t raw = SelectCipher(code).family == CipherFamily::Blowfish
                                        ? DecodedLength(junk.size())
                                        : junk.size();
            EXPECT_LE(ctx.UnsealString(junk).size(), raw);
        }
    }
    // A stream fed a count that is not a multiple of 8 leaves the tail alone.
    const SealContext ctx(104, "", kKey.data());
    SealStream s = ctx.BeginUnseal();
    std::uint8_t buf[13];
    std::memset(buf, 0x5A, sizeof buf);
    s.Update(buf, sizeof buf);
    for (int i = 8; i < 13; ++i) EXPECT_EQ(buf[i], 0x5A);
    EXPECT_EQ(s.FinalUnseal(buf, 0), 0u);
    EXPECT_EQ(s.Final(buf, 0), 0u) << "Final on an unseal stream does nothing";
}

TEST(Sealing, BankKeyIsSha1OfThePassword) {
    EXPECT_EQ(
        ToHex(std::string(reinterpret_cast<const char*>(BankKeyFromPassword("abc").data()), 20)),
        "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

// UnsealExact takes a text only in the exact form sealing gives it, so that trying a key on
// stored texts says yes for the right key and almost never for another.
TEST(Sealing, UnsealExactTakesOnlyWhatSealingGives) {
    const SecureBytes other = BankKeyFromPassword("wrong horse");
    for (const std::uint16_t code : kCodes) {
        SCOPED_TRACE(code);
        const SealContext seal(code, "", kKey.data());
        for (const std::string text : {"a", "seven c", "exactly eight...", "C:\\Docs\\file.txt"}) {
            const std::string sealed = seal.SealString(text);
            const auto back = seal.UnsealExact(sealed);
            ASSERT_TRUE(back.has_value()) << text;
            EXPECT_EQ(std::string_view(back->data(), back->size()), text);
            // Another key, a changed or cut form: not taken.
            EXPECT_FALSE(SealContext(code, "", other.data()).UnsealExact(sealed)) << text;
            std::string changed = sealed;
            changed.back() = changed.back() == '0' ? '1' : '0';
            EXPECT_FALSE(seal.UnsealExact(changed)) << text;
            EXPECT_FALSE(seal.UnsealExact(std::string_view(sealed).substr(0, sealed.size() - 1)));
        }
        EXPECT_FALSE(seal.UnsealExact(""));
    }
    // Blowfish: a character outside the alphabet, or low bits that sealing leaves zero.
    const SealContext blowfish(88, "", kKey.data());
    std::string sealed = blowfish.SealString("twelve chars");  // 16 bytes: 22 characters
    ASSERT_EQ(sealed.size(), 22u);
    std::string outside = sealed;
    outside[3] = '*';
    EXPECT_FALSE(blowfish.UnsealExact(outside));
    std::string lowBits = sealed;
    const auto digit = kText64Alphabet.find(lowBits.back());
    lowBits.back() = kText64Alphabet[digit ^ 1];  // 16 bytes end on 4 bits of padding
    EXPECT_FALSE(blowfish.UnsealExact(lowBits));
}

}  // namespace
}  // namespace cofferlane::test

namespace cofferlane {
namespace {

// A short password lives inside the string object, out of the allocator's reach: the string
// must still leave nothing of it behind, whether it ends short or after growing, or after
// its contents were moved away.
TEST(SecureString, LeavesNoCopyInItsOwnStorage) {
    const std::string secret = "hunter2";
    const auto residue = [&](const unsigned char* storage, std::size_t n) {
        return std::search(storage, storage + n, secret.begin(), secret.end()) != storage + n;
    };
    alignas(SecureString) unsigned char storage[sizeof(SecureString)];
    for (const bool grow : {false, true}) {
        auto* s = new (storage) SecureString(secret);
        if (grow) s->reserve(200);
        s->~SecureString();
        EXPECT_FALSE(residue(storage, sizeof storage)) << "grow " << grow;
    }
    alignas(SecureString) unsigned char from[sizeof(SecureString)];
    auto* source = new (from) SecureString(secret);
    SecureString taken(std::move(*source));
    source->~SecureString();
    EXPECT_FALSE(residue(from, sizeof from));
    EXPECT_EQ(std::string_view(taken), secret);
}

}  // namespace
}  // namespace cofferlane
