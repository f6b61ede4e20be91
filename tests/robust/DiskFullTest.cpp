// Banks on a small, nearly full file system (a 2 MiB tmpfs, mounted when the test runs as
// root): adding, re-indexing, extracting and creating fail with "No space left on device" and
// exit 1, the bank stays byte for byte as it was and nothing is left behind; commands that need
// no new space still work, and once space is freed the same commands succeed.
// Checks invariants 1, 4 and 7 of src/bank/BankEngine.h on a real full disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "CliBank.h"
#include "MountPoint.h"

namespace cofferlane::robust {
namespace {

constexpr const char* kNoSpace = "No space left on device";

class DiskFull : public ::testing::Test {
  protected:
    void SetUp() override {
        mount.emplace(MountPoint::Tmpfs(b.Dir("bank"), "2m"));
        if (!mount->Mounted()) GTEST_SKIP() << "no small file system to fill: " << mount->Why();
        std::filesystem::create_directory(b.Dir("bank/out"));
        b.Create();
        b.Add({b.Source("big.bin", 300000, 1), b.Source("small.bin", 20000, 2)});
        ASSERT_EQ(b.Cli().Run({"rm", b.Bank(), "2"}).exitCode, 0);
    }
    void TearDown() override {
        if (mount) mount->Unmount();
    }

    // Fills the file system until only about `bytes` are free.
    void LeaveFree(std::uint64_t bytes) {
        std::filesystem::remove(Filler());
        const std::uint64_t free = mount->Free();
        ASSERT_GT(free, bytes);
        const int fd = ::open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(free - bytes)), 0);
        ::close(fd);
    }
    std::string Filler() const { return b.Dir("bank/filler"); }

    // Runs a command that must fail for want of space and leave everything as it was.
    void ExpectNoSpace(const std::vector<std::string>& args) {
        const Bytes before = ReadAll(b.Bank());
        const auto entries = Entries(b.Dir("bank"));
        const CliResult r = b.Cli().Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(kNoSpace), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(ReadAll(b.Bank()) == before) << "the bank changed";
        EXPECT_EQ(Entries(b.Dir("bank")), entries) << "something was left behind";
        const BankContents c = Contents(b.Bank());
        EXPECT_EQ(c.files.size(), 1u);
        EXPECT_TRUE(c.allCrcGood);
    }

    CliBank b;
    std::optional<MountPoint> mount;
};

TEST_F(DiskFull, CommandsThatNeedSpaceFailCleanly) {
    const std::string more = b.Source("more.bin", 150000, 3);
    const std::string tiny = b.Source("tiny.bin", 3000, 4);
    LeaveFree(60000);
    {
        SCOPED_TRACE("add: the second file of the batch does not fit");
        ExpectNoSpace({"add", b.Bank(), tiny, more});
    }
    {
        SCOPED_TRACE("reindex: no room for the compacted copy");
        ExpectNoSpace({"reindex", b.Bank()});
    }
    {
        SCOPED_TRACE("extract: no room for the plaintext");
        ExpectNoSpace({"extract", b.Bank(), "1", "-o", b.Dir("bank/out")});
    }
    {
        SCOPED_TRACE("create: no room for a new bank");
        LeaveFree(8000);
        const CliResult r = b.Cli().Run({"create", b.Dir("bank/new.bnk")});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(kNoSpace), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(b.Dir("bank/new.bnk")));
    }
    {
        SCOPED_TRACE("commands that only rewrite the header still work");
        LeaveFree(0 + 4096);
        EXPECT_EQ(b.Cli().Run({"crc", b.Bank()}).exitCode, 0);
        EXPECT_EQ(b.Cli().Run({"rename", b.Bank(), "1", "large.bin"}).exitCode, 0);
        EXPECT_EQ(b.Cli().Run({"verify", b.Bank()}).exitCode, 0);
    }
    {
        SCOPED_TRACE("with space again, the same commands succeed");
        std::filesystem::remove(Filler());
        const CliResult add = b.Cli().Run({"add", b.Bank(), tiny, more});
        EXPECT_EQ(add.exitCode, 0) << add.err;
        const CliResult re = b.Cli().Run({"reindex", b.Bank()});
        EXPECT_EQ(re.exitCode, 0) << re.err;
        const BankContents c = Contents(b.Bank());
        ASSERT_EQ(c.files.size(), 3u);
        EXPECT_TRUE(c.allCrcGood);
        EXPECT_EQ(c.files[2].second, ReadAll(more));
    }
}

}  // namespace
}  // namespace cofferlane::robust
