// Every operation that changes a bank (and extraction, which writes beside its target) is run
// against a file system that fails its Nth write, sync, truncate or rename, once or for good,
// for every N up to the number of such calls the operation makes. Each run must:
//  - hand exactly the injected error to the caller;
//  - leave the bank byte for byte as before the operation or, where the operation's last
//    durable step had already passed, as after it (additions: always as before); where a
//    failure that stays (for good) kept the engine from undoing an in-place write itself, a
//    reader sees the bank as before through its journal, and the next writer puts it back;
//  - leave no stray file beside the bank or the target (the journal only in that case);
//  - leave a bank that opens with the right password and whose every file passes its CRC.
// Checks invariants 1 to 4, 6, 7, 11 and 15 of src/bank/BankEngine.h.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "RobustSupport.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"
#include "bank/format/BankFormat.h"
#include "bank/storage/Replacement.h"

namespace cofferlane::robust {
namespace {

constexpr const char* kPassword = "fault line";

struct Env {
    std::string dir;
    std::string bank;
    std::string out;  // extraction folder
    std::vector<std::string> sources;
};

// What the operation handed back: the error it threw, or the error text of a batch result.
struct Outcome {
    std::optional<BankIoError> thrown;
    std::string batchError;
    bool batchFailed = false;
};

struct Scenario {
    const char* name;
    // Extra preparation of the bank (beyond three files added) with a fault-free engine.
    std::function<void(BankEngine&, Bank&, const Env&)> prepare;
    std::function<void(BankEngine&, Bank&, const Env&, Outcome&)> run;
    bool allOrNothing;  // the bank must always be exactly as before on failure
    bool headerOnly;    // changes nothing but the header (invariant 6)
    // Where an operation that only reads the bank writes a new one (recovery); a failed run
    // leaves it absent or whole.
    std::function<std::string(const Env&)> newBank = {};
};

void RunScenario(const Scenario& s, BankEngine& engine, Bank& bank, const Env& env, Outcome& out) {
    try {
        s.run(engine, bank, env, out);
    } catch (const BankIoError& e) {
        out.thrown = e;
    }
}

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> all = {
        {"add one file",
         {},
         [](BankEngine& e, Bank& b, const Env& env, Outcome&) {
             EXPECT_TRUE(e.AddFile(b, env.sources[0], "\\"));
         },
         true,
         false},
        {"add a batch",
         {},
         [](BankEngine& e, Bank& b, const Env& env, Outcome& out) {
             const BatchResult r = e.AddFiles(b, env.sources, "\\");
             out.batchFailed = !r.added;
             out.batchError = r.error;
         },
         true,
         false},
        {"extract",
         {},
         [](BankEngine& e, Bank& b, const Env& env, Outcome&) {
             EXPECT_EQ(e.GetFile(b, 2, env.out + "/two.bin"), ExtractOutcome::Written);
         },
         true,
         false},
        {"extract a pinned file, target chosen from its record",
         {},
         [](BankEngine& e, Bank& b, const Env& env, Outcome&) {
             const auto listed = e.ListFiles(b);
             EXPECT_EQ(e.GetFile(b, listed.at(1).ref,
                                 [&](const BankedFileHeader& rec) {
                                     EXPECT_EQ(FileNamePart(rec.FileName), "existing.bin");
                                     return env.out + "/two.bin";
                                 }),
                       ExtractOutcome::Written);
         },
         true,
         false},
        {"replace one file's data",
         {},
         [](BankEngine& e, Bank& b, const Env& env, Outcome&) {
             const auto listed = e.ListFiles(b);
             EXPECT_EQ(e.ReplaceFileData(b, listed.at(1).ref, env.sources[0]), ChangeResult::Done);
         },
         true,
         false},
        {"delete pinned files",
         {},
         [](BankEngine& e, Bank& b, const Env&, Outcome&) {
             const auto listed = e.ListFiles(b);
             EXPECT_EQ(e.DelFiles(b, {listed.at(0).ref, listed.at(2).ref}), ChangeResult::Done);
         },
         false,
         true},
        {"comment in one step",
         {},
         [](BankEngine& e, Bank& b, const Env&, Outcome&) {
             const auto listed = e.ListFiles(b);
             EXPECT_EQ(e.SetFileComment(b, listed.at(2).ref, "a comment that must survive"),
                       ChangeResult::Done);
         },
         false,
         false},
        {"move pinned files to a folder",
         [](BankEngine& e, Bank& b, const Env&) {
             EXPECT_EQ(e.AddFolder(b, "Letters"), FolderResult::Done);
             e.StoreFullFileCrc(b);
         },
         [](BankEngine& e, Bank& b, const Env&, Outcome&) {
             const auto listed = e.ListFiles(b);
             EXPECT_EQ(e.MoveFiles(b, {listed.at(0).ref, listed.at(2).ref}, "Letters"),
                       MoveResult::Done);
         },
         false, false},
        {"delete",
         {},
         [](BankEngine& e, Bank& b, const Env&, Outcome&) {
             (void)e.DelFiles(b, {1, 3});
         },
         false,
         true},
        {"rename",
         {},
         [](BankEngine& e, Bank& b, const Env&, Outcome&) {
             (void)e.RenameBankedFile(b, 2, "renamed.txt");
         },
         false,
         false},
        {"comment",
         {},
         [](BankEngine& e, Bank& b, const Env&, Outcome&) {
             BankedFileHeader rec;
             e.GetFileInfo(b, 3, rec);
             rec.Comment = "a comment that must survive";
             EXPECT_EQ(e.SetFileInfo(b, rec, 3), ChangeResult::Done);
         },
         false,
         false},
        {"re-index", [](BankEngine& e, Bank& b, const Env&) { (void)e.DelFiles(b, {2}); },
         [](BankEngine& e, Bank& b, const Env&, Outcome&) { e.ReIndexBank(b); }, false, false},
        // The same password under another cipher: the checks below open with kPassword.
        {"change password (cipher and mode)",
         [](BankEngine& e, Bank& b, const Env&) { (void)e.DelFiles(b, {2}); },
         [](BankEngine& e, Bank& b, const Env&, Outcome&) { e.ChangePassword(b, kPassword, 112); },
         false, false},
        {"full-file CRC",
         {},
         [](BankEngine& e, Bank& b, const Env&, Outcome&) { e.StoreFullFileCrc(b); },
         false,
         true},
        {"header write (new folder)",
         {},
         [](BankEngine& e, Bank& b, const Env&, Outcome&) {
             EXPECT_EQ(e.AddFolder(b, "Letters"), FolderResult::Done);
         },
         false,
         true},
        {"header write (bank comment)",
         {},
         [](BankEngine& e, Bank& b, const Env&, Outcome&) {
             e.ChangeHeader(b, [&](Bank& fresh) { e.SetBankComment(fresh, 1, "first line"); });
         },
         false,
         true},
        {"recover into a new bank",
         {},
         [](BankEngine& e, Bank& b, const Env& env, Outcome&) {
             EXPECT_EQ(e.Recover(b.header.BankPath, kPassword, env.out + "/recovered.bnk").status,
                       RecoverStatus::Written);
         },
         true,
         false,
         [](const Env& env) { return env.out + "/recovered.bnk"; }},
    };
    return all;
}

class FaultInjection : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        env.dir = scratch.Path();
        env.bank = scratch / "vault.bnk";
        env.out = scratch / "out";
        std::filesystem::create_directory(env.out);
        std::filesystem::create_directory(scratch / "src");
        // Sizes around the 32000-byte copy chunk and an empty file.
        const std::size_t sizes[] = {70001, 0, 4093};
        for (std::size_t i = 0; i < 3; ++i) {
            env.sources.push_back(scratch / ("src/source" + std::to_string(i) + ".bin"));
            WriteAll(env.sources.back(), RandomBytes(sizes[i], static_cast<unsigned>(i + 1)));
        }
        const std::string seedFile = scratch / "src/existing.bin";
        WriteAll(seedFile, RandomBytes(33000, 99));

