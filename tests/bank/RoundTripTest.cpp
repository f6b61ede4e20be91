// Every cipher code, files of awkward sizes: what goes in comes out, and one flipped byte of
// stored data gives the breach warning with the target still written.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "TestSupport.h"

namespace cofferlane::test {
namespace {

class RoundTrip : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(RoundTrip, EverySizeComesBackByteForByte) {
    const std::vector<std::size_t> sizes = {0, 1, 7, 8, 4096, 32000, 32008, 1048583};
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "r.bnk", GetParam());
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sources.push_back(dir / ("in" + std::to_string(i)));
        WriteAll(sources.back(), RandomBytes(sizes[i], static_cast<unsigned>(i + GetParam())));
    }
    ASSERT_TRUE(engine.AddFiles(bank, sources, "\\").added);

    // Reopen from disk as a user would.
    Bank reopened;
    ASSERT_EQ(engine.OpenBank(reopened, dir / "r.bnk", "secret").status, OpenStatus::Opened);
    const auto list = engine.ListFiles(reopened);
    ASSERT_EQ(list.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(list[i].record.Size, 8 * (sizes[i] / 8 + 1)) << sizes[i];
        const std::string out = dir / ("out" + std::to_string(i));
        ASSERT_EQ(engine.GetFile(reopened, i + 1, out), ExtractOutcome::Written) << sizes[i];
        EXPECT_EQ(ReadAll(out), ReadAll(sources[i])) << "size " << sizes[i];
    }
    EXPECT_TRUE(ev.Warnings().empty());
    EXPECT_EQ(ev.ProgressBegun(), ev.ProgressEnded());
}

INSTANTIATE_TEST_SUITE_P(AllCipherCodes, RoundTrip,
                         ::testing::Values(85, 88, 96, 98, 101, 104, 112, 114));

TEST(Extract, FlippedDataByteWarnsAndStillWritesTarget) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank;
    const std::string path = dir.Copy(HostileFixture("flipped-data-byte.bnk"));
    ASSERT_EQ(engine.OpenBank(bank, path, "hostile").status, OpenStatus::Opened);
    const std::vector<std::uint8_t> content(5000, 'a');  // what make-hostile-banks stored

    EXPECT_EQ(engine.GetFile(bank, 1, dir / "out"), ExtractOutcome::CrcMismatch);
    ASSERT_EQ(ev.Warnings().size(), 1u);
    EXPECT_EQ(ev.Warnings()[0].caption, "POSSIBLE SECURITY BREACH");
    EXPECT_EQ(ev.Warnings()[0].text,
              "The unscrambled file failed the CRC check!\nThis bank may have been tampered with "
              "or corrupted!");
    const auto out = ReadAll(dir / "out");
    ASSERT_EQ(out.size(), content.size());
    EXPECT_NE(out, content);
    // Nothing but the bank and the target was left in the folder (the temporary name is gone).
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(Extract, IndexOutsideTheBankWritesNothing) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "c.bnk");
    for (const std::size_t index : {0u, 1u, 2001u})
        EXPECT_EQ(engine.GetFile(bank, index, dir / "out"), ExtractOutcome::NoRecord);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    BankedFileHeader rec;
    engine.GetFileInfo(bank, 2001, rec);
    EXPECT_FALSE(rec.IsValid());
    engine.GetFileInfo(bank, 1, rec);  // entry 0 points at the header, whose signature differs
    EXPECT_FALSE(rec.IsValid());
}

// A partial plaintext that a killed extraction left beside the target is wiped by the next
// extraction into that folder; one that a live extraction still holds is left alone.
TEST(Extract, WipesWhatAKilledExtractionLeftButNotALiveOne) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "c.bnk");
    WriteAll(dir / "in.txt", RandomBytes(100));
    ASSERT_TRUE(engine.AddFile(bank, dir / "in.txt", "\\"));
    std::filesystem::create_directory(dir / "out");
    const std::string stale = dir / "out/.cofferlane-stale00000.part";
    const std::string live = dir / "out/.cofferlane-live000000.part";
    const std::string other = dir / "out/notes.part";
    for (const auto& p : {stale, live, other}) WriteAll(p, RandomBytes(10));
    const int held = ::open(live.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(engine.GetFile(bank, 1, dir / "out/in.txt"), ExtractOutcome::Written);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(other));
    ::close(held);
    EXPECT_EQ(engine.GetFile(bank, 1, dir / "out/in.txt"), ExtractOutcome::Written);
    EXPECT_FALSE(std::filesystem::exists(live));
    EXPECT_EQ(ReadAll(dir / "out/in.txt"), ReadAll(dir / "in.txt"));
}

}  // namespace
}  // namespace cofferlane::test
