// The bytes of a bank: a new bank, the layouts after add, delete and re-index, and a golden
// bank laid out by hand from the field tables (not by the engine's writer).

#include <cstring>

#include "TestSupport.h"
#include "bank/format/BankCodec.h"
#include "bank/format/BankFormat.h"
#include "cipher/Crc32.h"
#include "cipher/SealContext.h"

namespace cofferlane::test {
namespace {

std::uint16_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
std::uint32_t Long(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::string Text(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&b[at + 1]), b[at]);
}
std::uint32_t Crc(const std::uint8_t* p, std::size_t n) {
    return FinishCrc(Crc32Update(kCrcInit, p, n));
}

TEST(BankFormat, NewBankHasEveryFieldInPlace) {
    for (const std::uint16_t code : {88, 104}) {
        ScratchDir dir;
        RecordingEvents ev;
        BankEngine engine(ev);
        MakeBank(engine, dir / "new.bnk", code);
        const auto b = ReadAll(dir / "new.bnk");
        ASSERT_EQ(b.size(), 32936u);
        EXPECT_EQ(Text(b, 0), "TallgateBankFile");
        EXPECT_EQ(b[0], 16);
        EXPECT_EQ(Word(b, 268), 104);
        EXPECT_EQ(Word(b, 522), 0);
        EXPECT_EQ(Word(b, 8554), code);
        EXPECT_EQ(b[8524], 0) << "IV text is empty";
        for (const std::size_t flag : {8552, 8556, 8557}) EXPECT_EQ(b[flag], 0);
        EXPECT_EQ(Word(b, 8558), 0);
        EXPECT_TRUE(std::all_of(b.begin() + 11575, b.begin() + 11575 + 20100,
                                [](auto x) { return x == 0; }));
        EXPECT_TRUE(std::all_of(b.begin() + 31675, b.begin() + 31675 + 1255,
                                [](auto x) { return x == 0; }));
        EXPECT_EQ(Long(b, 32932), Crc(b.data(), 32932));
        // The sealed password opens with the password and nothing else.
        EXPECT_TRUE(CheckPassword("secret", Text(b, 17), code, ""));
        EXPECT_FALSE(CheckPassword("secreT", Text(b, 17), code, ""));
    }
}

TEST(BankFormat, LayoutAfterAddDeleteAndReIndex) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    const std::vector<std::size_t> sizes = {10, 100, 3};
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sources.push_back(dir / ("f" + std::to_string(i)));
        WriteAll(sources.back(), RandomBytes(sizes[i], static_cast<unsigned>(i)));
    }
    ASSERT_TRUE(engine.AddFiles(bank, sources, "\\").added);
    auto b = ReadAll(dir / "b.bnk");
    const std::uint32_t s1 = 16, s2 = 104, s3 = 8;
    ASSERT_EQ(b.size(), 32936u + 3 * 1748 + s1 + s2 + s3);
    EXPECT_EQ(Word(b, 522), 3);
    const std::uint32_t o1 = 32936, o2 = o1 + 1748 + s1, o3 = o2 + 1748 + s2;
    EXPECT_EQ(Long(b, 524), o1);
    EXPECT_EQ(Long(b, 528), o2);
    EXPECT_EQ(Long(b, 532), o3);
    EXPECT_EQ(Text(b, o3), "VUVIRIDU");
    EXPECT_EQ(Long(b, o2 + 972), s2);
    EXPECT_EQ(Word(b, o3 + 968), 3);
    EXPECT_EQ(Text(b, o1 + 716), "\\");
    EXPECT_EQ(Long(b, o2 + 1744), Crc(&b[o2 + 1748], s2));
    EXPECT_EQ(b[8552], 0);

    ASSERT_EQ(engine.DelFile(bank, 2), ChangeResult::Done);
    b = ReadAll(dir / "b.bnk");
    EXPECT_EQ(b.size(), 32936u + 3 * 1748 + s1 + s2 + s3) << "deleting leaves dead space";
    EXPECT_EQ(Word(b, 522), 2);
    EXPECT_EQ(Long(b, 524), o1);
    EXPECT_EQ(Long(b, 528), o3);
    EXPECT_EQ(b[8556], 1) << "NeedsReIndex";
    EXPECT_EQ(Word(b, o3 + 968), 3) << "stored index is stale until re-indexed";

    engine.ReIndexBank(bank);
    b = ReadAll(dir / "b.bnk");
    ASSERT_EQ(b.size(), 32936u + 2 * 1748 + s1 + s3);
    EXPECT_EQ(Long(b, 528), o1 + 1748 + s1);
    EXPECT_EQ(Word(b, o1 + 1748 + s1 + 968), 2);
    EXPECT_EQ(b[8556], 0);
    EXPECT_EQ(Long(b, 32932), Crc(b.data(), 32932))
        << "no folders, so the image is the one checksummed";
    for (std::size_t i = 1; i <= 2; ++i)
        EXPECT_EQ(engine.GetFile(bank, i, dir / ("out" + std::to_string(i))),
                  ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(dir / "out2"), ReadAll(sources[2]));
}