        NullBankEvents quiet;
        BankEngine plain(quiet);
        Bank bank;
        bank.InitNew(env.bank, 88, kPassword);
        ASSERT_TRUE(plain.CreateBank(bank));
        // Three files to work on: a short one, one over a chunk, another short one.
        const std::string initial[] = {env.sources[2], seedFile, env.sources[2]};
        ASSERT_TRUE(plain.AddFiles(bank, initial, "\\").added);
        if (const auto& prepare = Scenarios()[GetParam()].prepare) prepare(plain, bank, env);
        before = ReadAll(env.bank);
        beforeEntries = Entries(env.dir);
    }

    // Puts the bank back as it was before the operation and removes what the run created.
    void Restore() {
        for (const auto& e : Entries(env.dir))
            if (!beforeEntries.count(e)) std::filesystem::remove_all(env.dir + "/" + e);
        WriteAll(env.bank, before);
    }

    void OpenWith(BankEngine& engine, Bank& bank) {
        ASSERT_EQ(engine.OpenBank(bank, env.bank, kPassword).status, OpenStatus::Opened);
    }

    // The bank opens and every listed file passes its CRC.
    void ExpectSound(const std::string& where) {
        NullBankEvents quiet;
        BankEngine engine(quiet);
        Bank bank;
        ASSERT_EQ(engine.OpenBank(bank, env.bank, kPassword).status, OpenStatus::Opened) << where;
        const VerifyReport report = engine.VerifyBank(bank);
        EXPECT_TRUE(report.badFiles.empty()) << where;
        EXPECT_EQ(engine.ListFiles(bank).size(), bank.header.FileCount) << where;
    }

    ScratchDir scratch;
    Env env;
    Bytes before;
    std::set<std::string> beforeEntries;
};

