// What a crafted bank, a second process or a slip of the hand must not be able to do: write
// over the bank, act on a file other than the one listed, replace a link with a copy, outgrow
// the format, hang on a pipe, or wipe a file that is not an unfinished file of ours.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "TestSupport.h"
#include "bank/format/BankFormat.h"
#include "bank/storage/PosixFileSystem.h"
#include "bank/storage/Replacement.h"

namespace cofferlane::test {
namespace {

// Fixture shared by the safety tests: a bank at dir/b.bnk holding three text files, whose contents
// stay in data so that extractions can be compared byte for byte.
struct Safety : ::testing::Test {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine{ev};
    Bank bank;
    // data[i] holds the bytes added as file i+1, so data[0] is file0.txt at index 1, with sizes
    // 3000, 3100 and 3200 bytes.
    std::vector<std::vector<std::uint8_t>> data;

    // Besides gtest's own call, one test calls SetUp again to get a fresh bank; each call appends
    // three more entries to data rather than replacing it.
    void SetUp() override {
        bank = MakeBank(engine, dir / "b.bnk");
        std::vector<std::string> sources;
        // Three sources with seeds 10, 11 and 12, each 100 bytes longer than the last, so no two
        // records share a length.
        for (int i = 0; i < 3; ++i) {
            sources.push_back(dir / ("file" + std::to_string(i) + ".txt"));
            data.push_back(RandomBytes(3000 + 100 * i, 10 + i));
            WriteAll(sources.back(), data.back());
        }
        // The three files go in one batch; an ASSERT here only leaves SetUp early, yet the test is
        // still marked failed.
        ASSERT_TRUE(engine.AddFiles(bank, sources, "\\").added);
    }
    // The same bank as a second process sees it.
    Bank Other() {
        // A second Bank object opened from the same file stands in for another process; changes
        // made through it reach the file but not the fixture's bank, which keeps its earlier
        // listing.
        Bank other;
        EXPECT_EQ(engine.OpenBank(other, dir / "b.bnk", "secret").status, OpenStatus::Opened);
        return other;
    }
    // Counts names in the bank's own folder (not in subfolders such as out/) that LooksUnfinished
    // accepts; the tests expect zero, showing no temporary file was left behind.
    std::size_t Unfinished() {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            n += LooksUnfinished(e.path().filename().string());
        return n;
    }
};

// Four spellings of the bank's own file as a target: its path, a hard link, a symlink and a path
// through "./". Each must be refused before anything is written.
TEST_F(Safety, ExtractionNeverWritesOverTheBank) {
    const auto before = ReadAll(dir / "b.bnk");
    std::filesystem::create_hard_link(dir / "b.bnk", dir / "hard.bnk");
    std::filesystem::create_symlink(dir / "b.bnk", dir / "soft.bnk");
    for (const std::string& target :
         {dir / "b.bnk", dir / "hard.bnk", dir / "soft.bnk", dir.Path() + "/./b.bnk"}) {
        EXPECT_EQ(engine.GetFile(bank, 1, target), ExtractOutcome::TargetIsBank) << target;
        // The callback form names the target only after the record is read; it must be refused in
        // the same way as a plain path.
        EXPECT_EQ(engine.GetFile(bank, 1, [&](const BankedFileHeader&) { return target; }),
                  ExtractOutcome::TargetIsBank)
            << target;
    }
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
    // The symlink must still be a link, not a regular file that took its place.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "soft.bnk"));
    EXPECT_EQ(Unfinished(), 0u);
    // A bank opened through a link: its real name is refused too.
    Bank viaLink;
    // Opened through soft.bnk, the bank must still know its real file, so that b.bnk is refused as
    // a target.
    ASSERT_EQ(engine.OpenBank(viaLink, dir / "soft.bnk", "secret").status, OpenStatus::Opened);
    EXPECT_EQ(engine.GetFile(viaLink, 2, dir / "b.bnk"), ExtractOutcome::TargetIsBank);
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
}

TEST_F(Safety, APinnedFileIsActedOnOnlyWhileTheBankStillHoldsIt) {
    using Op = std::function<int(Bank&, const FileRef&)>;
    const std::vector<std::pair<std::string, Op>> ops = {
        {"extract",
         [&](Bank& b, const FileRef& r) {
             return static_cast<int>(engine.GetFile(b, r, dir / "o"));
         }},
        {"cat",
         [&](Bank& b, const FileRef& r) {
             // A sink that drops every chunk; only the outcome matters here.
             return static_cast<int>(
                 engine.GetFileTo(b, r, [](const std::uint8_t*, std::size_t) {}));
         }},
        {"delete",
         [&](Bank& b, const FileRef& r) { return static_cast<int>(engine.DelFile(b, r)); }},
        {"rename",
         [&](Bank& b, const FileRef& r) {
             return static_cast<int>(engine.RenameBankedFile(b, r, "x.txt"));
         }},
        {"comment",
         [&](Bank& b, const FileRef& r) {
             return static_cast<int>(engine.SetFileComment(b, r, "x"));
         }},
    };
    // Both enums have a Stale value, and an op may return either one, so the check accepts both.
    const int staleExtract = static_cast<int>(ExtractOutcome::Stale);
    const int staleChange = static_cast<int>(ChangeResult::Stale);
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        SetUp();  // a fresh bank of three files for each operation
        const auto listed = engine.ListFiles(bank);
        ASSERT_EQ(listed.size(), 3u);
        // The ref pins index 2 together with that record's offset and fingerprint, as listed
        // before the other process acts.
        const FileRef second = listed[1].ref;
        // Another process deletes file 1: index 2 now names what was file 3.
        Bank other = Other();
        ASSERT_EQ(engine.DelFile(other, 1), ChangeResult::Done);
        const auto before = ReadAll(dir / "b.bnk");
        // With index 2 now naming what was file 3, the pinned ref must give Stale, the bank's
        // bytes must stay the same, and the extract op must not create dir/o.
        const int r = op(bank, second);
        EXPECT_TRUE(r == staleExtract || r == staleChange) << r;
        EXPECT_EQ(ReadAll(dir / "b.bnk"), before) << "nothing may change";
        EXPECT_FALSE(std::filesystem::exists(dir / "o"));
        // Re-indexed by the other process, the former file 2 sits at index 1 and another file
        // at the listed offset: the fingerprint tells them apart.
        other.header.BankPath = dir / "b.bnk";
        // Re-indexing rewrites the bank, so the former file 2 moves to index 1 and lands at the
        // offset that file 1 had, as the next check shows.
        engine.ReIndexBank(other);
        const auto fresh = engine.ListFiles(bank);
        ASSERT_EQ(fresh.size(), 2u);
        EXPECT_EQ(fresh[0].ref.offset, listed[0].ref.offset);
        // Index 1 and the old offset both match again; only the fingerprint of the deleted file
        // differs, and it alone must make the op Stale.
        const int again = op(bank, FileRef(1, listed[0].ref.offset, listed[0].ref.fingerprint));
        EXPECT_TRUE(again == staleExtract || again == staleChange) << again;
        // What is listed now is acted on.
        const int now = op(bank, fresh[0].ref);
        EXPECT_TRUE(now == static_cast<int>(ExtractOutcome::Written) ||
                    now == static_cast<int>(ChangeResult::Done))
            << now;
        // Removes the extraction output so that the next op's check that dir/o is absent holds.
        std::filesystem::remove(dir / "o");
    }
}

// Renaming file 3 through the other handle leaves listed[2] stale while listed[0] still matches.
// DelFiles must check every ref before it deletes any, so file 1 survives the Stale result.
TEST_F(Safety, DeletingSeveralIsAllOrNone) {
    const auto listed = engine.ListFiles(bank);
    Bank other = Other();
    ASSERT_EQ(engine.RenameBankedFile(other, 3, "renamed.txt"), ChangeResult::Done);
    const auto before = ReadAll(dir / "b.bnk");
    const FileRef both[] = {listed[0].ref, listed[2].ref};
    EXPECT_EQ(engine.DelFiles(bank, both), ChangeResult::Stale);
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
    // Indexes 0, 4 and 9 lie outside 1..3; each gives NoRecord and leaves the bytes as they were.
    EXPECT_EQ(engine.DelFiles(bank, {FileRef(0)}), ChangeResult::NoRecord);
    EXPECT_EQ(engine.DelFiles(bank, {FileRef(4)}), ChangeResult::NoRecord);
    EXPECT_EQ(engine.RenameBankedFile(bank, 9, "x"), ChangeResult::NoRecord);
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
}

TEST_F(Safety, AWholeBankRewriteReplacesWhatALinkPointsTo) {
    std::filesystem::create_directory(dir / "real");
    std::filesystem::rename(dir / "b.bnk", dir / "real/b.bnk");
    // The link holds the relative text "real/b.bnk", resolved against dir; the check below shows
    // that the rewrite leaves that text as it was.
    std::filesystem::create_symlink("real/b.bnk", dir / "link.bnk");
    Bank viaLink;
    ASSERT_EQ(engine.OpenBank(viaLink, dir / "link.bnk", "secret").status, OpenStatus::Opened);
    ASSERT_EQ(engine.DelFile(viaLink, 2), ChangeResult::Done);
    // The re-index after the delete writes into real/b.bnk: opened directly, that file has no
    // re-index pending, holds two files, and has the former third file at index 2.
    engine.ReIndexBank(viaLink);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bnk"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "link.bnk"), "real/b.bnk");
    Bank real;
    ASSERT_EQ(engine.OpenBank(real, dir / "real/b.bnk", "secret").status, OpenStatus::Opened);
    EXPECT_FALSE(real.header.NeedsReIndex);
    ASSERT_EQ(engine.ListFiles(real).size(), 2u);
    ASSERT_EQ(engine.GetFile(real, 2, dir / "third"), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(dir / "third"), data[2]);
    // Creating over the link makes a new bank at the link's target, and keeps the link.
    Bank fresh;
    // CreateBank is called without the replace flag, so it replaces what is there; the new bank
    // has cipher code 104 and password "other".
    fresh.InitNew(dir / "link.bnk", 104, "other");
    ASSERT_TRUE(engine.CreateBank(fresh));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bnk"));
    EXPECT_EQ(engine.OpenBank(real, dir / "real/b.bnk", "other").status, OpenStatus::Opened);
    // A FileCount of 0 under the new password shows the empty bank was written at the link's
    // target.
    EXPECT_EQ(real.header.FileCount, 0u);
}

TEST_F(Safety, WithoutReplaceWhatHasTheNameIsKept) {
    const auto before = ReadAll(dir / "b.bnk");
    std::filesystem::create_symlink(dir / "b.bnk", dir / "link.bnk");
    // With replaceExisting false, both the bank's own name and a link to it must throw Exists, not
    // create anything.
    for (const std::string& path : {dir / "b.bnk", dir / "link.bnk"}) {
        Bank fresh;
        fresh.InitNew(path, 104, "other");
        try {
            (void)engine.CreateBank(fresh, /*replaceExisting=*/false);
            ADD_FAILURE() << "an existing bank was replaced: " << path;
        } catch (const BankIoError& e) {
            EXPECT_EQ(e.Kind(), IoErrorKind::Exists) << path;
        }
    }
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
    EXPECT_EQ(Unfinished(), 0u);
    Bank fresh;
    fresh.InitNew(dir / "new.bnk", 104, "other");
    // A name that nothing holds is created normally with the same flag.
    EXPECT_TRUE(engine.CreateBank(fresh, /*replaceExisting=*/false));
    EXPECT_EQ(engine.OpenBank(fresh, dir / "new.bnk", "other").status, OpenStatus::Opened);
    // An extraction to a name that was free when it was chosen, taken meanwhile.
    WriteAll(dir / "taken.txt", data[2]);
    // The callback's ExtractTarget forbids replacing; because taken.txt now exists, GetFile throws
    // Exists, and the file keeps data[2] with no temporary file left behind.
    try {
        (void)engine.GetFile(bank, 1, [&](const BankedFileHeader&) {
            return ExtractTarget(dir / "taken.txt", /*replaceExisting=*/false);
        });
        ADD_FAILURE() << "a file made meanwhile was replaced";
    } catch (const BankIoError& e) {
        EXPECT_EQ(e.Kind(), IoErrorKind::Exists);
    }
    EXPECT_EQ(ReadAll(dir / "taken.txt"), data[2]);
    EXPECT_EQ(Unfinished(), 0u);
}

// The program's File > New: whatever the user agreed to replace, a bank (readable, damaged
// or cut short, or one reached through a link) is never the thing replaced, and a name that
// was free when the rule was chosen is not taken over.
TEST_F(Safety, ANewBankReplacesOnlyWhatIsNoBank) {
    // Three files a careless New could take for free to replace: the first 5000 bytes of the bank,
    // a copy with a damaged header, and a link to the bank. ReplaceUnlessBank refuses each of
    // them, even the two that would not open.
    auto bytes = ReadAll(dir / "b.bnk");
    WriteAll(dir / "short.bnk", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5000));
    bytes[header_offset::FileCount] ^= 0x40;  // more files than the table can hold
    WriteAll(dir / "damaged.bnk", bytes);
    std::filesystem::create_symlink(dir / "b.bnk", dir / "link.bnk");
    for (const char* name : {"b.bnk", "short.bnk", "damaged.bnk", "link.bnk"}) {
        const auto before = ReadAll(dir / name);
        Bank fresh;
        fresh.InitNew(dir / name, 104, "other");
        try {
            (void)engine.CreateBank(fresh, BankEngine::Existing::ReplaceUnlessBank);
            ADD_FAILURE() << "a bank was replaced: " << name;
        } catch (const BankIoError& e) {
            EXPECT_EQ(e.Kind(), IoErrorKind::Exists) << name;
        }
        EXPECT_EQ(ReadAll(dir / name), before) << name;
    }
    EXPECT_EQ(Unfinished(), 0u);
    // notes.bnk is plain text under a bank-like name and free.bnk does not exist; both may be
    // taken, and each then opens under the new password.
    WriteAll(dir / "notes.bnk", data[0]);
    for (const char* name : {"notes.bnk", "free.bnk"}) {
        Bank fresh;
        fresh.InitNew(dir / name, 104, "other");
        ASSERT_TRUE(engine.CreateBank(fresh, BankEngine::Existing::ReplaceUnlessBank)) << name;
        EXPECT_EQ(engine.OpenBank(fresh, dir / name, "other").status, OpenStatus::Opened) << name;
    }
}

