// Every kind of change to a bank's header and records (adding, deleting, renaming, a file's
// comment, the bank comment, folders, a wrong password recorded, the full-file CRC) is killed
// at every call that changes the disk, and torn part-way through every write to the bank: at
// each 4 KiB boundary inside it and at random bytes. A killed process runs no undo, so the file
// system here refuses every call after the kill (FaultyFileSystem::Die). Afterwards:
//  - the bank opens (not for reading only: a journal explains any torn header), and what it
//    shows is the bank before the change or after it, never a mix: the files, the folder table,
//    the bank comment, the attempt count and the full-file CRC flag;
//  - no stored full-file CRC is left over changed bytes (no false "POSSIBLE SECURITY BREACH"),
//    and every file passes its CRC;
//  - the next writer settles the journal and sees the same, and nothing is left beside the bank.
// The bank holds 1000 files, so that deleting the first shifts an offset table that runs over a
// page boundary of the header. Checks invariants 1, 2, 6, 8 and 15 of src/bank/BankEngine.h.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <tuple>

#include "RobustSupport.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"
#include "bank/format/BankFormat.h"

namespace cofferlane::robust {
namespace {

constexpr const char* kPassword = "killed part-way";
constexpr std::size_t kFiles = 1000;

// What a user can see of a bank.
struct Snapshot {
    std::vector<std::tuple<std::string, std::string, std::string, std::uint32_t, std::uint32_t>>
        files;  // name, folder, comment, size, CRC, in bank-index order
    std::array<std::string, kFolderSlots> folders;
    std::array<std::string, kCommentLines> comment;
    std::uint16_t attempts = 0;
    bool fullCrcValid = false;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The files added; a folder of their own, beside the bank's.
std::optional<ScratchDir> s_src;

struct Change {
    const char* name;
    std::function<void(BankEngine&, Bank&, const std::string& dir)> run;
};

const std::vector<Change>& Changes() {
    static const std::vector<Change> all = {
        {"add", [](BankEngine& e, Bank& b,
                   const std::string&) { (void)e.AddFile(b, *s_src / "new.bin", "\\"); }},
        {"delete the first file",
         [](BankEngine& e, Bank& b, const std::string&) { (void)e.DelFiles(b, {1}); }},
        {"rename", [](BankEngine& e, Bank& b,
                      const std::string&) { (void)e.RenameBankedFile(b, 7, "renamed.txt"); }},
        {"file comment", [](BankEngine& e, Bank& b,
                            const std::string&) { (void)e.SetFileComment(b, 999, "a comment"); }},
        {"bank comment",
         [](BankEngine& e, Bank& b, const std::string&) {
             e.ChangeHeader(b, [&](Bank& fresh) {
                 e.SetBankComment(fresh, 1, "first line");
                 e.SetBankComment(fresh, 5, "last line");
             });
         }},
        {"new folder",
         [](BankEngine& e, Bank& b, const std::string&) { (void)e.AddFolder(b, "Taxes"); }},
        {"folder rename", [](BankEngine& e, Bank& b,
                             const std::string&) { (void)e.RenameFolder(b, "Letters", "Post"); }},
        {"folder removed with its files",
         [](BankEngine& e, Bank& b, const std::string&) {
             (void)e.RemoveFolder(b, "Letters", true);
         }},
        {"wrong password recorded",
         [](BankEngine& e, Bank& b, const std::string& dir) {
             (void)e.OpenBank(b, dir + "/vault.bnk", "not the password");
         }},
    };
    return all;
}

class KilledChange : public ::testing::TestWithParam<std::size_t> {
  protected:
    static void SetUpTestSuite() {
        // One bank for every change: 1000 small files, 3 of them in a folder, a bank comment,
        // an attempt already logged and a stored full-file CRC. In memory where there is a
        // memory file system: a kill costs nothing there, a sync a great deal on a disk.
        const std::string memory = std::filesystem::is_directory("/dev/shm")
                                       ? "/dev/shm"
                                       : std::filesystem::temp_directory_path().string();
        s_dir.emplace(memory);
        s_src.emplace(memory);
        std::vector<std::string> sources;
        for (std::size_t i = 0; i < kFiles; ++i) {
            sources.push_back(*s_src / ("f" + std::to_string(i) + ".txt"));
            WriteAll(sources.back(), RandomBytes(i % 40, static_cast<unsigned>(i)));
        }
        WriteAll(*s_src / "new.bin", RandomBytes(70000, 5));
        NullBankEvents quiet;
        BankEngine engine(quiet);
        Bank bank;
        bank.InitNew(*s_dir / "vault.bnk", 88, kPassword);
        ASSERT_TRUE(engine.CreateBank(bank));
        ASSERT_EQ(engine.AddFolder(bank, "Letters"), FolderResult::Done);
        ASSERT_TRUE(engine.AddFiles(bank, std::span(sources).subspan(3), "\\").added);
        ASSERT_TRUE(engine.AddFiles(bank, std::span(sources).first(3), "Letters").added);
        engine.ChangeHeader(bank, [&](Bank& b) { engine.SetBankComment(b, 2, "kept"); });
        Bank wrong;
        ASSERT_TRUE(engine.OpenBank(wrong, *s_dir / "vault.bnk", "wrong").attemptRecorded);
        engine.StoreFullFileCrc(bank);
        s_bank = ReadAll(*s_dir / "vault.bnk");
    }
    static void TearDownTestSuite() {
        s_dir.reset();
        s_src.reset();
    }

