// Two cofferlane-cli processes on one bank. The first is stopped (SIGSTOP from the fault shim)
// in the middle of its work while it holds the bank's lock; a second command then meets
// "File is being used by another application" and changes nothing, or, when both only read,
// goes ahead. The first then finishes normally.
// Checks invariant 5 of src/bank/BankEngine.h.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "CliBank.h"

namespace cofferlane::robust {
namespace {

constexpr const char* kInUse = "File is being used by another application";

// Starts `first` stopped just before its first write, holding its lock.
pid_t StartStopped(CliBank& b, const std::vector<std::string>& first) {
    b.Cli().Fault("write:1:stop");
    const pid_t pid = b.Cli().Start(first, 1);
    b.Cli().Fault("");
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    EXPECT_TRUE(WIFSTOPPED(status)) << "the first command did not stop";
    return pid;
}

TEST(TwoProcesses, AWriterKeepsEveryOtherCommandOut) {
    CliBank b;
    b.Create();
    b.Add({b.Source("a.bin", 5000, 1), b.Source("b.bin", 7000, 2)});
    const std::string mine = b.Source("mine.bin", 50000, 3);
    const std::string theirs = b.Source("theirs.bin", 400, 4);
    const Bytes before = ReadAll(b.Bank());

    const pid_t first = StartStopped(b, {"add", b.Bank(), mine});
    const std::vector<std::vector<std::string>> others = {
        {"add", b.Bank(), theirs},
        {"ls", b.Bank()},
        {"extract", b.Bank(), "1", "-o", b.Dir("out")},
        {"rm", b.Bank(), "1"},
        {"reindex", b.Bank()},
        {"crc", b.Bank()},
        {"mkdir", b.Bank(), "Other"},
    };
    for (const auto& args : others) {
        SCOPED_TRACE(args[0]);
        const CliResult r = b.Cli().Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(kInUse), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("I/O error 32"), std::string::npos) << r.err;
        EXPECT_TRUE(ReadAll(b.Bank()) == before) << "the second command changed the bank";
    }
    EXPECT_TRUE(Entries(b.Dir("out")).empty());

    ::kill(first, SIGCONT);
    const CliResult done = b.Cli().Wait(first, 1);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    const BankContents c = Contents(b.Bank());
    ASSERT_EQ(c.files.size(), 3u);
    EXPECT_TRUE(c.allCrcGood);
    EXPECT_EQ(c.files[2].second, ReadAll(mine));
}

TEST(TwoProcesses, ReadersShareButKeepWritersOut) {
    CliBank b;
    b.Create();
    b.Add({b.Source("a.bin", 90000, 1)});
    const Bytes before = ReadAll(b.Bank());

    // An extraction holds the shared lock while it writes its target.
    const pid_t first = StartStopped(b, {"extract", b.Bank(), "1", "-o", b.Dir("out")});
    const CliResult ls = b.Cli().Run({"ls", b.Bank()});
    EXPECT_EQ(ls.exitCode, 0) << ls.err;
    EXPECT_NE(ls.out.find("a.bin"), std::string::npos);
    const CliResult add = b.Cli().Run({"add", b.Bank(), b.Source("b.bin", 10, 2)});
    EXPECT_EQ(add.exitCode, 1) << add.err;
    EXPECT_NE(add.err.find(kInUse), std::string::npos) << add.err;
    EXPECT_TRUE(ReadAll(b.Bank()) == before);

    ::kill(first, SIGCONT);
    const CliResult done = b.Cli().Wait(first, 1);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_TRUE(ReadAll(b.Dir("out/a.bin")) == ReadAll(b.Dir("src/a.bin")));
}

}  // namespace
}  // namespace cofferlane::robust