TEST_F(Safety, WholeBankRewritesRefuseACopyBeyondTwoGibibytesBeforeWritingAnything) {
    // One record of 1.2 GB (a sparse file) named by two offset entries: a copy would need
    // 2.4 GB, more than 32-bit offsets can name.
    const std::string path = dir / "big.bnk";
    std::filesystem::copy_file(dir / "b.bnk", path);
    auto bytes = ReadAll(path);
    const std::uint32_t size = 1'200'000'000;
    // first is the offset stored in the first slot of the header's offset table, that is, the
    // start of the first record.
    const std::uint32_t first =
        GetLong(std::span<const std::uint8_t>(bytes), header_offset::Offsets);
    PutLong(std::span<std::uint8_t>(bytes), first + record_offset::Size, size);
    // Two files whose offset entries both point at the same record, so a copy would write that
    // record twice: 2 × 1,200,000,000 = 2,400,000,000 bytes, above 2 GiB (2,147,483,648).
    PutWord(std::span<std::uint8_t>(bytes), header_offset::FileCount, 2);
    PutLong(std::span<std::uint8_t>(bytes), header_offset::Offsets + 4, first);
    // The header CRC is recomputed over the edited bytes so that OpenBank below still accepts the
    // bank.
    SealHeaderCrc(bytes);
    WriteAll(path, bytes);
    // Extending the file to the end of the enlarged record writes no data, yet the bank looks
    // complete to a size check.
    std::filesystem::resize_file(path, std::uint64_t{first} + kBankedFileHeaderSize + size);
    // The first 40000 bytes are kept for comparison: if they are unchanged after each refused
    // rewrite, nothing was written before the limit was found.
    const auto headerBefore = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 40000);
    const std::vector<std::pair<std::string, std::function<void(Bank&)>>> rewrites = {
        {"re-index", [&](Bank& b) { engine.ReIndexBank(b); }},
        {"new password", [&](Bank& b) { engine.ChangePassword(b, "other", 104); }},
    };
    for (const auto& [name, rewrite] : rewrites) {
        Bank big;
        // Each rewrite gets a newly opened bank, so the first attempt leaves no state behind for
        // the second.
        ASSERT_EQ(engine.OpenBank(big, path, "secret").status, OpenStatus::Opened);
        try {
            rewrite(big);
            ADD_FAILURE() << name << ": rewritten beyond the format's limit";
        } catch (const BankIoError& e) {
            EXPECT_EQ(e.Kind(), IoErrorKind::SizeLimit) << name;
        }
        std::vector<std::uint8_t> after(headerBefore.size());
        // Only the same prefix is read back, not the whole file of more than 1.2 GB.
        std::ifstream(path, std::ios::binary)
            .read(reinterpret_cast<char*>(after.data()),
                  static_cast<std::streamsize>(after.size()));
        EXPECT_EQ(after, headerBefore) << name;
        EXPECT_EQ(Unfinished(), 0u) << name;
    }
}

