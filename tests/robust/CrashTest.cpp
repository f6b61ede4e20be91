// cofferlane-cli killed with SIGKILL part-way through adding a batch, re-indexing, changing
// the password, extracting, deleting, renaming, commenting and moving to a folder: the fault shim
// kills the child just before its Nth write, sync, truncate or rename, for every such call of the
// command, and for the changes made in place also in the middle of each write (at its first 4 KiB
// boundary). After each kill the bank must open with either its old or its new contents (a new
// password: the old password and the old bank, or the new password and the same files under it),
// with no false full-file CRC alarm, every listed file must extract with a good CRC, the next
// command must work, what the killed command left unfinished beside the bank or the target is wiped
// by the next command of its kind, and a journal it left is settled by the next writer. Checks
// invariants 1, 3, 4, 8, 10 and 15 of src/bank/BankEngine.h.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "CliBank.h"

namespace cofferlane::robust {
namespace {

std::map<std::string, int> CountCalls(CliBank& b, const std::vector<std::string>& args) {
    const std::string countFile = b.Dir("capture/counts");
    b.Cli().SetEnv({"LD_PRELOAD=" + ShimPath(), "COFFERLANE_FAULT_COUNT=" + countFile,
                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    const CliResult r = b.Cli().Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, int> counts;
    std::ifstream in(countFile);
    std::string kind;
    int n = 0;
    while (in >> kind >> n) counts[kind] = n;
    b.Cli().Fault("");
    return counts;
}

enum class Command { Add, ReIndex, Passwd, Extract, Rm, Rename, Comment, Mv };

constexpr const char* kNewPassword = "crash test, new";

struct CrashCase {
    const char* name;
    Command command;
    int minKills;  // the command's writes, syncs, truncates and renames, at the least
    bool tear;     // also torn part-way through each write (a change made in place)
};

class Crash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(Crash, KilledAtEveryStepTheBankIsOldOrNewAndUsable) {
    const CrashCase& c = GetParam();
    CliBank b;
    b.Create();
    b.Add({b.Source("a.bin", 70000, 1), b.Source("b.bin", 3, 2), b.Source("c.bin", 33000, 3),
           b.Source("d.bin", 9000, 4)});
    const bool passwd = c.command == Command::Passwd;
    // Whole-bank rewrites: one rename puts the new bank in place.
    const bool reindex = c.command == Command::ReIndex || passwd;
    const std::string passwordFile = b.Scratch() / "password";
    const std::string newPasswordFile = b.Scratch() / "new-password";
    const auto usePassword = [&](const std::string& pw) {
        const std::string line = pw + "\n";
        WriteAll(passwordFile, Bytes(line.begin(), line.end()));
    };
    usePassword(kNewPassword);
    std::filesystem::copy_file(passwordFile, newPasswordFile);
    usePassword(kCliPassword);
    std::vector<std::string> args;
    if (passwd) {
        ASSERT_EQ(b.Cli().Run({"rm", b.Bank(), "3"}).exitCode, 0);
        args = {"passwd", b.Bank(), "--cipher", "des", "--new-password-file", newPasswordFile};
    } else if (c.command == Command::ReIndex) {
        ASSERT_EQ(b.Cli().Run({"rm", b.Bank(), "1", "3"}).exitCode, 0);
        args = {"reindex", b.Bank()};
    } else if (c.command == Command::Extract) {
        args = {"extract", b.Bank(), "1", "-o", b.Dir("out")};
    } else if (c.command == Command::Rm) {
        args = {"rm", b.Bank(), "2"};
    } else if (c.command == Command::Rename) {
        args = {"rename", b.Bank(), "1", "renamed.bin"};
    } else if (c.command == Command::Comment) {
        args = {"comment", b.Bank(), "3", "noted"};
    } else if (c.command == Command::Mv) {
        ASSERT_EQ(b.Cli().Run({"mkdir", b.Bank(), "Moved"}).exitCode, 0);
        args = {"mv", b.Bank(), "1", "3", "4", "Moved"};
    } else {
        args = {"add",
                b.Bank(),
                b.Source("n1.bin", 100000, 11),
                b.Source("n2.bin", 0, 12),
                b.Source("n3.bin", 40000, 13),
                b.Source("n4.bin", 31999, 14)};
    }
    const std::string next = b.Source("next.bin", 1234, 21);
    // With a stored full-file CRC, a crash part-way must not leave a false alarm behind.
    ASSERT_EQ(b.Cli().Run({"crc", b.Bank()}).exitCode, 0);

    const Bytes before = ReadAll(b.Bank());
    const BankContents oldContents = Contents(b.Bank());
    const auto beforeEntries = Entries(b.Dir("bank"));
    const auto counts = CountCalls(b, args);
    const Bytes after = ReadAll(b.Bank());
    const BankContents newContents = Contents(b.Bank(), passwd ? kNewPassword : kCliPassword);
    ASSERT_TRUE(oldContents.allCrcGood && newContents.allCrcGood);
    if (passwd) {
        ASSERT_EQ(newContents, oldContents) << "the same files under the new password";
        ASSERT_EQ(Contents(b.Bank()).status, OpenStatus::WrongPassword);
    }
    if (c.command != Command::Extract && c.command != Command::ReIndex &&
        c.command != Command::Passwd) {
        ASSERT_NE(oldContents, newContents);
    }

    int kills = 0;
    int leftovers = 0;
    int journals = 0;
    std::vector<std::pair<std::string, std::string>> points;  // kind:n, action
    for (const auto& [kind, count] : counts) {
        for (int n = 1; n <= count; ++n) {
            points.emplace_back(kind + ":" + std::to_string(n), "kill");
            if (c.tear && kind == "write")
                points.emplace_back(kind + ":" + std::to_string(n), "tear");
        }
    }
    for (const auto& [point, action] : points) {
        {
            const std::string where = std::string(c.name) + ": " +
                                      (action == "kill" ? "killed before " : "torn at ") + point;
            WriteAll(b.Bank(), before);
            usePassword(kCliPassword);
            b.Cli().Fault(point + ":" + action);
            const CliResult r = b.Cli().Run(args);
            b.Cli().Fault("");
            ASSERT_EQ(r.signal, SIGKILL) << where << " (exit " << r.exitCode << ")\n" << r.err;
            ++kills;

            // A new password is in force once the new bank is in place, and only then.
            const bool rekeyed = passwd && ReadAll(b.Bank()) != before;
            const std::string password = rekeyed ? kNewPassword : kCliPassword;
            const BankContents now = Contents(b.Bank(), password);
            {
                NullBankEvents quiet;
                BankEngine engine(quiet);
                Bank bank;
                const OpenResult opened = engine.OpenBank(bank, b.Bank(), password);
                EXPECT_FALSE(opened.fullCrcMismatch) << where << ": false full-file CRC alarm";
            }
            EXPECT_EQ(now.status, OpenStatus::Opened) << where;
            EXPECT_TRUE(now.allCrcGood) << where;
            EXPECT_TRUE(now == oldContents || now == newContents) << where;
            if (reindex) {
                // The bank is replaced by one rename: it is one file or the other, whole.
                const Bytes bytes = ReadAll(b.Bank());
                EXPECT_TRUE(bytes == before || bytes == after) << where;
            }
            // A killed re-index may leave its unfinished copy beside the bank, and a killed
            // extraction its partial plaintext beside the target; a change in place its journal
            // beside the bank; nothing else may appear.
            const std::string leftDir =
                c.command == Command::Extract ? b.Dir("out") : b.Dir("bank");
            const auto leftBefore =
                c.command == Command::Extract ? std::set<std::string>{} : beforeEntries;
            const char* const leftSuffix = c.command == Command::Extract ? ".part" : ".reindex";
            const std::string journal = b.Dir("bank/.vault.bnk.journal");
            const bool journalLeft = std::filesystem::exists(journal);
            bool left = false;
            for (const auto& e : Entries(leftDir)) {
                if (leftBefore.count(e) || e == "a.bin" || e == ".vault.bnk.journal") continue;
                left = true;
                EXPECT_TRUE(c.command != Command::Add && e.ends_with(leftSuffix))
                    << where << ": left " << e;
            }
            if (left) {
                ++leftovers;
                // The next command of the same kind wipes what the killed one left unfinished;
                // after a password change that got through, a re-index under the new one.
                if (rekeyed) usePassword(kNewPassword);
                const CliResult again =
                    b.Cli().Run(rekeyed ? std::vector<std::string>{"reindex", b.Bank()} : args);
                EXPECT_EQ(again.exitCode, 0) << where << "\n" << again.err;
                for (const auto& e : Entries(leftDir))
                    EXPECT_FALSE(e.ends_with(leftSuffix)) << where << ": still there: " << e;
            }
            std::filesystem::remove(b.Dir("out/a.bin"));
            const bool nowRekeyed = passwd && ReadAll(b.Bank()) != before;
            if (nowRekeyed) usePassword(kNewPassword);

            // The next command works on what the crash left; as the next writer it settles a
            // journal the killed one left.
            const CliResult add = b.Cli().Run({"add", b.Bank(), next});
            EXPECT_EQ(add.exitCode, 0) << where << "\n" << add.err;
            EXPECT_FALSE(std::filesystem::exists(journal)) << where;
            if (journalLeft) ++journals;
            const CliResult verify = b.Cli().Run({"verify", b.Bank()});
            EXPECT_EQ(verify.exitCode, 0) << where << "\n" << verify.out << verify.err;
            const BankContents then = Contents(b.Bank(), nowRekeyed ? kNewPassword : kCliPassword);
            ASSERT_EQ(then.files.size(), now.files.size() + 1) << where;
            EXPECT_EQ(then.files.back().second, ReadAll(next)) << where;
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("leftovers", leftovers);
    std::printf(
        "%s: %d kill points, %d left an unfinished file (wiped by the next run), %d a journal "
        "(settled by the next writer)\n",
        c.name, kills, leftovers, journals);
    EXPECT_GE(kills, c.minKills);
}

INSTANTIATE_TEST_SUITE_P(Commands, Crash,
                         ::testing::Values(CrashCase{"add", Command::Add, 10, false},
                                           CrashCase{"reindex", Command::ReIndex, 10, false},
                                           CrashCase{"passwd", Command::Passwd, 10, false},
                                           CrashCase{"extract", Command::Extract, 5, false},
                                           CrashCase{"rm", Command::Rm, 6, true},
                                           CrashCase{"rename", Command::Rename, 6, true},
                                           CrashCase{"comment", Command::Comment, 6, true},
                                           CrashCase{"mv", Command::Mv, 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// cofferlane-cli recover killed just before each of its writes, syncs and renames: the damaged
// bank is as it was, the new bank is absent or whole (never half), and what a killed run left
// unfinished beside the new bank's name is wiped by the next recover to that name.
TEST(CrashRecover, KilledAtEveryStepTheNewBankIsAbsentOrWhole) {
    CliBank b;
    b.Create();
    b.Add({b.Source("a.bin", 70000, 1), b.Source("b.bin", 3, 2), b.Source("c.bin", 33000, 3)});
    Bytes damaged = ReadAll(b.Bank());
    std::fill_n(damaged.begin(), kBankHeaderSize, 0);  // the header lost: the records are scanned
    WriteAll(b.Bank(), damaged);
    const std::string out = b.Dir("out/new.bnk");
    const std::vector<std::string> args = {"recover", b.Bank(), "--output", out};
    const auto counts = CountCalls(b, args);
    const BankContents whole = Contents(out);
    ASSERT_EQ(whole.status, OpenStatus::Opened);
    ASSERT_EQ(whole.files.size(), 3u);
    ASSERT_TRUE(whole.allCrcGood);

    int kills = 0;
    int leftovers = 0;
    for (const auto& [kind, count] : counts) {
        for (int n = 1; n <= count; ++n) {
            const std::string where = "recover: killed before " + kind + " #" + std::to_string(n);
            std::filesystem::remove(out);
            b.Cli().Fault(kind + ":" + std::to_string(n) + ":kill");
            const CliResult r = b.Cli().Run(args);
            b.Cli().Fault("");
            ASSERT_EQ(r.signal, SIGKILL) << where << " (exit " << r.exitCode << ")\n" << r.err;
            ++kills;
            EXPECT_TRUE(ReadAll(b.Bank()) == damaged) << where << ": the damaged bank changed";
            if (std::filesystem::exists(out)) {
                EXPECT_EQ(Contents(out), whole) << where << ": a new bank that is not whole";
            }
            bool left = false;
            for (const auto& e : Entries(b.Dir("out"))) {
                if (e == "new.bnk") continue;
                left = true;
                EXPECT_TRUE(e.starts_with(".new.bnk.") && e.ends_with(".new"))
                    << where << ": " << e;
            }
            if (left) ++leftovers;
            // The next recover to that name works and wipes what the killed one left.
            std::filesystem::remove(out);
            const CliResult again = b.Cli().Run(args);
            EXPECT_EQ(again.exitCode, 0) << where << "\n" << again.err;
            EXPECT_EQ(Entries(b.Dir("out")), std::set<std::string>{"new.bnk"}) << where;
            EXPECT_EQ(Contents(out), whole) << where;
        }
    }
    RecordProperty("kills", kills);
    RecordProperty("leftovers", leftovers);
    std::printf("recover: %d kill points, %d left an unfinished file (wiped by the next run)\n",
                kills, leftovers);
    EXPECT_GE(kills, 6);
}

// The case that was found: "rm 1" on a bank of 1000 files shifts an offset table that runs
// over the header's first page boundary. Torn there (or anywhere in any of its writes), the
// bank must list the 1000 files or the 999, each once, and verify clean.
TEST(TornHeader, DeletingTheFirstOfAThousandFiles) {
    CliBank b;
    b.Create();
    std::vector<std::string> files;
    for (int i = 0; i < 1000; ++i)
        files.push_back(b.Source("f" + std::to_string(i) + ".txt", static_cast<std::size_t>(i % 9),
                                 static_cast<unsigned>(i)));
    b.Add(files);
    ASSERT_EQ(b.Cli().Run({"crc", b.Bank()}).exitCode, 0);
    const Bytes before = ReadAll(b.Bank());
    const std::vector<std::string> rm = {"rm", b.Bank(), "1"};
    const int writes = CountCalls(b, rm)["write"];
    ASSERT_GT(writes, 0);
    const auto listing = [&] {
        NullBankEvents quiet;
        BankEngine engine(quiet);
        Bank bank;
        const OpenResult r = engine.OpenBank(bank, b.Bank(), kCliPassword);
        EXPECT_EQ(r.status, OpenStatus::Opened);
        EXPECT_EQ(r.readOnly, ReadOnly::No);
        EXPECT_FALSE(r.fullCrcMismatch);
        std::vector<std::string> names;
        for (const auto& e : engine.ListFiles(bank)) names.push_back(e.record.FileName);
        EXPECT_TRUE(engine.VerifyBank(bank).badFiles.empty());
        return names;
    };
    std::vector<std::string> all;
    for (const auto& f : files) all.push_back(f);
    const std::vector<std::string> rest(all.begin() + 1, all.end());
    for (int n = 1; n <= writes; ++n) {
        for (const char* action : {"tear", "tear4096", "kill"}) {
            const std::string where = std::string(action) + " at write " + std::to_string(n);
            WriteAll(b.Bank(), before);
            b.Cli().Fault("write:" + std::to_string(n) + ":" + action);
            const CliResult r = b.Cli().Run(rm);
            b.Cli().Fault("");
            ASSERT_EQ(r.signal, SIGKILL) << where << "\n" << r.err;
            const auto seen = listing();
            EXPECT_TRUE(seen == all || seen == rest) << where << ": " << seen.size() << " files";
            const CliResult verify = b.Cli().Run({"verify", b.Bank()});
            EXPECT_EQ(verify.exitCode, 0) << where << "\n" << verify.out << verify.err;
            // The next writer settles what the kill left; the bank then lists the same.
            const CliResult mkdir = b.Cli().Run({"mkdir", b.Bank(), "after"});
            EXPECT_EQ(mkdir.exitCode, 0) << where << "\n" << mkdir.err;
            EXPECT_TRUE(listing() == seen) << where;
            EXPECT_EQ(Entries(b.Dir("bank")), std::set<std::string>{"vault.bnk"}) << where;
        }
    }
}

}  // namespace
}  // namespace cofferlane::robust
