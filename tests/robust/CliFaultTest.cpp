// cofferlane-cli under the fault shim: each command that changes a bank (and extract) is run
// once for every write, sync, truncate and rename it makes, with that call failing. Every run
// must exit 1 with one line on stderr naming the operation and the cause, leave the bank as
// before (or as after, once the last durable step passed; additions always as before), and
// leave no stray file beside the bank or the target.
// Checks invariants 1, 3 and 4 of src/bank/BankEngine.h at the CLI.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "CliBank.h"

namespace cofferlane::robust {
namespace {

struct CliScenario {
    const char* name;
    std::vector<std::string> args;  // after the command name: "{bank}" and "{out}" replaced
    bool allOrNothing;
    bool reindexFirst;  // prepare: delete file 2 first
};

const std::vector<CliScenario>& CliScenarios() {
    static const std::vector<CliScenario> all = {
        {"add", {"add", "{bank}", "{src}/n1.bin", "{src}/n2.bin", "{src}/n3.bin"}, true, false},
        {"extract", {"extract", "{bank}", "2", "-o", "{out}"}, true, false},
        {"rm", {"rm", "{bank}", "1", "3"}, false, false},
        {"rename", {"rename", "{bank}", "2", "renamed.bin"}, false, false},
        {"comment", {"comment", "{bank}", "3", "kept safe"}, false, false},
        {"reindex", {"reindex", "{bank}"}, false, true},
        {"passwd",
         {"passwd", "{bank}", "--cipher", "des", "--new-password-file", "{src}/new-password"},
         false,
         false},
        {"crc", {"crc", "{bank}"}, false, false},
        {"mkdir", {"mkdir", "{bank}", "Letters"}, false, false},
    };
    return all;
}

std::string Substitute(std::string s, const CliBank& b) {
    const std::pair<const char*, std::string> vars[] = {
        {"{bank}", b.Bank()}, {"{out}", b.Dir("out")}, {"{src}", b.Dir("src")}};
    for (const auto& [k, v] : vars)
        if (const auto at = s.find(k); at != std::string::npos) s.replace(at, std::strlen(k), v);
    return s;
}

std::set<std::string> Tree(const CliBank& b) {
    std::set<std::string> out;
    for (const char* d : {"bank", "out"})
        for (const auto& e : Entries(b.Dir(d))) out.insert(std::string(d) + "/" + e);
    return out;
}

class CliFault : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CliFault, EveryFailurePointGivesOneLineAndAWholeBank) {
    const CliScenario& s = CliScenarios()[GetParam()];
    CliBank b;
    b.Create();
    b.Add({b.Source("a.bin", 40000, 1), b.Source("b.bin", 10, 2), b.Source("c.bin", 5000, 3)});
    for (int i = 1; i <= 3; ++i) (void)b.Source("n" + std::to_string(i) + ".bin", 9000 * i, 10 + i);
    const std::string newPassword = "another password\n";
    WriteAll(b.Dir("src/new-password"), Bytes(newPassword.begin(), newPassword.end()));
    if (s.reindexFirst) {
        ASSERT_EQ(b.Cli().Run({"rm", b.Bank(), "2"}).exitCode, 0);
    }
    std::vector<std::string> args;
    for (const auto& a : s.args) args.push_back(Substitute(a, b));

    const Bytes before = ReadAll(b.Bank());
    const std::set<std::string> beforeTree = Tree(b);
    const auto restore = [&] {
        for (const auto& e : Tree(b))
            if (!beforeTree.count(e)) std::filesystem::remove_all(b.Dir(e));
        WriteAll(b.Bank(), before);
    };

    // A clean run under the shim, to count the calls.
    const std::string countFile = b.Dir("capture/counts");
    b.Cli().SetEnv({"LD_PRELOAD=" + ShimPath(), "COFFERLANE_FAULT_COUNT=" + countFile,
                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    const CliResult clean = b.Cli().Run(args);
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    std::map<std::string, int> counts;
    {
        std::ifstream in(countFile);
        std::string kind;
        int n = 0;
        while (in >> kind >> n) counts[kind] = n;
    }
    ASSERT_GT(counts["write"] + counts["rename"], 0);
    const Bytes after = ReadAll(b.Bank());
    const std::set<std::string> afterTree = Tree(b);

    int runs = 0;
    for (const FaultOp op : kAllFaultOps) {
        const std::string kind = FaultOpName(op);
        for (int n = 1; n <= counts[kind]; ++n) {
            const std::string where = std::string(s.name) + " " + kind + " #" + std::to_string(n);
            restore();
            b.Cli().Fault(kind + ":" + std::to_string(n) + ":once");
            const CliResult r = b.Cli().Run(args);
            ++runs;
            EXPECT_EQ(r.exitCode, 1) << where << "\n" << r.err;
            // One line: "cofferlane-cli <command>: Error whilst <operation>: <path>: <cause>".
            const std::string prefix = "cofferlane-cli " + args[0] + ": Error whilst ";
            EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << where << "\n" << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << where << "\n" << r.err;
            // Only writes, syncs, truncates and renames fail here: the line must not blame
            // reading the header.
            EXPECT_EQ(r.err.find("Error whilst Reading Bank Header"), std::string::npos)
                << where << "\n"
                << r.err;
            EXPECT_NE(r.err.find(std::string(": ") + std::strerror(FaultErrno(op))),
                      std::string::npos)
                << where << "\n"
                << r.err;

            const Bytes now = ReadAll(b.Bank());
            if (s.allOrNothing) {
                EXPECT_TRUE(now == before) << where << ": the bank changed";
            } else {
                EXPECT_TRUE(now == before || now == after) << where << ": neither before nor after";
            }
            for (const auto& e : Tree(b)) {
                EXPECT_TRUE(beforeTree.count(e) || afterTree.count(e)) << where << ": stray " << e;
            }
        }
    }
    b.Cli().Fault("");
    RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Commands, CliFault,
                         ::testing::Range<std::size_t>(0, CliScenarios().size()),
                         [](const auto& info) {
                             return std::string(CliScenarios()[info.param].name);
                         });

}  // namespace
}  // namespace cofferlane::robust