TEST_F(Safety, APipeIsRefusedAsABankOrASourceWithoutWaiting) {
    // Opening a FIFO for reading blocks until a writer appears, so the refusal with NotRegular
    // must come without waiting for one.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    Bank b;
    try {
        (void)engine.OpenBank(b, dir / "fifo", "secret");
        FAIL() << "a pipe was opened as a bank";
    } catch (const BankIoError& e) {
        EXPECT_EQ(e.Kind(), IoErrorKind::NotRegular);
    }
    const auto before = ReadAll(dir / "b.bnk");
    const std::string sources[] = {dir / "file0.txt", dir / "fifo"};
    // A batch of a regular file and the pipe is refused as a whole: failedPath names the pipe, the
    // error text says why, and the bank's bytes show that file0.txt was not added either.
    const BatchResult r = engine.AddFiles(bank, sources, "\\");
    EXPECT_FALSE(r.added);
    EXPECT_EQ(r.failedPath, dir / "fifo");
    EXPECT_NE(r.error.find("Not a regular file"), std::string::npos) << r.error;
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
    // Character devices are refused as sources too; reading /dev/zero would never end.
    for (const char* device : {"/dev/zero", "/dev/null"}) {
        const std::string dev = device;
        EXPECT_FALSE(engine.AddFiles(bank, std::span(&dev, 1), "\\").added) << dev;
    }
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
}

