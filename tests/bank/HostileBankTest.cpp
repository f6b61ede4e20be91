// Banks that lie: every one is refused clearly or extracted with the breach warning; none
// crashes, loops or reads outside a buffer (the sanitizer build runs these too).

#include "TestSupport.h"
#include "bank/BankCrc.h"

namespace cofferlane::test {
namespace {

void PutLong(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}

struct Hostile : ::testing::Test {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine{ev};
    std::vector<std::uint8_t> good;
    std::uint32_t second = 0;

    void SetUp() override {
        Bank bank = MakeBank(engine, dir / "good.bnk", 85);
        WriteAll(dir / "a", RandomBytes(5000, 1));
        WriteAll(dir / "b", RandomBytes(100, 2));
        ASSERT_TRUE(
            engine.AddFiles(bank, std::vector<std::string>{dir / "a", dir / "b"}, "\\").added);
        good = ReadAll(dir / "good.bnk");
        second = bank.record.OffsetOf(2);
    }
    OpenStatus Open(const std::vector<std::uint8_t>& bytes, Bank& bank) {
        WriteAll(dir / "h.bnk", bytes);
        return engine.OpenBank(bank, dir / "h.bnk", "secret").status;
    }
};

TEST_F(Hostile, BrokenHeadersAreRefused) {
    using Mutate = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case {
        std::string what;
        Mutate mutate;
        OpenStatus expected;
    };
    const std::vector<Case> cases = {
        {"ten-byte file", [](auto& b) { b.resize(10); }, OpenStatus::NotABank},
        {"empty file", [](auto& b) { b.clear(); }, OpenStatus::NotABank},
        {"bad signature", [](auto& b) { b[5] = 'x'; }, OpenStatus::NotABank},
        {"signature length", [](auto& b) { b[0] = 15; }, OpenStatus::NotABank},
        {"truncated header", [](auto& b) { b.resize(20000); }, OpenStatus::Damaged},
        {"version 103", [](auto& b) { PutWord(b, 268, 103); }, OpenStatus::VersionConflict},
        {"version 105", [](auto& b) { PutWord(b, 268, 105); }, OpenStatus::Opened},
        {"file count 2001", [](auto& b) { PutWord(b, 522, 2001); }, OpenStatus::Damaged},
        {"file count 65535", [](auto& b) { PutWord(b, 522, 65535); }, OpenStatus::Damaged},
        {"file count past the offsets", [](auto& b) { PutWord(b, 522, 3); }, OpenStatus::Damaged},
        {"offset past end", [](auto& b) { PutLong(b, 528, 0x7FFFFFF0); }, OpenStatus::Damaged},
        {"offset inside header", [](auto& b) { PutLong(b, 524, 100); }, OpenStatus::Damaged},
        {"record cut short", [this](auto& b) { b.resize(second + 1000); }, OpenStatus::Damaged},
        {"unknown cipher code", [](auto& b) { PutWord(b, 8554, 7); }, OpenStatus::Damaged},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        c.mutate(bytes);
        Bank bank;
        ev.ClearWarnings();
        EXPECT_EQ(Open(bytes, bank), c.expected) << c.what;
        if (c.expected == OpenStatus::VersionConflict) {
            ASSERT_EQ(ev.Warnings().size(), 1u);
            EXPECT_EQ(ev.Warnings()[0].caption, "Version Conflict");
        }
        EXPECT_EQ(ReadAll(dir / "h.bnk"), bytes) << c.what << ": a refused bank is not written";
    }
}

TEST_F(Hostile, BrokenDataGivesTheWarningNeverACrash) {
    using Mutate = std::function<void(std::vector<std::uint8_t>&)>;
    const std::uint32_t data2 = second + 1748;
    struct Case {
        std::string what;
        Mutate mutate;
        bool structural;  // the record itself is impossible: the bank is not compacted
    };
    const std::vector<Case> cases = {
        {"truncated data", [](auto& b) { b.resize(b.size() - 50); }, true},
        {"size near 2^31", [this](auto& b) { PutLong(b, second + 972, 0x7FFFFFF8); }, true},
        {"size not a block multiple", [this](auto& b) { PutLong(b, second + 972, 99); }, true},
        {"size zero", [this](auto& b) { PutLong(b, second + 972, 0); }, true},
        {"bad padding, CRC fixed up",
         [=, this](auto& b) {
             b[b.size() - 1] ^= 0x5A;  // ECB: only the last block decrypts differently
             const std::uint32_t crc = CrcFinish(CrcUpdate(kCrcStart, &b[data2], b.size() - data2));
             PutLong(b, second + 1744, crc);
         },
         false},
    };
    for (const auto& [what, mutate, structural] : cases) {
        auto bytes = good;
        mutate(bytes);
        Bank bank;
        ASSERT_EQ(Open(bytes, bank), OpenStatus::Opened) << what;
        ev.ClearWarnings();
        EXPECT_EQ(engine.GetFile(bank, 2, dir / "out"), ExtractOutcome::CrcMismatch) << what;
        EXPECT_EQ(ev.Warnings().size(), 1u) << what;
        EXPECT_TRUE(std::filesystem::exists(dir / "out")) << what;
        EXPECT_EQ(engine.GetFile(bank, 1, dir / "out1"), ExtractOutcome::Written) << what;
        if (!structural) continue;  // stored bytes and CRC agree: only decryption can tell
        EXPECT_EQ(engine.VerifyBank(bank).badFiles, std::vector<std::uint16_t>{2}) << what;
        EXPECT_THROW(engine.ReIndexBank(bank), BankIoError)
            << what << ": a damaged bank is not compacted";
        EXPECT_EQ(ReadAll(dir / "h.bnk"), bytes) << what;
    }
}

TEST_F(Hostile, GarbageSealedTextsListWithoutHarm) {
    auto bytes = good;
    bytes[32936 + 9] = 250;  // FileName: 250 bytes that are not a sealed text
    for (std::size_t i = 0; i < 250; ++i) bytes[32936 + 10 + i] = static_cast<std::uint8_t>(i * 7);
    bytes[32936 + 260] = 200;  // Comment likewise
    bytes[32936 + 716] = 250;  // Folder: plain, any bytes
    Bank bank;
    ASSERT_EQ(Open(bytes, bank), OpenStatus::Opened);
    const auto list = engine.ListFiles(bank);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(engine.GetFile(bank, 1, dir / "out"), ExtractOutcome::Written)
        << "the data itself is intact";
}

TEST_F(Hostile, AnInvalidRecordIsNotListedOrRewritten) {
    auto bytes = good;
    bytes[second + 1] = 'X';  // "VUVIRIDU" no more
    Bank bank;
    ASSERT_EQ(Open(bytes, bank), OpenStatus::Opened);
    EXPECT_EQ(engine.ListFiles(bank).size(), 1u);
    EXPECT_EQ(engine.GetFile(bank, 2, dir / "out"), ExtractOutcome::NoRecord);
    BankedFileHeader r;
    engine.GetFileInfo(bank, 1, r);
    EXPECT_EQ(engine.SetFileInfo(bank, r, 2), ChangeResult::NoRecord);
    const auto after = ReadAll(dir / "h.bnk");
    EXPECT_TRUE(std::equal(after.begin() + 32936, after.end(), bytes.begin() + 32936));
}

}  // namespace
}  // namespace cofferlane::test
