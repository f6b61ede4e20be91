// Banks that lie (tests/data/hostile, made by make-hostile-banks): every one is refused
// clearly or extracted with the breach warning; none crashes, loops or reads outside a buffer
// (the sanitizer build runs these too).

#include "TestSupport.h"

namespace cofferlane::test {
namespace {

// Every fixture is opened with this one password, so a refusal comes from the bank's bytes rather
// than from a wrong password.
constexpr const char* kPassword = "hostile";

// Each test gets its own scratch folder and event recorder, and an engine that reports into that
// recorder.
struct Hostile : ::testing::Test {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine{ev};

    // Opens a private copy of the fixture, which the test may then change.
    OpenStatus Open(const std::string& fixture, Bank& bank) {
        // Each call copies the fixture afresh and replaces path, so a test can compare the copy it
        // worked on with the untouched fixture.
        path = dir.Copy(HostileFixture(fixture));
        return engine.OpenBank(bank, path, kPassword).status;
    }
    std::string path;
};

TEST_F(Hostile, BrokenHeadersAreRefused) {
    struct Case {
        const char* fixture;
        OpenStatus expected;
    };
    const Case cases[] = {
        {"ten-bytes.bnk", OpenStatus::NotABank},
        {"empty.bnk", OpenStatus::NotABank},
        {"bad-signature.bnk", OpenStatus::NotABank},
        {"signature-length-15.bnk", OpenStatus::NotABank},
        {"truncated-header.bnk", OpenStatus::Damaged},
        {"version-103.bnk", OpenStatus::VersionConflict},
        {"version-105.bnk", OpenStatus::Opened},
        {"file-count-2001.bnk", OpenStatus::Damaged},
        {"file-count-65535.bnk", OpenStatus::Damaged},
        {"file-count-past-offsets.bnk", OpenStatus::Damaged},
        {"offset-near-2g.bnk", OpenStatus::Damaged},
        {"offset-inside-header.bnk", OpenStatus::Damaged},
        {"second-record-cut-short.bnk", OpenStatus::Damaged},
        {"unknown-cipher-code.bnk", OpenStatus::Damaged},
    };
    // Warnings are cleared before each open, so the Version Conflict check counts only the warning
    // from this fixture.
    for (const Case& c : cases) {
        Bank bank;
        ev.ClearWarnings();
        EXPECT_EQ(Open(c.fixture, bank), c.expected) << c.fixture;
        if (c.expected == OpenStatus::VersionConflict) {
            ASSERT_EQ(ev.Warnings().size(), 1u);
            EXPECT_EQ(ev.Warnings()[0].caption, "Version Conflict");
        }
        // This holds for every case, including the version-105 bank that opens: opening alone
        // writes nothing.
        EXPECT_EQ(ReadAll(path), ReadAll(HostileFixture(c.fixture)))
            << c.fixture << ": a refused bank is not written";
    }
}

TEST_F(Hostile, BrokenDataGivesTheWarningNeverACrash) {
    struct Case {
        const char* fixture;
        bool structural;  // the record itself is impossible: the bank is not compacted
    };
    const Case cases[] = {
        {"second-data-truncated.bnk", true},
        {"second-size-near-2g.bnk", true},
        {"second-size-not-block-multiple.bnk", true},
        {"second-size-zero.bnk", true},
        {"second-bad-padding.bnk", false},
    };
    // In each fixture the second file is broken and the first is intact, so the first still
    // extracts after the second fails.
    for (const auto& [fixture, structural] : cases) {
        Bank bank;
        ASSERT_EQ(Open(fixture, bank), OpenStatus::Opened) << fixture;
        ev.ClearWarnings();
        // A bad file still produces an output file and exactly one warning, reported as
        // CrcMismatch.
        EXPECT_EQ(engine.GetFile(bank, 2, dir / "out"), ExtractOutcome::CrcMismatch) << fixture;
        EXPECT_EQ(ev.Warnings().size(), 1u) << fixture;
        EXPECT_TRUE(std::filesystem::exists(dir / "out")) << fixture;
        EXPECT_EQ(engine.GetFile(bank, 1, dir / "out1"), ExtractOutcome::Written) << fixture;
        if (!structural) continue;  // stored bytes and CRC agree: only decryption can tell
        EXPECT_EQ(engine.VerifyBank(bank).badFiles, std::vector<std::uint16_t>{2}) << fixture;
        // A bank with an impossible record is refused for compaction by a throw, and the
        // comparison below shows its file is left byte for byte as it was.
        EXPECT_THROW(engine.ReIndexBank(bank), BankIoError)
            << fixture << ": a damaged bank is not compacted";
        EXPECT_EQ(ReadAll(path), ReadAll(HostileFixture(fixture))) << fixture;
    }
}

TEST_F(Hostile, GarbageSealedTextsListWithoutHarm) {
    Bank bank;
    ASSERT_EQ(Open("garbage-sealed-texts.bnk", bank), OpenStatus::Opened);
    const auto list = engine.ListFiles(bank);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(engine.GetFile(bank, 1, dir / "out"), ExtractOutcome::Written)
        << "the data itself is intact";
}

// Record 2 has a bad signature, so it is neither listed, extracted nor written, while record 1 is
// still listed.
TEST_F(Hostile, AnInvalidRecordIsNotListedOrRewritten) {
    Bank bank;
    ASSERT_EQ(Open("second-record-bad-signature.bnk", bank), OpenStatus::Opened);
    const auto bytes = ReadAll(HostileFixture("second-record-bad-signature.bnk"));
    EXPECT_EQ(engine.ListFiles(bank).size(), 1u);
    EXPECT_EQ(engine.GetFile(bank, 2, dir / "out"), ExtractOutcome::NoRecord);
    BankedFileHeader r;
    engine.GetFileInfo(bank, 1, r);
    // Record 1's info is written to slot 2, which the engine refuses because that slot has no
    // valid record.
    EXPECT_EQ(engine.SetFileInfo(bank, r, 2), ChangeResult::NoRecord);
    const auto after = ReadAll(path);
    // Everything past the 32936-byte header, which holds the records and their data, must be
    // unchanged after the refused calls.
    EXPECT_TRUE(std::equal(after.begin() + 32936, after.end(), bytes.begin() + 32936));
}

}  // namespace
}  // namespace cofferlane::test