TEST_F(Safety, TheSweepWipesOnlyProvenLeftovers) {
    const std::string victim = dir / "victim.txt";
    WriteAll(victim, data[0]);
    std::filesystem::create_directory(dir / "out");
    // Planted under unfinished names: a hard link to another file, a link, a folder.
    std::filesystem::create_hard_link(victim, dir / "out/.cofferlane-aaaaaaaaaa.part");
    std::filesystem::create_symlink(victim, dir / "out/.cofferlane-bbbbbbbbbb.part");
    std::filesystem::create_directory(dir / "out/.cofferlane-cccccccccc.part");
    // A real leftover: one link, ours, unlocked.
    WriteAll(dir / "out/.cofferlane-dddddddddd.part", data[1]);
    // Extracting into out/ runs the sweep over that folder before the file is written.
    ASSERT_EQ(engine.GetFile(bank, 1, dir / "out/one.txt"), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(victim), data[0]);
    EXPECT_TRUE(std::filesystem::exists(dir / "out/.cofferlane-aaaaaaaaaa.part"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out/.cofferlane-bbbbbbbbbb.part"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/.cofferlane-cccccccccc.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/.cofferlane-dddddddddd.part"));
    bool said = false;
    // A leftover that was kept must be named in a status message, here the hard-linked one.
    for (const auto& s : ev.Statuses()) said = said || s.find("aaaaaaaaaa") != std::string::npos;
    EXPECT_TRUE(said) << "a left file is reported";
    // Nothing is delivered under such a name, so no later sweep can take a delivered file.
    EXPECT_THROW((void)engine.GetFile(bank, 2, dir / "out/.cofferlane-eeeeeeeeee.part"),
                 BankIoError);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/.cofferlane-eeeeeeeeee.part"));
}

