// Rename, comment, delete, folders, re-index and the full-file CRC flag; texts that do not
// fit their fields.

#include <map>

#include "TestSupport.h"

namespace cofferlane::test {
namespace {

// Fixture giving each test its own scratch folder, an engine that records warnings, and a bank at
// b.bnk holding file0.txt, file1.txt and file2.txt (1000, 1001 and 1002 random bytes) in the root
// folder "\\", so they list as bank indexes 1, 2 and 3. Tests later reopen it with the password
// "secret".
struct Records : ::testing::Test {
    ScratchDir dir;
    RecordingEvents ev;
    // Members are built in declaration order, so ev exists before the engine is given it.
    BankEngine engine{ev};
    Bank bank;
    void SetUp() override {
        // No cipher code is passed here, so the bank uses whatever MakeBank defaults to.
        bank = MakeBank(engine, dir / "b.bnk");
        std::vector<std::string> s;
        for (int i = 0; i < 3; ++i) {
            s.push_back(dir / ("file" + std::to_string(i) + ".txt"));
            WriteAll(s.back(), RandomBytes(1000 + i, i));
        }
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(engine.AddFiles(bank, s, "\\").added);
    }
    // Reads the bank file from disk on every call, so it sees what was written rather than the
    // in-memory header.
    bool StoredFlag(std::size_t at) { return ReadAll(dir / "b.bnk")[at] != 0; }
};

// Each change below starts from a freshly stored full-file CRC, must clear the stored flag, and
// must leave the bank opening without a mismatch because the cleared flag means there is nothing
// to compare.
TEST_F(Records, EveryChangeAfterTheHeaderClearsTheFullCrcFlag) {
    using Change = std::function<void()>;
    // The changes run in this order against one bank: delete removes index 3, add brings the count
    // back to three, and the re-index runs before the data of index 1 is replaced.
    const std::vector<std::pair<std::string, Change>> changes = {
        {"rename",
         [&] { ASSERT_EQ(engine.RenameBankedFile(bank, 1, "new.txt"), ChangeResult::Done); }},
        {"comment",
         [&] {
             // The record is read, edited and written back whole, so every field except Comment
             // goes back as it was read.
             BankedFileHeader r;
             engine.GetFileInfo(bank, 2, r);
             r.Comment = "hello";
             ASSERT_EQ(engine.SetFileInfo(bank, r, 2), ChangeResult::Done);
         }},
        {"delete", [&] { ASSERT_EQ(engine.DelFile(bank, 3), ChangeResult::Done); }},
        {"add", [&] { ASSERT_TRUE(engine.AddFile(bank, dir / "file0.txt", "\\")); }},
        {"reindex", [&] { engine.ReIndexBank(bank); }},
        {"replace data",
         [&] {
             ASSERT_EQ(engine.ReplaceFileData(bank, 1, dir / "file2.txt"), ChangeResult::Done);
         }},
    };
    for (const auto& [name, change] : changes) {
        // Stored again on every pass, so each change is measured from a set flag and not from the
        // state left by the previous change.
        engine.StoreFullFileCrc(bank);
        ASSERT_TRUE(StoredFlag(8552)) << name;
        Bank check;
        // Opening into a fresh Bank confirms that the stored CRC matches the file before the
        // change is made.
        ASSERT_FALSE(engine.OpenBank(check, dir / "b.bnk", "secret").fullCrcMismatch);
        change();
        EXPECT_FALSE(StoredFlag(8552)) << name;
        EXPECT_FALSE(engine.OpenBank(check, dir / "b.bnk", "secret").fullCrcMismatch) << name;
    }
    // A byte changed behind the engine's back is noticed on the next open.
    engine.StoreFullFileCrc(bank);
    // Bit 7 of the file's last byte is flipped outside the engine after a fresh StoreFullFileCrc,
    // so the flag is still set and the next open must compare and fail.
    auto bytes = ReadAll(dir / "b.bnk");
    bytes.back() ^= 0x80;
    WriteAll(dir / "b.bnk", bytes);
    Bank check;
    EXPECT_TRUE(engine.OpenBank(check, dir / "b.bnk", "secret").fullCrcMismatch);
}

// Rename and comment must rewrite record 2 in place: the file keeps its size, every other record
// and all data bytes stay equal, and the file's contents still extract.
TEST_F(Records, RenameAndCommentTouchOnlyTheirRecord) {
    const auto before = ReadAll(dir / "b.bnk");
    ASSERT_EQ(engine.RenameBankedFile(bank, 2, "renamed.doc"), ChangeResult::Done);
    BankedFileHeader r;
    engine.GetFileInfo(bank, 2, r);
    EXPECT_EQ(r.FileName, "renamed.doc");
    // Only the name changes; the source folder stays, stored with a trailing slash.
    EXPECT_EQ(r.OriginalDir, dir.Path() + "/") << "the source folder is kept";
    // Non-ASCII bytes in the comment must come back byte for byte.
    r.Comment = "caf\xC3\xA9 \xE4\xB8\xAD";
    ASSERT_EQ(engine.SetFileInfo(bank, r, 2), ChangeResult::Done);
    const auto list = engine.ListFiles(bank);
    // Listing position 1 is bank index 2.
    EXPECT_EQ(list[1].record.Comment, "caf\xC3\xA9 \xE4\xB8\xAD");
    // Records left alone still hold the full source path as their FileName, unlike the renamed
    // record, which holds only the new name.
    EXPECT_EQ(list[0].record.FileName, dir / "file0.txt");
    EXPECT_EQ(list[2].record.FileName, dir / "file2.txt");
    const auto after = ReadAll(dir / "b.bnk");
    ASSERT_EQ(after.size(), before.size());
    // Only the 1748 bytes starting at record 2's offset may differ; from 32936 to the end every
    // other byte is compared, and bytes before 32936 are not checked.
    const std::size_t rec2 = bank.header.OffsetOf(2);
    for (std::size_t i = 32936; i < after.size(); ++i) {
        if (i < rec2 || i >= rec2 + 1748) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    // Index 2 is file1.txt, so the untouched data must extract unchanged.
    EXPECT_EQ(engine.GetFile(bank, 2, dir / "out"), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(dir / "out"), ReadAll(dir / "file1.txt"));
}

// Comment, folder and an icon byte are set first so the test can prove that replacing the data
// keeps them.
TEST_F(Records, ReplacedDataKeepsEverythingElseOfTheFile) {
    BankedFileHeader r;
    engine.GetFileInfo(bank, 2, r);
    r.Comment = "keep me";
    r.Folder = "Letters";
    r.Icon[0] = 0x5a;
    // The folder is added before SetFileInfo assigns it to the record.
    ASSERT_EQ(engine.AddFolder(bank, "Letters"), FolderResult::Done);
    ASSERT_EQ(engine.SetFileInfo(bank, r, 2), ChangeResult::Done);
    const auto listed = engine.ListFiles(bank);
    const std::string edited = dir / "edited";
    // The new data is much larger than the 1001 bytes it replaces.
    WriteAll(edited, RandomBytes(70001, 7));

    FileRef pinned;
    // listed[1].ref was taken before the change; the out-parameter receives the reference of the
    // rewritten record.
    ASSERT_EQ(engine.ReplaceFileData(bank, listed[1].ref, edited, &pinned), ChangeResult::Done);
    const auto after = engine.ListFiles(bank);
    EXPECT_EQ(after[1].ref, pinned) << "the new record is pinned as a listing would";
    ASSERT_EQ(after.size(), 3u);
    const BankedFileHeader& now = after[1].record;
    EXPECT_EQ(now.FileName, r.FileName);
    EXPECT_EQ(now.OriginalDir, r.OriginalDir);
    EXPECT_EQ(now.Comment, "keep me");
    EXPECT_EQ(now.Folder, "Letters");
    EXPECT_EQ(now.Icon, r.Icon);
    EXPECT_EQ(now.BankIndex, 2);
    // The replaced bytes stay in the file until a re-index, so the bank is marked as needing one.
    EXPECT_TRUE(bank.header.NeedsReIndex) << "the old data is dead space";
    EXPECT_EQ(engine.GetFile(bank, 2, dir / "out"), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(dir / "out"), ReadAll(edited));
    // Verification finds no bad file even with the dead space left in the bank.
    EXPECT_EQ(engine.VerifyBank(bank).badFiles.size(), 0u);

    // The reference seen before the change is stale now and changes nothing; so is a file
    // deleted meanwhile, and an index past the end names nothing.
    const auto bytes = ReadAll(dir / "b.bnk");
    // The reference from before the change no longer matches, so it is Stale; index 9 lies past
    // the three files, so it is NoRecord.
    EXPECT_EQ(engine.ReplaceFileData(bank, listed[1].ref, dir / "file0.txt"), ChangeResult::Stale);
    EXPECT_EQ(engine.ReplaceFileData(bank, 9, dir / "file0.txt"), ChangeResult::NoRecord);
    // A missing source and the bank itself as the source both throw, and the byte comparison below
    // shows that none of these four refusals wrote anything.
    EXPECT_THROW((void)engine.ReplaceFileData(bank, 1, dir / "missing"), BankIoError);
    EXPECT_THROW((void)engine.ReplaceFileData(bank, 1, dir / "b.bnk"), BankIoError);
    EXPECT_EQ(ReadAll(dir / "b.bnk"), bytes);

    // A re-index keeps the new data and drops the old.
    engine.ReIndexBank(bank);
    // An exact size is pinned, so any old data left behind by the re-index would make the file
    // larger and fail this check.
    EXPECT_EQ(std::filesystem::file_size(dir / "b.bnk"), 32936u + 3 * 1748 + 1008 + 70008 + 1008);
    EXPECT_EQ(engine.GetFile(bank, 2, dir / "out"), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(dir / "out"), ReadAll(edited));
}

// Deleting two of the three files and re-indexing must leave file1.txt extractable, renumbered to
// index 1 and with the dead bytes gone.
TEST_F(Records, DeleteAndReIndexKeepTheRestExtractable) {
    // Removes file2.txt and file0.txt, leaving only file1.txt, as the listing below checks.
    ASSERT_EQ(engine.DelFiles(bank, {3, 1}),
              ChangeResult::Done);  // indexes as listed before the call
    // The count drops at once, while the index stored in the record stays the same until a
    // re-index.
    EXPECT_EQ(bank.header.FileCount, 1);
    EXPECT_TRUE(bank.header.NeedsReIndex);
    const auto list = engine.ListFiles(bank);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].record.FileName, dir / "file1.txt");
    EXPECT_EQ(list[0].record.BankIndex, 2) << "stored index is stale until re-indexed";
    const auto size = std::filesystem::file_size(dir / "b.bnk");
    engine.ReIndexBank(bank);
    // The exact shrink shows that both deleted records and both deleted files' data are dropped.
    EXPECT_EQ(std::filesystem::file_size(dir / "b.bnk"), size - 2 * 1748 - 1008 - 1008);
    EXPECT_EQ(engine.ListFiles(bank)[0].record.BankIndex, 1);
    EXPECT_EQ(engine.GetFile(bank, 1, dir / "out"), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(dir / "out"), ReadAll(dir / "file1.txt"));
    EXPECT_TRUE(ev.Warnings().empty());
}

TEST_F(Records, AFailedReIndexLeavesTheBankInPlace) {
    const auto before = ReadAll(dir / "b.bnk");
    // A delete first gives the re-index something to compact.
    ASSERT_EQ(engine.DelFile(bank, 2), ChangeResult::Done);
    const auto deleted = ReadAll(dir / "b.bnk");
    // For each kind of operation, a fresh faulty file system is armed with a count of 1, and the
    // re-index must throw and leave the file exactly as it was after the delete.
    for (const FaultOp op : {FaultOp::Rename, FaultOp::Sync, FaultOp::Write}) {
        const std::string kind = FaultOpName(op);
        FaultyFileSystem fs;
        // A second engine reads and writes through fs but shares ev and is handed the fixture's
        // own Bank.
        BankEngine faulty(ev, fs);
        fs.Arm(op, 1);
        EXPECT_THROW(faulty.ReIndexBank(bank), BankIoError) << kind;
        EXPECT_EQ(ReadAll(dir / "b.bnk"), deleted) << kind;
        // The folder holds b.bnk and file0.txt to file2.txt, which makes 4 entries; a temporary
        // bank left behind would make 5.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
            ++entries;
        EXPECT_EQ(entries, 4u) << "no temporary bank left beside it after " << kind;
    }
    (void)before;
}

TEST_F(Records, ReIndexOverwritesTheDeletedBytesOfTheOldFile) {
    // The offset is taken before the delete, while index 2 still names the record that is about to
    // become dead.
    const std::uint32_t deadAt = bank.header.OffsetOf(2);
    ASSERT_EQ(engine.DelFile(bank, 2), ChangeResult::Done);
    // A second name keeps the old file reachable after the new one replaces it; the engine
    // must not count it, or it would rightly leave the bytes alone.
    std::filesystem::create_hard_link(dir / "b.bnk", dir / "old-inode");
    const auto old = ReadAll(dir / "b.bnk");
    FaultyFileSystem peeking;
    peeking.HideLinks(1);
    // A throwaway engine runs the re-index through the file system that hides one link.
    BankEngine(ev, peeking).ReIndexBank(bank);
    // old-inode still names the file as it was before the re-index replaced b.bnk, so reading it
    // shows what happened to the old bytes.
    const auto after = ReadAll(dir / "old-inode");
    ASSERT_EQ(after.size(), old.size());
    std::size_t same = 0;
    // If the new bytes are unrelated to the old ones, about 2756 / 256 ≈ 11 of the 1748 + 1008
    // bytes match by chance, so the limit of 60 leaves room for chance matches while catching
    // bytes that were left in place.
    for (std::size_t i = deadAt; i < deadAt + 1748 + 1008; ++i) same += after[i] == old[i];
    EXPECT_LT(same, 60u) << "the deleted record and data were overwritten";
    // The bytes from 32936 up to the deleted record are left as they were.
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 32936, after.begin() + deadAt),
              std::vector<std::uint8_t>(old.begin() + 32936, old.begin() + deadAt));
    EXPECT_EQ(engine.ListFiles(bank).size(), 2u);
}