// ---- the golden bank ----

struct GoldenFile {
    std::string name, dir, folder, comment, content;
};

const GoldenFile kGolden[] = {
    {"C:\\Docs\\hello.txt", "C:\\Docs\\", "\\", "", "Hello, bank!\n"},
    {"C:\\Docs\\notes.md", "C:\\Docs\\", "Work", "first draft", std::string(100, 'n') + "end"},
};

// Lays out a Blowfish-CBC bank, password "golden", byte by byte from the field tables.
std::vector<std::uint8_t> BuildGoldenBank() {
    const SecureBytes key = BankKeyFromPassword("golden");
    const SealContext seal(88, "", key.data());
    std::vector<std::uint8_t> b(32936, 0);
    auto text = [&](std::size_t at, const std::string& s) {
        b[at] = static_cast<std::uint8_t>(s.size());
        std::memcpy(&b[at + 1], s.data(), s.size());
    };
    auto word = [&](std::size_t at, std::uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; };
    auto lng = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    text(0, "TallgateBankFile");
    text(17, seal.SealString("golden"));
    word(268, 104);
    text(270, "C:\\golden.bnk");
    word(522, 2);
    word(8554, 88);
    text(11575, "Work");  // the header checksum covers the folder table unsealed
    std::uint32_t offset = 32936;
    for (std::size_t i = 0; i < 2; ++i) {
        const GoldenFile& f = kGolden[i];
        std::vector<std::uint8_t> data(f.content.begin(), f.content.end());
        data.resize(f.content.size() + 8);
        SealStream stream = seal.BeginSeal();
        data.resize(stream.Final(data.data(), f.content.size()));
        lng(524 + 4 * i, offset);
        const std::size_t at = b.size();
        b.resize(at + 1748 + data.size(), 0);
        text(at + 0, "VUVIRIDU");
        text(at + 9, seal.SealString(f.name));
        if (!f.comment.empty()) text(at + 260, seal.SealString(f.comment));
        text(at + 461, seal.SealString(f.dir));
        text(at + 716, f.folder);
        word(at + 968, static_cast<std::uint16_t>(i + 1));
        lng(at + 972, static_cast<std::uint32_t>(data.size()));
        lng(at + 1744, Crc(data.data(), data.size()));
        std::memcpy(&b[at + 1748], data.data(), data.size());
        offset += static_cast<std::uint32_t>(1748 + data.size());
    }
    lng(32932, Crc(b.data(), 32932));
    std::fill(b.begin() + 11575, b.begin() + 11575 + 201, 0);
    text(11575, seal.SealString("Work"));
    return b;
}

TEST(BankFormat, GoldenBankIsListedAndExtracted) {
    const std::string fixture =
        std::string(COFFERLANE_TEST_DATA) + "/banks/golden-blowfish-cbc.bnk";
    const auto built = BuildGoldenBank();
    if (std::getenv("COFFERLANE_WRITE_FIXTURES")) WriteAll(fixture, built);
    ASSERT_EQ(ReadAll(fixture), built) << "the committed fixture is the hand-laid bank";

    ScratchDir dir;
    std::filesystem::copy_file(fixture, dir / "golden.bnk");
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank;
    ASSERT_EQ(engine.OpenBank(bank, dir / "golden.bnk", "golden").status, OpenStatus::Opened);
    EXPECT_EQ(bank.header.Folders[0], "Work");
    const auto list = engine.ListFiles(bank);
    ASSERT_EQ(list.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list[i].record.FileName, kGolden[i].name);
        EXPECT_EQ(list[i].record.OriginalDir, kGolden[i].dir);
        EXPECT_EQ(list[i].record.Folder, kGolden[i].folder);
        EXPECT_EQ(list[i].record.Comment, kGolden[i].comment);
        const std::string out = dir / ("x" + std::to_string(i));
        EXPECT_EQ(engine.GetFile(bank, i + 1, out), ExtractOutcome::Written);
        const auto got = ReadAll(out);
        EXPECT_EQ(std::string(got.begin(), got.end()), kGolden[i].content);
    }
    EXPECT_TRUE(ev.Warnings().empty());
    // Our own header write reproduces the hand-laid header except the stored path.
    engine.ChangeHeader(bank, [](Bank&) {});
    auto rewritten = ReadAll(dir / "golden.bnk");
    auto expected = built;
    std::fill(rewritten.begin() + 270, rewritten.begin() + 521, 0);
    std::fill(expected.begin() + 270, expected.begin() + 521, 0);
    std::fill(rewritten.begin() + 32932, rewritten.begin() + 32936, 0);
    std::fill(expected.begin() + 32932, expected.begin() + 32936, 0);
    EXPECT_EQ(rewritten, expected);
}