TEST_F(Safety, NoOperationEndsSilentlyOnABadHeader) {
    // This handle is opened while the header is still sound; each op below must reread the header
    // and throw Damaged rather than return quietly.
    Bank stale = Other();
    auto bytes = ReadAll(dir / "b.bnk");
    bytes[1] = 'X';  // the signature no more
    WriteAll(dir / "b.bnk", bytes);
    const std::vector<std::pair<std::string, std::function<void()>>> ops = {
        {"delete", [&] { (void)engine.DelFile(stale, 1); }},
        {"rename", [&] { (void)engine.RenameBankedFile(stale, 1, "x"); }},
        {"add folder", [&] { (void)engine.AddFolder(stale, "f"); }},
        {"remove folder", [&] { (void)engine.RemoveFolder(stale, "f", true); }},
        {"extract", [&] { (void)engine.GetFile(stale, 1, dir / "o"); }},
    };
    for (const auto& [name, op] : ops) {
        try {
            op();
            ADD_FAILURE() << name << " ended without a word";
        } catch (const BankIoError& e) {
            EXPECT_EQ(e.Kind(), IoErrorKind::Damaged) << name;
        }
    }
    // The file still has exactly the damaged bytes, so no op wrote anything before it threw.
    EXPECT_EQ(ReadAll(dir / "b.bnk"), bytes);
}