// Covers each result a folder operation can return: AddFolder's duplicate, empty, too-long and
// full cases, and RemoveFolder with and without force.
TEST_F(Records, FoldersAddRemoveAndForce) {
    EXPECT_EQ(engine.AddFolder(bank, "Work"), FolderResult::Done);
    EXPECT_EQ(engine.AddFolder(bank, "Work"), FolderResult::Exists);
    EXPECT_EQ(engine.AddFolder(bank, ""), FolderResult::Empty);
    EXPECT_EQ(engine.AddFolder(bank, std::string(150, 'x')), FolderResult::TooLong)
        << "sealed it would not fit";
    ASSERT_TRUE(engine.AddFile(bank, dir / "file0.txt", "Work"));
    // The slot is sealed in the file and plain in the record.
    const auto bytes = ReadAll(dir / "b.bnk");
    EXPECT_NE(std::string(bytes.begin() + 11576, bytes.begin() + 11580), "Work");
    Bank reopened;
    ASSERT_EQ(engine.OpenBank(reopened, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    EXPECT_EQ(reopened.header.Folders[0], "Work");

    // Without force, a folder that still holds a file is refused and the file count stays at 4;
    // with force, the file is deleted along with the folder and the count returns to 3.
    EXPECT_EQ(engine.RemoveFolder(bank, "Work", false), FolderResult::HasFiles);
    EXPECT_EQ(bank.header.FileCount, 4);
    EXPECT_EQ(engine.RemoveFolder(bank, "Work", true), FolderResult::Done);
    EXPECT_EQ(bank.header.FileCount, 3);
    // The removed folder's slot 0 is left empty.
    EXPECT_EQ(bank.header.Folders[0], "");
    EXPECT_EQ(engine.RemoveFolder(bank, "Work", true), FolderResult::NotFound);
    // With every slot free again, 100 adds succeed and the 101st finds no slot, so the table holds
    // exactly 100 names.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(engine.AddFolder(bank, "f" + std::to_string(i)), FolderResult::Done);
    EXPECT_EQ(engine.AddFolder(bank, "one more"), FolderResult::NoFreeSlot);
}

TEST_F(Records, RenamingAFolderMovesItsFilesAndKeepsTheOthers) {
    ASSERT_EQ(engine.AddFolder(bank, "Work"), FolderResult::Done);
    ASSERT_EQ(engine.AddFolder(bank, "Home"), FolderResult::Done);
    ASSERT_TRUE(engine.AddFile(bank, dir / "file0.txt", "Work"));
    ASSERT_TRUE(engine.AddFile(bank, dir / "file1.txt", "Home"));
    ASSERT_TRUE(engine.AddFile(bank, dir / "file2.txt", "Work"));

    // Renaming onto an existing name, from an unknown name, or to an empty name is refused.
    EXPECT_EQ(engine.RenameFolder(bank, "Work", "Home"), FolderResult::Exists);
    EXPECT_EQ(engine.RenameFolder(bank, "Nowhere", "X"), FolderResult::NotFound);
    EXPECT_EQ(engine.RenameFolder(bank, "Work", ""), FolderResult::Empty);
    ASSERT_EQ(engine.RenameFolder(bank, "Work", "Office"), FolderResult::Done);

    // Read back through a fresh open: the table and every record say the new name.
    Bank reopened;
    ASSERT_EQ(engine.OpenBank(reopened, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    const auto& folders = reopened.header.Folders;
    // The new name appears once and the old name is gone from the table.
    EXPECT_EQ(std::count(folders.begin(), folders.end(), "Office"), 1);
    EXPECT_EQ(std::count(folders.begin(), folders.end(), "Work"), 0);
    std::map<std::string, int> where;
    for (const auto& e : engine.ListFiles(reopened)) ++where[e.record.Folder];
    EXPECT_EQ(where["Office"], 2);
    EXPECT_EQ(where["Home"], 1);
    // The three fixture files stay in the root folder "\\".
    EXPECT_EQ(where["\\"], 3);
    EXPECT_EQ(where.count("Work"), 0u);

    // Office and Home plus 98 more folders use all 100 slots, so no slot is left free for the new
    // name.
    for (int i = 0; i < 98; ++i)
        ASSERT_EQ(engine.AddFolder(bank, "f" + std::to_string(i)), FolderResult::Done);
    EXPECT_EQ(engine.RenameFolder(bank, "Office", "Elsewhere"), FolderResult::NoFreeSlot)
        << "the new name needs a slot of its own until the files have moved";
}

// The fault is moved one operation later on each round until the rename completes; whatever state
// a failure leaves, the bank must still hold all 6 files, and each must sit in a folder the table
// lists.
TEST_F(Records, AFolderRenameStoppedAnywhereLosesNoFile) {
    ASSERT_EQ(engine.AddFolder(bank, "Work"), FolderResult::Done);
    // Three copies of file0.txt go into Work, making 6 files in all.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.AddFile(bank, dir / "file0.txt", "Work"));
    const auto before = ReadAll(dir / "b.bnk");
    for (const FaultOp op : {FaultOp::Write, FaultOp::Sync}) {
        for (int n = 1; n <= 16; ++n) {
            // Each round starts from the same bytes.
            WriteAll(dir / "b.bnk", before);
            FaultyFileSystem fs;
            BankEngine faulty(ev, fs);
            Bank held;
            // The bank is opened before the fault is armed, so the open itself never fails.
            ASSERT_EQ(faulty.OpenBank(held, dir / "b.bnk", "secret").status, OpenStatus::Opened);
            fs.Arm(op, n);
            bool finished = false;
            // A BankIoError is expected in most rounds and is swallowed; only the state of the
            // file matters.
            try {
                finished = faulty.RenameFolder(held, "Work", "Office") == FolderResult::Done;
            } catch (const BankIoError&) {
            }
            // Whatever step failed, the bank opens, every file is still there and each sits
            // in a folder the table lists.
            Bank again;
            // The check reopens through the plain engine, so no fault is armed.
            ASSERT_EQ(engine.OpenBank(again, dir / "b.bnk", "secret").status, OpenStatus::Opened)
                << FaultOpName(op) << " #" << n;
            const auto files = engine.ListFiles(again);
            ASSERT_EQ(files.size(), 6u) << FaultOpName(op) << " #" << n;
            const auto& folders = again.header.Folders;
            // Mid-rename, a file may sit under either name, and both are acceptable as long as the
            // table lists that name.
            for (const auto& f : files)
                EXPECT_TRUE(f.record.Folder == "\\" || std::find(folders.begin(), folders.end(),
                                                                 f.record.Folder) != folders.end())
                    << FaultOpName(op) << " #" << n << ": " << f.record.Folder << " is not listed";
            if (finished) {
                EXPECT_EQ(std::count(folders.begin(), folders.end(), "Work"), 0);
                break;
            }
        }
    }
}

// Refused moves must change no byte, and completed moves must change only Folder, clear the
// full-file CRC and leave the bank verifying clean.
TEST_F(Records, MovingFilesChangesTheirFolderOnlyAndRefusesWithoutChanging) {
    ASSERT_EQ(engine.AddFolder(bank, "Work"), FolderResult::Done);
    ASSERT_TRUE(engine.AddFile(bank, dir / "file0.txt", "Work"));  // index 4
    // The CRC is stored here so the check further down can show that a move clears it.
    engine.StoreFullFileCrc(bank);
    const auto listed = engine.ListFiles(bank);
    // one is index 1, two is index 2, and inWork is index 4, the file just added.
    const FileRef one = listed.at(0).ref, two = listed.at(1).ref, inWork = listed.at(3).ref;

    // Refusals change no byte of the bank.
    const auto before = ReadAll(dir / "b.bnk");
    EXPECT_EQ(engine.MoveFiles(bank, {one}, "Nowhere"), MoveResult::NoFolder);
    // One unknown index refuses the whole move, even though one is valid.
    EXPECT_EQ(engine.MoveFiles(bank, {one, FileRef(9)}, "Work"), MoveResult::NoRecord);
    FileRef stale = two;
    // Flipping one fingerprint bit makes the reference stale.
    stale.fingerprint ^= 1;
    EXPECT_EQ(engine.MoveFiles(bank, {one, stale}, "Work"), MoveResult::Stale)
        << "one file the caller no longer sees stops the whole move";
    // Moving a file into the folder it already sits in reports Done but writes nothing, as the
    // byte comparison shows.
    EXPECT_EQ(engine.MoveFiles(bank, {inWork}, "Work"), MoveResult::Done);
    EXPECT_TRUE(ReadAll(dir / "b.bnk") == before);

    // A reference repeated in the list is accepted.
    ASSERT_EQ(engine.MoveFiles(bank, {one, two, one}, "Work"), MoveResult::Done);
    ASSERT_EQ(engine.MoveFiles(bank, {inWork}, "\\"), MoveResult::Done);
    Bank reopened;
    ASSERT_EQ(engine.OpenBank(reopened, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    const auto after = engine.ListFiles(reopened);
    ASSERT_EQ(after.size(), 4u);
    // In listing order: file0.txt and file1.txt moved to Work, file2.txt stayed in the root, and
    // index 4 came back to the root.
    const std::vector<std::string> folders = {"Work", "Work", "\\", "\\"};
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].record.Folder, folders[i]) << i;
        EXPECT_EQ(after[i].record.FileName, listed[i].record.FileName) << i;
        EXPECT_EQ(after[i].record.Size, listed[i].record.Size) << i;
    }
    EXPECT_FALSE(reopened.header.FullCrcValid);
    const VerifyReport report = engine.VerifyBank(reopened);
    EXPECT_TRUE(report.badFiles.empty());
    // An empty folder name is accepted as the root.
    EXPECT_EQ(engine.MoveFiles(bank, {FileRef(1)}, ""), MoveResult::Done) << "empty is the root";

    Bank reader;
    ASSERT_EQ(engine.OpenBank(reader, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    // A bank marked read-only makes MoveFiles throw rather than return a result.
    reader.readOnly = ReadOnly::FileNotWritable;
    EXPECT_THROW((void)engine.MoveFiles(reader, {FileRef(2)}, "Work"), BankIoError);
}

TEST_F(Records, AMoveStoppedAnywhereIsAllOrNothing) {
    ASSERT_EQ(engine.AddFolder(bank, "Work"), FolderResult::Done);
    const auto before = ReadAll(dir / "b.bnk");
    for (const FaultOp op : {FaultOp::Write, FaultOp::Sync}) {
        for (int n = 1; n <= 16; ++n) {
            WriteAll(dir / "b.bnk", before);
            FaultyFileSystem fs;
            BankEngine faulty(ev, fs);
            Bank held;
            ASSERT_EQ(faulty.OpenBank(held, dir / "b.bnk", "secret").status, OpenStatus::Opened);
            fs.Arm(op, n);
            bool finished = false;
            try {
                // Indexes 1 and 3 are moved together, so a partial move would show exactly one
                // file in Work.
                finished =
                    faulty.MoveFiles(held, {FileRef(1), FileRef(3)}, "Work") == MoveResult::Done;
            } catch (const BankIoError&) {
            }
            Bank again;
            ASSERT_EQ(engine.OpenBank(again, dir / "b.bnk", "secret").status, OpenStatus::Opened)
                << FaultOpName(op) << " #" << n;
            int moved = 0;
            for (const auto& f : engine.ListFiles(again)) moved += f.record.Folder == "Work";
            // Either both files moved or neither did; a count of 1 fails.
            EXPECT_EQ(moved, finished ? 2 : 0) << FaultOpName(op) << " #" << n;
            if (finished) break;
        }
    }
}

TEST_F(Records, TextsThatCannotFitAreNeverStoredCut) {
    // A long path loses leading folders until its sealed form fits; the name itself stays.
    std::string deep = dir.Path();
    // Twelve nested folders, each with a long name, make the path far longer than the field can
    // hold.
    for (int i = 0; i < 12; ++i) deep += "/folder-with-a-long-name-" + std::to_string(i);
    std::filesystem::create_directories(deep);
    WriteAll(deep + "/leaf.txt", {'x'});
    ASSERT_TRUE(engine.AddFile(bank, deep + "/leaf.txt", "\\"));
    BankedFileHeader r;
    engine.GetFileInfo(bank, 4, r);
    EXPECT_LT(r.FileName.size(), (deep + "/leaf.txt").size());
    EXPECT_TRUE(r.FileName.ends_with("/leaf.txt")) << r.FileName;
    EXPECT_TRUE((deep + "/leaf.txt").ends_with(r.FileName));
    // The source folder is left out entirely rather than stored cut short.
    EXPECT_EQ(r.OriginalDir, "") << "a source folder that does not fit is left out";

    // A 160-character comment is refused with an exception rather than stored cut short.
    r.Comment = std::string(160, 'c');
    EXPECT_THROW((void)engine.SetFileInfo(bank, r, 4), BankIoError);
    Bank big;
    // A 200-character third argument to InitNew throws in the same way.
    EXPECT_THROW(big.InitNew(dir / "x.bnk", 88, std::string(200, 'p')), BankIoError);
    // Bank comment slot 1 refuses 200 characters and round-trips text that fits.
    EXPECT_THROW(engine.SetBankComment(bank, 1, std::string(200, 'c')), BankIoError);
    engine.SetBankComment(bank, 1, "fits");
    EXPECT_EQ(engine.BankComment(bank, 1), "fits");
}

}  // namespace
}  // namespace cofferlane::test
