// Replays the fuzzer's seeds and stored findings (tests/data/fuzz) and the hostile fixtures
// through the fuzz target, so a finding stays fixed; in the sanitizer build any out-of-bounds
// access or undefined behaviour on them fails the run.

#include <gtest/gtest.h>

#include <filesystem>

#include "RobustSupport.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/format/BankFormat.h"
#include "bank/format/IconImage.h"

extern "C" int BankReaderFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int BankRecordsFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int IconFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int CodecFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int RecoverFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int JournalFuzzOne(const std::uint8_t* data, std::size_t size);

namespace cofferlane::robust {
namespace {

std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzReplay, SeedsAreValidBanksOfEveryCipherCode) {
    std::set<std::uint16_t> codes;
    for (const auto& path : FilesUnder(FuzzData("seeds"))) {
        SCOPED_TRACE(path);
        NullBankEvents quiet;
        BankEngine engine(quiet);
        Bank bank;
        // Reading only: the seeds are opened in place with the right password.
        ASSERT_EQ(engine.OpenBank(bank, path, "fuzz").status, OpenStatus::Opened);
        EXPECT_EQ(engine.ListFiles(bank).size(), 2u);
        const VerifyReport report = engine.VerifyBank(bank);
        EXPECT_TRUE(report.badFiles.empty());
        EXPECT_TRUE(report.fullCrcChecked && report.fullCrcGood);
        codes.insert(bank.header.CipherCode);
    }
    EXPECT_EQ(codes, (std::set<std::uint16_t>{85, 88, 96, 98, 101, 104, 112, 114}));
}

TEST(FuzzReplay, StoredInputsRunCleanly) {
    // Every stored input goes through every target: a finding of one is at worst a strange
    // input for the others.
    auto inputs = FilesUnder(FuzzDataDir());
    const auto hostile = FilesUnder(HostileDir());
    inputs.insert(inputs.end(), hostile.begin(), hostile.end());
    std::size_t replayed = 0;
    for (const auto& path : inputs) {
        if (path.ends_with(".md")) continue;
        SCOPED_TRACE(path);
        const Bytes data = ReadAll(path);
        EXPECT_EQ(BankReaderFuzzOne(data.data(), data.size()), 0);
        EXPECT_EQ(BankRecordsFuzzOne(data.data(), data.size()), 0);
        EXPECT_EQ(IconFuzzOne(data.data(), data.size()), 0);
        EXPECT_EQ(CodecFuzzOne(data.data(), data.size()), 0);
        EXPECT_EQ(RecoverFuzzOne(data.data(), data.size()), 0);
        EXPECT_EQ(JournalFuzzOne(data.data(), data.size()), 0);
        ++replayed;
    }
    // The seeds of the targets, the hostile fixtures.
    EXPECT_GE(replayed, 16u + 4u + 3u + 8u);
}

TEST(FuzzReplay, IconSeedsAreReadableIcons) {
    // A seed the reader refuses would leave the fuzzer at the first check.
    const auto seeds = FilesUnder(FuzzData("icon-seeds"));
    ASSERT_EQ(seeds.size(), 4u);
    for (const auto& path : seeds) {
        SCOPED_TRACE(path);
        const Bytes seed = ReadAll(path);
        EXPECT_TRUE(ReadIconImage(seed).has_value());
    }
}

TEST(FuzzReplay, JournalSeedsReachTheJournal) {
    // Each seed is a seed bank cut off in the middle of a change, with its journal: read
    // through the journal it is that seed bank again, whole.
    const auto seeds = FilesUnder(FuzzData("journal-seeds"));
    ASSERT_EQ(seeds.size(), 3u);
    const Bytes original = ReadAll(FuzzData("seeds/bank-88.bnk"));
    for (const auto& path : seeds) {
        SCOPED_TRACE(path);
        const Bytes seed = ReadAll(path);
        ASSERT_GT(seed.size(), 4u);
        const std::size_t n = seed[0] | seed[1] << 8 | seed[2] << 16 | std::size_t{seed[3]} << 24;
        ASSERT_LT(4 + n, seed.size());
        ScratchDir dir;
        WriteAll(dir / "b.bnk", Bytes(seed.begin() + 4, seed.begin() + 4 + static_cast<long>(n)));
        WriteAll(dir / ".b.bnk.journal",
                 Bytes(seed.begin() + 4 + static_cast<long>(n), seed.end()));
        EXPECT_NE(ReadAll(dir / "b.bnk"), original) << "the change was not cut off";
        NullBankEvents quiet;
        BankEngine engine(quiet);
        Bank bank;
        const OpenResult r = engine.OpenBank(bank, dir / "b.bnk", "fuzz");
        ASSERT_EQ(r.status, OpenStatus::Opened);
        EXPECT_EQ(r.readOnly, ReadOnly::No);
        engine.ChangeHeader(bank, [](Bank&) {});
        // As the seed bank, but for the path the header names now (and its CRC).
        Bytes now = ReadAll(dir / "b.bnk");
        Bytes was = original;
        for (Bytes* b : {&now, &was}) {
            std::fill_n(b->begin() + header_offset::BankPath, 251, 0);
            std::fill_n(b->begin() + header_offset::HeaderCrc, 4, 0);
        }
        EXPECT_TRUE(now == was);
    }
}

TEST(FuzzReplay, RecordSeedsRebuildTheSeedBanks) {
    // The record seeds must reach the deep paths: each decodes to a bank that opens.
    const auto seeds = FilesUnder(FuzzData("records-seeds"));
    ASSERT_EQ(seeds.size(), 8u);
    for (const auto& path : seeds) {
        SCOPED_TRACE(path);
        const Bytes seed = ReadAll(path);
        const std::string code = path.substr(path.rfind('-') + 1);
        const Bytes bank = ReadAll(FuzzData("seeds/bank-") + code + ".bnk");
        ASSERT_GT(seed.size(), 3u + 8u);
        const std::size_t count = seed[2];
        EXPECT_EQ(count, 2u);
        // What follows the offsets is exactly the seed bank after its header.
        EXPECT_TRUE(std::equal(seed.begin() + 3 + 4 * count, seed.end(),
                               bank.begin() + kBankHeaderSize, bank.end()));
    }
}

}  // namespace
}  // namespace cofferlane::robust
