// Changing a bank's password and cipher code: the rewritten bank against one made afresh with
// the new password, cancels and failures at every step, links, and the changes refused.

#include <array>
#include <map>

#include "TestSupport.h"

namespace cofferlane::test {
namespace {

constexpr std::array<std::uint16_t, 8> kCodes = {85, 88, 96, 98, 101, 104, 112, 114};
constexpr const char* kOld = "old secret";
constexpr const char* kNew = "n\xC3\xA9w secret";

// Sizes around the cipher block and the engine's copy runs (32 chunks of 32000 bytes).
const std::vector<std::size_t> kSizes = {0, 1, 7, 8, 9, 3 * kCopyChunk + 5, 32 * kCopyChunk + 9};

// Header bytes that legitimately differ between two banks holding the same files: the path
// they were written under, the random positions of the IV text, the attempt log (dated
// entries; checked by value instead) and the header CRC over all of these.
bool Unrelated(std::size_t at) {
    return (at >= header_offset::BankPath && at < header_offset::BankPath + 251) ||
           (at >= header_offset::IvText && at < header_offset::IvText + 21) ||
           (at >= header_offset::AttemptsPending && at < header_offset::Folders) ||
           at >= header_offset::HeaderCrc;
}

struct Password : ::testing::Test {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine{ev};
    std::vector<std::string> sources;

    void SetUp() override {
        for (std::size_t i = 0; i < kSizes.size(); ++i) {
            sources.push_back(dir / ("src" + std::to_string(i) + ".dat"));
            WriteAll(sources.back(), RandomBytes(kSizes[i], static_cast<unsigned>(i + 7)));
        }
    }

    // A bank holding the sources in two folders and the root, two commented files and two
    // bank comment lines. The same calls on the same sources give the same bytes after the
    // header, whatever the bank is called.
    Bank Fill(const std::string& path, std::uint16_t code, const std::string& password) {
        Bank bank = MakeBank(engine, path, code, password);
        EXPECT_EQ(engine.AddFolder(bank, "Work"), FolderResult::Done);
        EXPECT_EQ(engine.AddFolder(bank, "Home"), FolderResult::Done);
        EXPECT_TRUE(engine.AddFiles(bank, std::span(sources).subspan(0, 3), "Work").added);
        EXPECT_TRUE(engine.AddFiles(bank, std::span(sources).subspan(3, 1), "Home").added);
        EXPECT_TRUE(engine.AddFiles(bank, std::span(sources).subspan(4), "\\").added);
        EXPECT_EQ(engine.SetFileComment(bank, 2, "second, commented"), ChangeResult::Done);
        EXPECT_EQ(engine.SetFileComment(bank, 6, ""), ChangeResult::Done);
        engine.ChangeHeader(bank, [&](Bank& b) {
            engine.SetBankComment(b, 1, "first line");
            engine.SetBankComment(b, 3, "third line, caf\xC3\xA9");
        });
        return bank;
    }

