// Every cipher code, files of awkward sizes: what goes in comes out, and one flipped byte of
// stored data gives the breach warning with the target still written.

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
        EXPECT_EQ(list[i].header.Size, 8 * (sizes[i] / 8 + 1)) << sizes[i];
        const std::string out = dir / ("out" + std::to_string(i));
        ASSERT_EQ(engine.GetFile(reopened, i + 1, out), ExtractOutcome::Written) << sizes[i];
        EXPECT_EQ(ReadAll(out), ReadAll(sources[i])) << "size " << sizes[i];
    }
    EXPECT_TRUE(ev.warnings.empty());
    EXPECT_EQ(ev.progressBegun, ev.progressEnded);
}

INSTANTIATE_TEST_SUITE_P(AllCipherCodes, RoundTrip,
                         ::testing::Values(85, 88, 96, 98, 101, 104, 112, 114));

TEST(Extract, FlippedDataByteWarnsAndStillWritesTarget) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "c.bnk");
    const auto content = RandomBytes(5000);
    WriteAll(dir / "src", content);
    ASSERT_TRUE(engine.AddFile(bank, dir / "src", "\\"));
    auto bytes = ReadAll(dir / "c.bnk");
    bytes[32936 + 1748 + 4000] ^= 0x01;  // inside the data, far from the padding block
    WriteAll(dir / "c.bnk", bytes);

    EXPECT_EQ(engine.GetFile(bank, 1, dir / "out"), ExtractOutcome::CrcMismatch);
    ASSERT_EQ(ev.warnings.size(), 1u);
    EXPECT_EQ(ev.warnings[0].caption, "POSSIBLE SECURITY BREACH");
    EXPECT_EQ(ev.warnings[0].text,
              "The unscrambled file failed the CRC check!\nThis bank may have been tampered with "
              "or corrupted!");
    const auto out = ReadAll(dir / "out");
    ASSERT_EQ(out.size(), content.size());
    EXPECT_NE(out, content);
    // Nothing but the target was left in its folder (the temporary name is gone).
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 3u);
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

}  // namespace
}  // namespace cofferlane::test