// A bank on a read-only file system: it opens for reading only.
class ReadOnlyFileSystem : public PosixFileSystem {
  public:
    // Any mode other than Read fails with EROFS, as on a read-only mount; reads go on to the POSIX
    // implementation.
    std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string_view op,
                               bool noFollow) override {
        if (mode != OpenMode::Read) throw BankIoError::FromErrno(EROFS, std::string(op), path);
        return PosixFileSystem::Open(path, mode, op, noFollow);
    }
};

TEST_F(Safety, AWrongPasswordSaysWhetherItWasRecorded) {
    Bank b;
    // On a writable file the failed attempt is written into the bank, and attemptRecorded says so.
    OpenResult r = engine.OpenBank(b, dir / "b.bnk", "wrong");
    EXPECT_EQ(r.status, OpenStatus::WrongPassword);
    EXPECT_TRUE(r.attemptRecorded);
    // The snapshot is taken after the recorded attempt, so the check at the end covers only the
    // read-only try.
    const auto before = ReadAll(dir / "b.bnk");
    ReadOnlyFileSystem readOnly;
    BankEngine onReadOnly(ev, readOnly);
    r = onReadOnly.OpenBank(b, dir / "b.bnk", "wrong");
    EXPECT_EQ(r.status, OpenStatus::WrongPassword);
    // With every write refused, the attempt cannot be recorded, and the result reports that rather
    // than hiding it.
    EXPECT_FALSE(r.attemptRecorded);
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
}

}  // namespace
}  // namespace cofferlane::test