    std::string Path() const { return *s_dir / "vault.bnk"; }
    void Restore() const {
        for (const auto& e : Entries(s_dir->Path()))
            if (e != "vault.bnk") std::filesystem::remove_all(*s_dir / e);
        WriteAll(Path(), s_bank);
    }

    // What a fresh reader sees; also checks that it opens for changing and that nothing
    // stored is stale.
    Snapshot Look(const std::string& where) const {
        NullBankEvents quiet;
        BankEngine engine(quiet);
        Bank bank;
        const OpenResult r = engine.OpenBank(bank, Path(), kPassword);
        EXPECT_EQ(r.status, OpenStatus::Opened) << where;
        EXPECT_EQ(r.readOnly, ReadOnly::No) << where;
        EXPECT_FALSE(r.fullCrcMismatch) << where << ": a false POSSIBLE SECURITY BREACH";
        Snapshot s;
        if (r.status != OpenStatus::Opened) return s;
        for (const auto& f : engine.ListFiles(bank))
            s.files.emplace_back(f.record.FileName, f.record.Folder, f.record.Comment,
                                 f.record.Size, f.record.Crc);
        EXPECT_EQ(s.files.size(), bank.header.FileCount) << where;
        s.folders = bank.header.Folders;
        for (std::size_t i = 0; i < kCommentLines; ++i)
            s.comment[i] = engine.BankComment(bank, i + 1);
        s.attempts = bank.header.AttemptCount;
        s.fullCrcValid = bank.header.FullCrcValid;
        const VerifyReport v = engine.VerifyBank(bank);
        EXPECT_TRUE(v.badFiles.empty()) << where;
        EXPECT_TRUE(v.headerGood) << where;
        return s;
    }

    // The next writer: settles a journal left beside the bank.
    void Settle() const {
        NullBankEvents quiet;
        BankEngine engine(quiet);
        Bank bank;
        ASSERT_EQ(engine.OpenBank(bank, Path(), kPassword).status, OpenStatus::Opened);
        engine.ChangeHeader(bank, [](Bank&) {});
    }