    // What a reader sees of a bank, texts unsealed.
    struct View {
        std::vector<BankedFileEntry> files;
        std::array<std::string, 5> comments;
        std::array<std::string, kFolderSlots> folders;
        std::uint16_t attempts = 0;
        std::array<std::string, kAttemptSlots> attemptLog;
    };
    View Look(Bank& bank) {
        View v{engine.ListFiles(bank),
               {},
               bank.header.Folders,
               bank.header.AttemptCount,
               bank.header.AttemptLog};
        for (std::size_t line = 1; line <= 5; ++line)
            v.comments[line - 1] = engine.BankComment(bank, line);
        return v;
    }
    void ExpectSameView(const View& a, const View& b, const std::string& what) {
        ASSERT_EQ(a.files.size(), b.files.size()) << what;
        for (std::size_t i = 0; i < a.files.size(); ++i) {
            const auto& x = a.files[i].record;
            const auto& y = b.files[i].record;
            EXPECT_EQ(a.files[i].bankIndex, b.files[i].bankIndex) << what;
            EXPECT_EQ(x.FileName, y.FileName) << what << " file " << i + 1;
            EXPECT_EQ(x.OriginalDir, y.OriginalDir) << what << " file " << i + 1;
            EXPECT_EQ(x.Comment, y.Comment) << what << " file " << i + 1;
            EXPECT_EQ(x.Folder, y.Folder) << what << " file " << i + 1;
            EXPECT_EQ(x.BankIndex, y.BankIndex) << what << " file " << i + 1;
            EXPECT_EQ(x.Icon, y.Icon) << what << " file " << i + 1;
        }
        EXPECT_EQ(a.comments, b.comments) << what;
        EXPECT_EQ(a.folders, b.folders) << what;
        EXPECT_EQ(a.attempts, b.attempts) << what;
        EXPECT_EQ(a.attemptLog, b.attemptLog) << what;
    }
    // Every file extracts without a warning to exactly its source.
    void ExpectFilesIntact(Bank& bank, const std::string& what) {
        ev.ClearWarnings();
        for (std::size_t i = 1; i <= sources.size(); ++i) {
            const std::string out = dir / ("out" + std::to_string(i));
            ASSERT_EQ(engine.GetFile(bank, i, out), ExtractOutcome::Written) << what << " " << i;
            EXPECT_EQ(ReadAll(out), ReadAll(sources[i - 1])) << what << " file " << i;
            std::filesystem::remove(out);
        }
        EXPECT_TRUE(ev.Warnings().empty()) << what;
    }
    std::set<std::string> Beside() { return Entries(dir.Path()); }
};

// ---- every cipher code into every other ----

struct EveryCode : Password,
                   ::testing::WithParamInterface<std::tuple<std::uint16_t, std::uint16_t>> {};

TEST_P(EveryCode, TheRewrittenBankIsTheOneANewPasswordWouldHaveMade) {
    const auto [from, to] = GetParam();
    const std::string what = std::to_string(from) + " -> " + std::to_string(to);
    Bank bank = Fill(dir / "b.bnk", from, kOld);
    {
        Bank wrong;
        ASSERT_EQ(engine.OpenBank(wrong, dir / "b.bnk", "guess").status, OpenStatus::WrongPassword);
    }
    Bank opened;
    ASSERT_EQ(engine.OpenBank(opened, dir / "b.bnk", kOld).status, OpenStatus::Opened);
    const View before = Look(opened);
    ASSERT_EQ(before.attempts, 1);

    const int begun = ev.ProgressBegun();
    engine.ChangePassword(bank, kNew, to);
    EXPECT_EQ(ev.ProgressBegun() - begun, 1) << "one progress window for the whole rewrite";
    EXPECT_EQ(ev.ProgressBegun(), ev.ProgressEnded());
    EXPECT_EQ(bank.header.CipherCode, to);

    // A fresh engine reads it with the new password only.
    RecordingEvents freshEvents;
    BankEngine fresh(freshEvents);
    Bank reopened;
    ASSERT_EQ(fresh.OpenBank(reopened, dir / "b.bnk", kNew).status, OpenStatus::Opened) << what;
    EXPECT_EQ(reopened.header.CipherCode, to);
    ExpectSameView(before, Look(reopened), what);
    ExpectFilesIntact(reopened, what);

    // Byte for byte what a new bank with that password gets from the same calls.
    Bank made = Fill(dir / "made.bnk", to, kNew);
    const Bytes got = ReadAll(dir / "b.bnk");
    const Bytes want = ReadAll(dir / "made.bnk");
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t at = 0; at < got.size(); ++at)
        if (!Unrelated(at)) {
            ASSERT_EQ(got[at], want[at]) << what << ": byte " << at;
        }

