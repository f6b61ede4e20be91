// Replays the fuzzer's seeds and stored findings (tests/data/fuzz) and the hostile fixtures
// through the fuzz target, so a finding stays fixed; in the sanitizer build any out-of-bounds
// access or undefined behaviour on them fails the run.

#include <gtest/gtest.h>

#include <filesystem>

#include "RobustSupport.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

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
    for (const auto& path : FilesUnder(FuzzDataDir() + "/seeds")) {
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
        codes.insert(bank.record.CipherCode);
    }
    EXPECT_EQ(codes, (std::set<std::uint16_t>{85, 88, 96, 98, 101, 104, 112, 114}));
}

TEST(FuzzReplay, StoredInputsRunCleanly) {
    auto inputs = FilesUnder(FuzzDataDir());
    const auto hostile = FilesUnder(HostileDir());
    inputs.insert(inputs.end(), hostile.begin(), hostile.end());
    for (const auto& path : inputs) {
        if (path.ends_with(".md")) continue;
        SCOPED_TRACE(path);
        const Bytes data = ReadAll(path);
        EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
    }
}

}  // namespace
}  // namespace cofferlane::robust