    static std::optional<ScratchDir> s_dir;  // the bank alone
    static Bytes s_bank;
};

std::optional<ScratchDir> KilledChange::s_dir;
Bytes KilledChange::s_bank;

TEST_P(KilledChange, TheBankIsAsBeforeOrAsAfterNeverAMix) {
    const Change& c = Changes()[GetParam()];
    const std::string dir = s_dir->Path();
    Restore();
    const Snapshot before = Look("before");

    // A clean run: what comes after, and every call that changes the disk.
    FaultyFileSystem fs;
    RecordingEvents events;
    BankEngine engine(events, fs);
    {
        Bank bank;
        ASSERT_EQ(engine.OpenBank(bank, Path(), kPassword).status, OpenStatus::Opened);
        fs.Disarm();
        fs.ClearCalls();
        c.run(engine, bank, dir);
    }
    std::array<int, kAllFaultOps.size()> counts{};
    for (const FaultOp op : kAllFaultOps) counts[static_cast<std::size_t>(op)] = fs.Count(op);
    const auto writes = fs.Writes();
    const Snapshot after = Look("after");
    ASSERT_FALSE(after == before) << "the change changed nothing";

    // Where to kill: before every call, and part-way through every write over bytes the bank
    // already had (what is appended is named by nothing until a header write).
    struct Kill {
        FaultOp op;
        int at;
        std::size_t keep;
    };
    std::vector<Kill> kills;
    for (const FaultOp op : kAllFaultOps)
        for (int n = 1; n <= counts[static_cast<std::size_t>(op)]; ++n) kills.push_back({op, n, 0});
    std::mt19937 random(static_cast<unsigned>(GetParam()) + 1);
    for (std::size_t k = 0; k < writes.size(); ++k) {
        const auto& w = writes[k];
        if (w.path != Path() || w.size < 2 || w.offset >= s_bank.size()) continue;
        const int at = static_cast<int>(k + 1);
        for (std::uint64_t page = (w.offset / 4096 + 1) * 4096; page < w.offset + w.size;
             page += 4096)
            kills.push_back({FaultOp::Write, at, static_cast<std::size_t>(page - w.offset)});
        for (int r = 0; r < 2; ++r)
            kills.push_back({FaultOp::Write, at, 1 + random() % (w.size - 1)});
        kills.push_back({FaultOp::Write, at, w.size});  // killed just after it
    }

    int asBefore = 0;
    for (const Kill& kill : kills) {
        const std::string where =
            std::string(c.name) + ": killed at " + FaultOpName(kill.op) + " #" +
            std::to_string(kill.at) +
            (kill.keep ? " after " + std::to_string(kill.keep) + " bytes" : std::string());
        Restore();
        {
            Bank bank;
            fs.Disarm();
            ASSERT_EQ(engine.OpenBank(bank, Path(), kPassword).status, OpenStatus::Opened);
            fs.Die(kill.op, kill.at, kill.keep);
            try {
                c.run(engine, bank, dir);
            } catch (const BankIoError&) {
            }
            ASSERT_TRUE(fs.Dead()) << where << ": never reached";
            fs.Disarm();
        }
        const Snapshot seen = Look(where);
        // An addition first clears a stored full-file CRC flag, on its own: the bank as before,
        // marked as no longer matching it, is the bank as before.
        Snapshot marked = before;
        marked.fullCrcValid = false;
        EXPECT_TRUE(seen == before || seen == marked || seen == after)
            << where << ": a mix of old and new";
        asBefore += seen == before || seen == marked;
        Settle();
        const Snapshot settled = Look(where + ", settled");
        EXPECT_TRUE(settled == seen) << where << ": the writer and the reader disagree";
        EXPECT_EQ(Entries(dir), std::set<std::string>{"vault.bnk"}) << where;
    }
    RecordProperty("kills", static_cast<int>(kills.size()));
    std::printf("%s: %zu kills and tears, %d left it as before\n", c.name, kills.size(), asBefore);
}

INSTANTIATE_TEST_SUITE_P(Changes, KilledChange, ::testing::Range<std::size_t>(0, Changes().size()),
                         [](const auto& info) {
                             std::string n = Changes()[info.param].name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
}  // namespace cofferlane::robust