    Bank refused;
    EXPECT_EQ(fresh.OpenBank(refused, dir / "b.bnk", kOld).status, OpenStatus::WrongPassword);
    EXPECT_EQ(Beside(),
              (std::set<std::string>{"b.bnk", "made.bnk", "src0.dat", "src1.dat", "src2.dat",
                                     "src3.dat", "src4.dat", "src5.dat", "src6.dat"}))
        << "nothing unfinished is left beside the bank";
}

INSTANTIATE_TEST_SUITE_P(AllCodes, EveryCode,
                         ::testing::Combine(::testing::ValuesIn(kCodes),
                                            ::testing::ValuesIn(kCodes)),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "to" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---- what stays, what goes ----

TEST_F(Password, DeletedFilesAreDroppedAndAGoodFullCrcStaysGood) {
    Bank bank = Fill(dir / "b.bnk", 88, kOld);
    ASSERT_EQ(engine.DelFile(bank, 2), ChangeResult::Done);
    engine.StoreFullFileCrc(bank);
    // A second name to look at the old file's blocks afterwards, which the engine must not see
    // (another name of a bank keeps its bytes; see below).
    std::filesystem::create_hard_link(dir / "b.bnk", dir / "old-inode");
    const Bytes old = ReadAll(dir / "b.bnk");
    FaultyFileSystem peeking;
    peeking.HideLinks(1);
    BankEngine(ev, peeking).ChangePassword(bank, kNew);
    EXPECT_EQ(bank.header.CipherCode, 88) << "no code given: the cipher stays";
    Bank reopened;
    const OpenResult r = engine.OpenBank(reopened, dir / "b.bnk", kNew);
    ASSERT_EQ(r.status, OpenStatus::Opened);
    EXPECT_TRUE(reopened.header.FullCrcValid);
    EXPECT_FALSE(r.fullCrcMismatch);
    EXPECT_FALSE(reopened.header.NeedsReIndex);
    const auto files = engine.ListFiles(reopened);
    ASSERT_EQ(files.size(), sources.size() - 1);
    EXPECT_EQ(files[1].record.FileName, sources[2]);
    EXPECT_EQ(files[1].record.BankIndex, 2) << "stored indexes follow the compacted order";
    std::uint64_t live = kBankHeaderSize;
    for (const auto& f : files) live += kBankedFileHeaderSize + f.record.Size;
    EXPECT_EQ(std::filesystem::file_size(dir / "b.bnk"), live);

    // Everything the old file held was under the old key: all of it is overwritten.
    const Bytes after = ReadAll(dir / "old-inode");
    ASSERT_EQ(after.size(), old.size());
    std::size_t same = 0;
    for (std::size_t i = 0; i < old.size(); ++i) same += after[i] == old[i];
    EXPECT_LT(same, old.size() / 100);
}

// Another name (a hard link) of the bank is another bank that shares its bytes: a new password
// or a re-index gives the bank's own name a new file and leaves the other name's bytes alone.
TEST_F(Password, AnotherNameOfTheBankKeepsTheOldBank) {
    Bank bank = Fill(dir / "b.bnk", 88, kOld);
    ASSERT_EQ(engine.DelFile(bank, 2), ChangeResult::Done);
    const struct {
        const char* name;
        std::function<void()> rewrite;
        const char* oldPassword;
    } rewrites[] = {
        {"new password", [&] { engine.ChangePassword(bank, kNew); }, kOld},
        {"re-index", [&] { engine.ReIndexBank(bank); }, kNew},
    };
    for (const auto& [name, rewrite, oldPassword] : rewrites) {
        std::filesystem::remove(dir / "backup.bnk");
        std::filesystem::create_hard_link(dir / "b.bnk", dir / "backup.bnk");
        const Bytes old = ReadAll(dir / "b.bnk");
        ev.ClearWarnings();
        rewrite();
        EXPECT_TRUE(ReadAll(dir / "backup.bnk") == old) << name << ": the other name was wiped";
        ASSERT_EQ(ev.Warnings().size(), 1u) << name;
        EXPECT_EQ(ev.Warnings()[0].text,
                  "The old bank's bytes were not overwritten: another name (a hard link) still "
                  "reaches its bytes and keeps the bank as it was before")
            << name;
        Bank backup;
        EXPECT_EQ(engine.OpenBank(backup, dir / "backup.bnk", oldPassword).status,
                  OpenStatus::Opened);
        EXPECT_EQ(engine.ListFiles(backup).size(), sources.size() - 1) << name;
    }
    Bank now;
    EXPECT_EQ(engine.OpenBank(now, dir / "b.bnk", kNew).status, OpenStatus::Opened);
}

TEST_F(Password, ABankReachedThroughALinkIsRewrittenWhereItPoints) {
    std::filesystem::create_directory(dir / "real");
    Bank real = Fill(dir / "real/b.bnk", 104, kOld);
    std::filesystem::create_symlink("real/b.bnk", dir / "link.bnk");
    Bank viaLink;
    ASSERT_EQ(engine.OpenBank(viaLink, dir / "link.bnk", kOld).status, OpenStatus::Opened);
    engine.ChangePassword(viaLink, kNew, 98);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bnk"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link.bnk"), "real/b.bnk");
    EXPECT_EQ(viaLink.header.BankPath, dir / "link.bnk");
    Bank reopened;
    ASSERT_EQ(engine.OpenBank(reopened, dir / "real/b.bnk", kNew).status, OpenStatus::Opened);
    EXPECT_EQ(reopened.header.CipherCode, 98);
    ExpectFilesIntact(reopened, "through the link");
    EXPECT_EQ(Entries(dir.Path() + "/real"), std::set<std::string>{"b.bnk"});
}

