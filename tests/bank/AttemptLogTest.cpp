// Wrong passwords: counted, dated, rotated after the 15th, and nothing typed is stored.

#include "TestSupport.h"

namespace cofferlane::test {
namespace {

// Seventeen wrong passwords are tried, which is two more than the log's fifteen slots.
TEST(AttemptLog, CountsRotatesAndNeverStoresWhatWasTyped) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    ASSERT_EQ(engine.AddFolder(bank, "Private"), FolderResult::Done);

    for (int i = 1; i <= 17; ++i) {
        // Each typed text is "secreX" followed by i letters, 7 to 23 characters long; since
        // "secreX" never appears in the bank file, none of them was written there.
        const std::string typed = "secreX" + std::string(static_cast<std::size_t>(i), 'q');
        Bank attempt;
        ASSERT_EQ(engine.OpenBank(attempt, dir / "b.bnk", typed).status, OpenStatus::WrongPassword);
    }
    const auto bytes = ReadAll(dir / "b.bnk");
    const std::string all(bytes.begin(), bytes.end());
    EXPECT_EQ(all.find("secreX"), std::string::npos) << "a typed password reached the file";

    Bank opened;
    // The right password opens the bank, and the header read then carries the attempts recorded so
    // far.
    ASSERT_EQ(engine.OpenBank(opened, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    const BankHeader& h = opened.header;
    EXPECT_EQ(h.AttemptCount, 17);
    EXPECT_TRUE(h.AttemptsPending);
    // Oldest first: after 17 attempts slot 1 holds the 3rd, slot 15 the 17th.
    EXPECT_NE(h.AttemptLog[0].find("[9 characters typed]"), std::string::npos) << h.AttemptLog[0];
    EXPECT_NE(h.AttemptLog[14].find("[23 characters typed]"), std::string::npos)
        << h.AttemptLog[14];
    EXPECT_NE(h.AttemptLog[14].find(" at "), std::string::npos);
    // The folder table still holds the folder added before the wrong attempts.
    EXPECT_EQ(h.Folders[0], "Private") << "wrong keys never resealed the folder table";

    // Once the log is cleared and the bank reopened, the count is zero, nothing is pending and the
    // last slot is empty.
    engine.ClearAttemptLog(opened);
    Bank again;
    ASSERT_EQ(engine.OpenBank(again, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    EXPECT_EQ(again.header.AttemptCount, 0);
    EXPECT_FALSE(again.header.AttemptsPending);
    EXPECT_EQ(again.header.AttemptLog[14], "");
}

TEST(AttemptLog, EntryFormat) {
    // 2026-12-12 21:25 UTC, read in UTC.
    setenv("TZ", "UTC", 1);
    // tzset makes the TZ change take effect, so AttemptEntry's local time reads as UTC.
    tzset();
    EXPECT_EQ(BankEngine::AttemptEntry(1797110700, 8),
              "Saturday, December, 12, 2026 at 09:25 PM   [8 characters typed]");
    // A single character is written as "character", not "characters".
    EXPECT_EQ(BankEngine::AttemptEntry(1797033600, 1),
              "Saturday, December, 12, 2026 at 12:00 AM   [1 character typed]");
}

}  // namespace
}  // namespace cofferlane::test