TEST_P(FaultInjection, EveryFailurePointLeavesTheBankWhole) {
    const Scenario& s = Scenarios()[GetParam()];
    FaultyFileSystem fs;
    RecordingEvents events;
    BankEngine engine(events, fs);

    // A clean run: the state after, and how many calls of each kind the operation makes.
    Bytes after;
    std::set<std::string> afterEntries;
    std::array<int, kAllFaultOps.size()> counts{};
    {
        Bank bank;
        OpenWith(engine, bank);
        fs.Disarm();
        Outcome out;
        RunScenario(s, engine, bank, env, out);
        ASSERT_FALSE(out.thrown) << out.thrown->OneLine();
        ASSERT_FALSE(out.batchFailed) << out.batchError;
        for (const FaultOp op : kAllFaultOps) counts[static_cast<std::size_t>(op)] = fs.Count(op);
        after = ReadAll(env.bank);
        afterEntries = Entries(env.dir);
    }
    if (s.headerOnly) {
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(std::equal(after.begin() + kBankHeaderSize, after.end(),
                               before.begin() + kBankHeaderSize))
            << "a header write changed bytes after the header";
    }
    const bool extracting = std::string_view(s.name).starts_with("extract");
    ASSERT_TRUE(extracting || s.newBank ? after == before : after != before);
    const Bytes extracted = RandomBytes(33000, 99);

    int runs = 0;
    for (const FaultOp op : kAllFaultOps) {
        for (const int mode : {0, 1, 2}) {  // once, for good, torn (writes only)
            const bool forGood = mode == 1;
            const bool torn = mode == 2;
            if (torn && op != FaultOp::Write) continue;
            for (int n = 1; n <= counts[static_cast<std::size_t>(op)]; ++n) {
                const std::string where = std::string(s.name) + ": " + FaultOpName(op) + " #" +
                                          std::to_string(n) +
                                          (torn      ? " torn"
                                           : forGood ? " for good"
                                                     : " once");
                Restore();
                Bank bank;
                fs.Disarm();
                OpenWith(engine, bank);
                fs.Arm(op, n, forGood, torn);
                Outcome out;
                RunScenario(s, engine, bank, env, out);
                const auto injected = fs.Injected();
                fs.Disarm();
                ++runs;
                ASSERT_TRUE(injected.has_value()) << where << ": the fault was never reached";

                // The injected error, and no other, reached the caller, tagged with the
                // engine step that was running when it failed.
                if (out.batchFailed) {
                    const BankIoError as(injected->Kind(), events.LastOperation(), injected->Path(),
                                         injected->Cause());
                    EXPECT_EQ(out.batchError.rfind(as.OneLine(), 0), 0u)
                        << where << ": " << out.batchError;
                } else {
                    ASSERT_TRUE(out.thrown.has_value()) << where << ": failure not reported";
                    EXPECT_EQ(out.thrown->Kind(), injected->Kind()) << where;
                    // An extraction's unfinished file is named by the target it was for.
                    const bool unfinished =
                        extracting && LooksUnfinished(FileNamePart(injected->Path()));
                    EXPECT_EQ(out.thrown->Path(),
                              unfinished ? env.out + "/two.bin" : injected->Path())
                        << where;
                    EXPECT_EQ(out.thrown->Cause(), injected->Cause()) << where;
                    EXPECT_EQ(out.thrown->Operation(), events.LastOperation()) << where;
                }

                // An undo that the lasting fault kept from the disk left the journal: a reader
                // sees through it, and the next writer settles it.
                const std::string journal = env.dir + "/.vault.bnk.journal";
                if (std::filesystem::exists(journal)) {
                    EXPECT_TRUE(forGood) << where << ": a journal left after a passing fault";
                    ExpectSound(where + " (read through the journal)");
                    NullBankEvents quiet;
                    BankEngine settle(quiet);
                    Bank writer;
                    OpenWith(settle, writer);
                    settle.ChangeHeader(writer, [](Bank&) {});
                    EXPECT_FALSE(std::filesystem::exists(journal)) << where;
                }
                const Bytes now = ReadAll(env.bank);
                if (s.allOrNothing) {
                    EXPECT_TRUE(now == before) << where << ": the bank changed";
                } else {
                    EXPECT_TRUE(now == before || now == after)
                        << where << ": the bank is neither as before nor as after";
                }

                // Nothing left beside the bank or the target but what a clean run leaves.
                for (const auto& e : Entries(env.dir)) {
                    EXPECT_TRUE(beforeEntries.count(e) || afterEntries.count(e))
                        << where << ": stray file " << e;
                }
                ExpectSound(where);
                // A target is either absent or complete: never a partial plaintext.
                if (extracting && std::filesystem::exists(env.out + "/two.bin")) {
                    EXPECT_TRUE(ReadAll(env.out + "/two.bin") == extracted) << where;
                }
                // A new bank is either absent or whole: it opens and holds every file, sound.
                if (s.newBank && std::filesystem::exists(s.newBank(env))) {
                    NullBankEvents quiet;
                    BankEngine check(quiet);
                    Bank made;
                    ASSERT_EQ(check.OpenBank(made, s.newBank(env), kPassword).status,
                              OpenStatus::Opened)
                        << where;
                    const VerifyReport report = check.VerifyBank(made);
                    EXPECT_EQ(report.files, 3u) << where;
                    EXPECT_TRUE(report.badFiles.empty() && report.fullCrcGood) << where;
                }
            }
        }
    }
    RecordProperty("runs", runs);
    EXPECT_GT(runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultInjection,
                         ::testing::Range<std::size_t>(0, Scenarios().size()),
                         [](const auto& info) {
                             std::string n = Scenarios()[info.param].name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace cofferlane::robust