// A program that opened the bank before another one changed its password still holds the old
// key. Whatever it does next must be refused: a file added under the old key would be
// unreadable with the new password, and one extracted would be garbage.
TEST_F(Password, AnotherHolderOfTheOldKeyIsRefusedAfterTheChange) {
    const std::string path = dir / "b.bnk";
    Bank changer = Fill(path, 112, kOld);
    Bank stale;
    ASSERT_EQ(engine.OpenBank(stale, path, kOld).status, OpenStatus::Opened);
    engine.ChangePassword(changer, kNew, 85);
    const auto after = ReadAll(path);

    const std::vector<std::pair<std::string, std::function<void()>>> uses = {
        {"add",
         [&] {
             // A batch reports what stopped it instead of throwing.
             const BatchResult r = engine.AddFiles(stale, std::span(sources).subspan(0, 1), "\\");
             if (!r.added) throw BankIoError(IoErrorKind::Other, "add", r.failedPath, r.error);
         }},
        {"extract", [&] { (void)engine.GetFile(stale, 1, dir / "out"); }},
        {"comment", [&] { (void)engine.SetFileComment(stale, 1, "x"); }},
        {"folder", [&] { (void)engine.AddFolder(stale, "New"); }},
        {"header", [&] { engine.ChangeHeader(stale, [](Bank&) {}); }},
        {"re-list", [&] { (void)engine.ReadHeader(stale); }},
        {"re-index", [&] { engine.ReIndexBank(stale); }},
    };
    for (const auto& [what, use] : uses) {
        try {
            use();
            ADD_FAILURE() << what << " was not refused";
        } catch (const BankIoError& e) {
            EXPECT_NE(std::string(e.what()).find("password was changed by another process"),
                      std::string::npos)
                << what << ": " << e.what();
        }
        EXPECT_EQ(ReadAll(path), after) << what;
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << what;
    }
    Bank reopened;
    ASSERT_EQ(engine.OpenBank(reopened, path, kNew).status, OpenStatus::Opened);
    ExpectFilesIntact(reopened, "after the refusals");
}

// ---- refusals: the bank, and the caller's bank, stay as they were ----

TEST_F(Password, ChangesThatCannotBeMadeLeaveTheBankAsItWas) {
    struct Case {
        std::string name;
        std::uint16_t code;
        std::function<void(Bank&)> spoil;
        IoErrorKind kind;
        std::string says;  // the error names the file, not its bank index
    };
    const std::vector<Case> cases = {
        // DES seals 200 characters in a 250-byte field; Blowfish's text encoding cannot.
        {"a name too long for the new cipher", 88,
         [&](Bank& b) {
             ASSERT_EQ(engine.RenameBankedFile(b, 4, std::string(200, 'n')), ChangeResult::Done);
         },
         IoErrorKind::TooLong, "A text of the banked file \"" + std::string(200, 'n') + "\" "},
        {"data that fails its CRC", 104,
         [&](Bank& b) {
             Bytes bytes = ReadAll(b.header.BankPath);
             bytes[b.header.OffsetOf(6) + kBankedFileHeaderSize + 3] ^= 1;
             WriteAll(b.header.BankPath, bytes);
         },
         IoErrorKind::Damaged, "The banked file \"src5.dat\" fails its CRC check"},
        {"an unknown cipher code", 90, [](Bank&) {}, IoErrorKind::Other, "Unknown cipher code"},
        {"a password changed by another process since", 104,
         [&](Bank& b) {
             Bank other;
             ASSERT_EQ(engine.OpenBank(other, b.header.BankPath, kOld).status, OpenStatus::Opened);
             engine.ChangePassword(other, "someone else's");
         },
         IoErrorKind::Other, "password was changed by another process"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "b.bnk");
        Bank bank = Fill(dir / "b.bnk", 104, kOld);
        c.spoil(bank);
        const Bytes before = ReadAll(dir / "b.bnk");
        const auto entries = Beside();
        const SecureBytes key = bank.Key();
        const BankHeader header = bank.header;
        try {
            engine.ChangePassword(bank, kNew, c.code);
            ADD_FAILURE() << c.name << ": changed";
        } catch (const BankIoError& e) {
            EXPECT_EQ(e.Kind(), c.kind) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.name << ": " << e.what();
        }
        EXPECT_EQ(ReadAll(dir / "b.bnk"), before) << c.name;
        EXPECT_EQ(Beside(), entries) << c.name;
        EXPECT_EQ(bank.Key(), key) << c.name;
        EXPECT_EQ(bank.header.SealedPassword, header.SealedPassword) << c.name;
        EXPECT_EQ(bank.header.CipherCode, header.CipherCode) << c.name;
    }
}