// HeaderCrc is taken over the header with its folder names unsealed. The bytes after a text are
// the writer's own: an image built from scratch has them zero, a record unsealed in place keeps
// the rest of the sealed text there. A bank written either way, or a mix of the two per slot,
// opens for changing; a header changed by anything else opens for reading only.
TEST(BankFormat, HeaderCrcIsCheckedAsEachKindOfWriterTookIt) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    const std::string names[] = {"Letters", "Photos of the summer"};
    for (const auto& n : names) ASSERT_EQ(engine.AddFolder(bank, n), FolderResult::Done);
    const Bytes written = ReadAll(dir / "b.bnk");
    // The image a writer held: slot i unsealed, laid over the stored bytes when in place.
    const auto held = [&](bool firstInPlace, bool secondInPlace) {
        Bytes image = written;
        const bool inPlace[] = {firstInPlace, secondInPlace};
        for (std::size_t i = 0; i < 2; ++i) {
            const std::size_t at = header_offset::Folders + 201 * i;
            if (!inPlace[i]) std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at), 201, 0);
            image[at] = static_cast<std::uint8_t>(names[i].size());
            std::copy(names[i].begin(), names[i].end(),
                      image.begin() + static_cast<std::ptrdiff_t>(at + 1));
        }
        return Crc(image.data(), kHeaderCrcRange);
    };
    const struct {
        const char* what;
        std::uint32_t crc;
        bool pending;
        ReadOnly expected;
    } cases[] = {
        {"built from scratch (ours)", held(false, false), false, ReadOnly::No},
        {"unsealed in place", held(true, true), false, ReadOnly::No},
        {"one slot of each", held(true, false), false, ReadOnly::No},
        {"anything else", held(false, false) ^ 0x10, false, ReadOnly::HeaderDamaged},
        // A wrong password recorded by a writer without the key cannot be checked: its CRC
        // was taken over names unsealed with the wrong key.
        {"after a wrong password", held(false, false) ^ 0x10, true, ReadOnly::No},
    };
    for (const auto& c : cases) {
        Bytes b = written;
        PutLong(b, header_offset::HeaderCrc, c.crc);
        b[header_offset::AttemptsPending] = c.pending ? 1 : 0;
        WriteAll(dir / "b.bnk", b);
        Bank opened;
        const OpenResult r = engine.OpenBank(opened, dir / "b.bnk", "secret");
        ASSERT_EQ(r.status, OpenStatus::Opened) << c.what;
        EXPECT_EQ(r.readOnly, c.expected) << c.what;
    }
    EXPECT_EQ(Long(written, header_offset::HeaderCrc), held(false, false));

    // A wrong password is recorded without the key (the names cannot be unsealed), and the
    // CRC still holds after it, for either kind of writer before it.
    FolderTexts plain;
    plain[0] = names[0];
    plain[1] = names[1];
    for (const bool inPlace : {false, true}) {
        Bytes b = written;
        PutLong(b, header_offset::HeaderCrc, held(inPlace, inPlace));
        WriteAll(dir / "b.bnk", b);
        Bank wrong;
        ASSERT_TRUE(engine.OpenBank(wrong, dir / "b.bnk", "not it").attemptRecorded);
        const Bytes after = ReadAll(dir / "b.bnk");
        HeaderImage image{};
        std::copy_n(after.begin(), image.size(), image.begin());
        EXPECT_EQ(Word(after, header_offset::AttemptCount), 1);
        EXPECT_TRUE(HeaderCrcMatches(image, plain)) << (inPlace ? "in place" : "from scratch");
    }
}

// The capacity rules against the limits the format states for each cipher and width, at the
// boundary: the longest text fits and one character more does not.
TEST(BankFormat, SealedTextsAndFilesFitTheirLimits) {
    const std::uint8_t key[kBankKeySize] = {7};
    const struct {
        std::uint16_t code;
        std::size_t width, longest;
    } cases[] = {{88, 200, 143}, {88, 250, 183}, {104, 200, 199}, {104, 250, 247}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " in text[" + std::to_string(c.width) + "]");
        EXPECT_EQ(LongestSealedText(c.code, c.width), c.longest);
        const SealContext seal(c.code, "", key);
        EXPECT_TRUE(FitsSealed(seal, c.longest, c.width));
        EXPECT_FALSE(FitsSealed(seal, c.longest + 1, c.width));
        EXPECT_TRUE(FitsSealed(seal, 0, c.width));
    }
    // A file of n bytes takes a 1748-byte record and 8 * (n / 8 + 1) bytes of data; the bank
    // may reach 2^31 - 1 bytes and no further.
    const std::uint64_t end = 0x7FFFFFFFu - 1748 - 16;
    EXPECT_TRUE(FileFitsBank(end, 15));
    EXPECT_FALSE(FileFitsBank(end, 16));
    EXPECT_FALSE(FileFitsBank(end + 1, 15));
    EXPECT_TRUE(FileFitsBank(32936, 0));
}

}  // namespace
}  // namespace cofferlane::test