// Throws the way the program's cancel button does, from the chosen event after `after` calls.
struct CancellingEvents : RecordingEvents {
    bool fromStep = true;
    int after = 1;
    int calls = 0;
    struct Cancelled : std::runtime_error {
        Cancelled() : std::runtime_error("Cancelled by the user") {}
    };
    void Tick(bool step) {
        if (step == fromStep && ++calls > after) throw Cancelled();
    }
    void ProgressStep(ProgressWindow, int) override { Tick(true); }
    void ProcessPending() override { Tick(false); }
};

TEST_F(Password, ACancelPartWayLeavesTheOldBankAndNothingBesideIt) {
    for (const bool fromStep : {true, false}) {
        const std::string what = fromStep ? "ProgressStep" : "ProcessPending";
        std::filesystem::remove(dir / "b.bnk");
        Bank bank = Fill(dir / "b.bnk", 96, kOld);
        const Bytes before = ReadAll(dir / "b.bnk");
        const auto entries = Beside();
        const SecureBytes key = bank.Key();
        CancellingEvents cancel;
        cancel.fromStep = fromStep;
        BankEngine cancelling(cancel);
        EXPECT_THROW(cancelling.ChangePassword(bank, kNew, 112), CancellingEvents::Cancelled)
            << what;
        EXPECT_GT(cancel.calls, cancel.after) << what << ": stopped part-way, not before";
        EXPECT_EQ(cancel.ProgressBegun(), cancel.ProgressEnded()) << what;
        EXPECT_EQ(ReadAll(dir / "b.bnk"), before) << what;
        EXPECT_EQ(Beside(), entries) << what;
        EXPECT_EQ(bank.Key(), key) << what;
        EXPECT_EQ(bank.header.CipherCode, 96) << what;
        ExpectFilesIntact(bank, what + ": the caller's bank still reads it");
    }
}

// ---- a failure at any write, sync, truncate or rename ----

TEST_F(Password, AFailureAtAnyStepLeavesTheOldBankOrTheNewOneNeverNeither) {
    Bank made = Fill(dir / "b.bnk", 88, kOld);
    const Bytes before = ReadAll(dir / "b.bnk");
    const auto entries = Beside();
    std::map<std::string, int> outcomes;
    for (const FaultOp op : kAllFaultOps) {
        for (int n = 1;; ++n) {
            const std::string what = std::string(FaultOpName(op)) + " #" + std::to_string(n);
            ASSERT_LT(n, 200) << what << ": never finished";
            WriteAll(dir / "b.bnk", before);
            FaultyFileSystem fs;
            BankEngine faulty(ev, fs);
            Bank held;
            ASSERT_EQ(faulty.OpenBank(held, dir / "b.bnk", kOld).status, OpenStatus::Opened);
            fs.Arm(op, n);
            bool finished = true;
            try {
                faulty.ChangePassword(held, kNew, 101);
            } catch (const BankIoError&) {
                finished = false;
            }
            ASSERT_EQ(finished, !fs.Injected().has_value()) << what;
            EXPECT_EQ(Beside(), entries) << what << ": nothing unfinished left";
            if (ReadAll(dir / "b.bnk") == before) {
                ++outcomes["old"];
                EXPECT_FALSE(finished) << what;
                EXPECT_EQ(held.header.CipherCode, 88) << what;
                ExpectFilesIntact(held, what + ": the caller holds the old key");
            } else {
                ++outcomes["new"];
                Bank now;
                ASSERT_EQ(engine.OpenBank(now, dir / "b.bnk", kNew).status, OpenStatus::Opened)
                    << what << ": neither the old bank nor the new";
                EXPECT_EQ(now.header.CipherCode, 101) << what;
                ExpectFilesIntact(now, what);
                ExpectFilesIntact(held, what + ": the caller holds the new key");
            }
            if (finished) break;
        }
    }
    EXPECT_GT(outcomes["old"], 0);
    EXPECT_GT(outcomes["new"], 0);
}

}  // namespace
}  // namespace cofferlane::test
