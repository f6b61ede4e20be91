// The all-or-nothing batch of additions, durability, the bank lock, and adding the bank to
// itself.

#include <cstring>
#include <functional>

#include "TestSupport.h"
#include "bank/storage/PosixFileSystem.h"

namespace cofferlane::test {
namespace {

// Each source file i holds size + i bytes drawn with seed i, so the files differ in both length
// and content.
struct BatchFixture : ::testing::Test {
    ScratchDir dir;
    RecordingEvents ev;
    std::vector<std::string> Sources(std::size_t n, std::size_t size = 40000) {
        std::vector<std::string> s;
        for (std::size_t i = 0; i < n; ++i) {
            s.push_back(dir / ("src" + std::to_string(i)));
            WriteAll(s.back(), RandomBytes(size + i, static_cast<unsigned>(i)));
        }
        return s;
    }
};

TEST_F(BatchFixture, AFileThatCannotBeReadUndoesTheWholeBatch) {
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    auto sources = Sources(1);
    // A first batch of one file gives the bank that the failed batch must leave unchanged.
    ASSERT_TRUE(engine.AddFiles(bank, sources, "\\").added);
    const auto before = ReadAll(dir / "b.bnk");

    // Sources(3) rewrites src0 to src2; the middle path is then swapped for one that does not
    // exist.
    sources = Sources(3);
    sources[1] = dir / "missing";
    const BatchResult r = engine.AddFiles(bank, sources, "\\");
    EXPECT_FALSE(r.added);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.failedPath, dir / "missing");
    EXPECT_NE(r.error.find("missing"), std::string::npos);
    ASSERT_FALSE(ev.Statuses().empty());
    EXPECT_EQ(ev.Statuses().back(), r.error) << "the failure is reported, not swallowed";
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
    // The in-memory header also goes back to the single file already on disk.
    EXPECT_EQ(bank.header.FileCount, 1) << "the record is back in line with the file";
}

TEST_F(BatchFixture, AnyFailedWriteOrSyncLeavesTheBankByteForByte) {
    const auto sources = Sources(3, 70000);
    // Each kind of call, a write or a sync, is made to fail in turn, with n running from 1 to 12
    // so the failure lands at a different point of the batch in each round.
    for (const FaultOp op : {FaultOp::Write, FaultOp::Sync}) {
        const std::string kind = FaultOpName(op);
        for (int n = 1; n <= 12; ++n) {
            FaultyFileSystem fs;
            BankEngine engine(ev, fs);
            // Each round starts from a fresh bank, so no round sees another round's additions.
            std::filesystem::remove(dir / "b.bnk");
            Bank bank = MakeBank(engine, dir / "b.bnk");
            ASSERT_TRUE(engine.AddFiles(bank, std::vector<std::string>{sources[0]}, "\\").added);
            const auto before = ReadAll(dir / "b.bnk");
            fs.Arm(op, n);
            const BatchResult r = engine.AddFiles(bank, sources, "\\");
            // When n lies beyond the calls the batch makes, nothing fails and the bank holds 1 + 3
            // = 4 files.
            if (r.added) {
                EXPECT_EQ(bank.header.FileCount, 4);
                continue;
            }
            // The reported error carries the system's text for the errno the armed call fails
            // with.
            EXPECT_NE(r.error.find(std::strerror(FaultErrno(op))), std::string::npos) << kind << n;
            EXPECT_EQ(ReadAll(dir / "b.bnk"), before) << kind << " #" << n;
            Bank again;
            // Reopening from disk shows that only the first file is still listed.
            ASSERT_EQ(engine.OpenBank(again, dir / "b.bnk", "secret").status, OpenStatus::Opened);
            EXPECT_EQ(engine.ListFiles(again).size(), 1u);
        }
    }
}

TEST_F(BatchFixture, SuccessIsDurableAndTheHeaderComesLast) {
    FaultyFileSystem fs;
    BankEngine engine(ev, fs);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    // The calls are cleared so that only the batch's own calls are checked.
    fs.ClearCalls();
    ASSERT_TRUE(engine.AddFiles(bank, Sources(2), "\\").added);
    // The data is synced before anything names it; then the header's journal is written and
    // synced with its folder, the header written and synced, and the journal removed.
    const std::string bankPath = dir / "b.bnk";
    const std::string journal = dir / ".b.bnk.journal";
    const auto& calls = fs.Calls();
    // The journal's open marks the start of the header phase, and the call just before it must be
    // the bank's sync.
    const auto opened = std::find(calls.begin(), calls.end(), "open " + journal);
    ASSERT_NE(opened, calls.end());
    ASSERT_NE(opened, calls.begin());
    EXPECT_EQ(*(opened - 1), "sync " + bankPath) << "the data is synced first";
    std::vector<std::string> after(opened, calls.end());
    // Four journal steps, at least one header write, the bank's sync and the journal's removal
    // make seven calls at the least.
    ASSERT_GE(after.size(), 7u);
    const std::vector<std::string> head = {"open " + journal, "write " + journal, "sync " + journal,
                                           "syncdir " + dir.Path()};
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4), head);
    // Every call between the folder sync and the last two is a write to the bank.
    for (std::size_t i = 4; i + 2 < after.size(); ++i)
        EXPECT_EQ(after[i], "write " + bankPath) << "only the header's ranges are written";
    EXPECT_EQ(after[after.size() - 2], "sync " + bankPath);
    EXPECT_EQ(after.back(), "remove " + journal);

    // A replaced bank is followed by a sync of its folder.
    fs.ClearCalls();
    // The re-index replaces the bank file; exactly one folder sync follows, and it comes after the
    // rename.
    engine.ReIndexBank(bank);
    ASSERT_EQ(fs.CallCount("syncdir"), 1u);
    const auto& rewrite = fs.Calls();
    const auto rename = std::find_if(rewrite.begin(), rewrite.end(),
                                     [](auto& c) { return c.rfind("rename", 0) == 0; });
    const auto syncdir = std::find_if(rewrite.begin(), rewrite.end(),
                                      [](auto& c) { return c.rfind("syncdir", 0) == 0; });
    EXPECT_LT(rename, syncdir);
}

// Bytes after the last record that no header names (an addition killed before its header
// write) mark the bank for re-indexing at the next addition; the re-index recovers them.
TEST_F(BatchFixture, BytesNoRecordOwnsMarkTheBankForReIndexing) {
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    ASSERT_TRUE(engine.AddFiles(bank, Sources(1), "\\").added);
    EXPECT_FALSE(bank.header.NeedsReIndex) << "a bank without stray bytes is left alone";
    const auto clean = ReadAll(dir / "b.bnk");

    auto bytes = clean;
    // 5000 random bytes are appended past the last record, as an addition killed before its header
    // write would leave them.
    const auto junk = RandomBytes(5000, 9);
    bytes.insert(bytes.end(), junk.begin(), junk.end());
    WriteAll(dir / "b.bnk", bytes);
    // Sources(2) writes src0 and src1; only src1, 40001 bytes long, is added.
    const std::vector<std::string> second = {Sources(2)[1]};
    ASSERT_TRUE(engine.AddFiles(bank, second, "\\").added);
    ASSERT_EQ(engine.ReadHeader(bank), HeaderStatus::Ok);
    EXPECT_TRUE(bank.header.NeedsReIndex);

    engine.ReIndexBank(bank);
    EXPECT_FALSE(bank.header.NeedsReIndex);
    // The file's 40001 bytes take 8 * (40001 / 8 + 1) = 8 * 5001 = 40008 bytes, and the size
    // leaves no room for the 5000 appended bytes.
    EXPECT_EQ(ReadAll(dir / "b.bnk").size(), clean.size() + 1748 + 8 * ((40001) / 8 + 1));
    // Index 2 is the second file added, the one whose bytes were written after the stray ones.
    EXPECT_EQ(engine.GetFile(bank, 2, dir / "out"), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(dir / "out"), ReadAll(second[0]));
}

TEST_F(BatchFixture, TheBankItselfIsAddedAsItStoodAndTheBatchEnds) {
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    ASSERT_TRUE(engine.AddFiles(bank, Sources(1), "\\").added);
    const auto before = ReadAll(dir / "b.bnk");
    // Named by another spelling, so the plain text comparison cannot catch it.
    const std::vector<std::string> self = {dir.Path() + "/./b.bnk", dir / "src0"};
    ASSERT_TRUE(engine.AddFiles(bank, self, "\\").added);
    // Three files: src0 from the first batch, then the bank itself and src0 again.
    EXPECT_EQ(bank.header.FileCount, 3);
    ASSERT_EQ(engine.GetFile(bank, 2, dir / "copy.bnk"), ExtractOutcome::Written);
    // The stored copy equals the bank as it stood before this batch began.
    EXPECT_EQ(ReadAll(dir / "copy.bnk"), before);

    // The single-file path refuses the open bank by name, as the program's drop does.
    EXPECT_FALSE(engine.AddFile(bank, dir / "b.bnk", "\\"));
    // Exactly one warning is raised, and its caption is checked.
    ASSERT_EQ(ev.Warnings().size(), 1u);
    EXPECT_EQ(ev.Warnings()[0].caption, "Possible Endless Loop Detected");
}

TEST_F(BatchFixture, The2001stFileIsRefusedAndNothingIsAdded) {
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    WriteAll(dir / "tiny", {});
    const auto before = ReadAll(dir / "b.bnk");
    // 2001 copies of the same empty file exceed the limit of 2000 that the error names, and the
    // bank's bytes stay as they were.
    const std::vector<std::string> many(2001, dir / "tiny");
    const BatchResult r = engine.AddFiles(bank, many, "\\");
    EXPECT_FALSE(r.added);
    EXPECT_NE(r.error.find("2000"), std::string::npos);
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
    // Exactly 2000 are accepted, and every one of them is listed.
    ASSERT_TRUE(engine.AddFiles(bank, std::vector<std::string>(2000, dir / "tiny"), "\\").added);
    EXPECT_EQ(engine.ListFiles(bank).size(), 2000u);
}

TEST_F(BatchFixture, ASecondUserOfTheBankMeetsFileInUse) {
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    const auto before = ReadAll(dir / "b.bnk");
    PosixFileSystem fs;
    // The test opens the bank through its own handle and takes the lock on it.
    auto holder = fs.Open(dir / "b.bnk", OpenMode::ReadWrite, "test");
    ASSERT_TRUE(holder->TryLock(true));
    const BatchResult r = engine.AddFiles(bank, Sources(1), "\\");
    EXPECT_FALSE(r.added);
    // The batch fails with an error whose text carries "I/O error 32".
    EXPECT_NE(r.error.find("I/O error 32"), std::string::npos) << r.error;
    try {
        (void)engine.RenameBankedFile(bank, 1, "x");
        FAIL() << "the lock was not honoured";
    } catch (const BankIoError& e) {
        EXPECT_EQ(e.Kind(), IoErrorKind::InUse);
        EXPECT_EQ(e.Report(), "Error whilst Reading Bank Header\n" + dir / "b.bnk" +
                                  ": I/O error 32\nFile is being used by another application");
    }
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
    // Once the holder's handle is released, the same addition succeeds.
    holder.reset();
    EXPECT_TRUE(engine.AddFiles(bank, Sources(1), "\\").added);
}

}  // namespace
}  // namespace cofferlane::test

namespace cofferlane::test {
namespace {

// The program holds its bank header between operations; another process (the CLI) may change
// the bank meanwhile. Nothing the other process did may be lost.
TEST(HeldRecord, ChangesByAnotherProcessAreKept) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank held = MakeBank(engine, dir / "b.bnk");
    ASSERT_EQ(engine.AddFolder(held, "Kept"), FolderResult::Done);
    WriteAll(dir / "a", RandomBytes(3000, 1));
    WriteAll(dir / "b", RandomBytes(5000, 2));
    ASSERT_TRUE(engine.AddFile(held, dir / "a", "\\"));

    Bank other;  // a second opener adds a file behind the held header's back
    ASSERT_EQ(engine.OpenBank(other, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    ASSERT_TRUE(engine.AddFile(other, dir / "b", "\\"));

    engine.ChangeHeader(held, [](Bank&) {});  // e.g. after the bank properties dialog
    ASSERT_TRUE(engine.AddFile(held, dir / "a", "\\"));
    // Held started with one file and the other opener added one more, so a count of 3 shows the
    // held record took up that addition.
    EXPECT_EQ(held.header.FileCount, 3);
    engine.ReIndexBank(held);
    const auto list = engine.ListFiles(held);
    ASSERT_EQ(list.size(), 3u);
    // The second entry is the file added by the other opener.
    EXPECT_EQ(list[1].record.FileName, dir / "b");
    EXPECT_EQ(engine.GetFile(held, 2, dir / "out"), ExtractOutcome::Written);
    EXPECT_EQ(ReadAll(dir / "out"), ReadAll(dir / "b"));
    EXPECT_EQ(held.header.Folders[0], "Kept");
}

// Wrong passwords recorded by another process while the program holds the bank open: no
// change the program makes afterwards may erase them, whatever it changes.
TEST(HeldRecord, AttemptsRecordedMeanwhileSurviveEveryChange) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank held = MakeBank(engine, dir / "b.bnk");
    WriteAll(dir / "a", RandomBytes(3000, 1));
    WriteAll(dir / "b", RandomBytes(5000, 2));
    ASSERT_TRUE(engine.AddFiles(held, std::vector<std::string>{dir / "a", dir / "b"}, "\\").added);
    // Each entry changes the bank in a different way, and the loop records one wrong password
    // before each change.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"bank comment",
         [&] { engine.ChangeHeader(held, [&](Bank& b) { engine.SetBankComment(b, 1, "x"); }); }},
        {"add", [&] { ASSERT_TRUE(engine.AddFile(held, dir / "a", "\\")); }},
        {"rename", [&] { ASSERT_EQ(engine.RenameBankedFile(held, 1, "r"), ChangeResult::Done); }},
        {"file properties",
         [&] {
             BankedFileHeader r;
             engine.GetFileInfo(held, 2, r);
             r.Comment = "c";
             ASSERT_EQ(engine.SetFileInfo(held, r, 2), ChangeResult::Done);
         }},
        {"replace",
         [&] { ASSERT_EQ(engine.ReplaceFileData(held, 1, dir / "b"), ChangeResult::Done); }},
        {"folder", [&] { ASSERT_EQ(engine.AddFolder(held, "F"), FolderResult::Done); }},
        {"delete", [&] { ASSERT_EQ(engine.DelFile(held, 3), ChangeResult::Done); }},
        {"full-file CRC", [&] { engine.StoreFullFileCrc(held); }},
        {"re-index", [&] { engine.ReIndexBank(held); }},
        {"password", [&] { engine.ChangePassword(held, "secret"); }},
    };
    // After the k-th change the bank must show k attempts.
    std::uint16_t recorded = 0;
    for (const auto& [what, change] : changes) {
        Bank other;  // someone tries a wrong password behind the held header's back
        ASSERT_EQ(engine.OpenBank(other, dir / "b.bnk", "guess").status, OpenStatus::WrongPassword);
        ++recorded;
        change();
        Bank now;
        ASSERT_EQ(engine.OpenBank(now, dir / "b.bnk", "secret").status, OpenStatus::Opened);
        EXPECT_EQ(now.header.AttemptCount, recorded) << what << " erased the attempts";
        EXPECT_TRUE(now.header.AttemptsPending) << what;
        // The held in-memory header shows the same count, so it carries the bank's record rather
        // than its own older copy.
        EXPECT_EQ(held.header.AttemptCount, recorded) << what << ": the record is the bank's";
    }
}

// Bytes after the last record that no header names (an addition killed before its header
// write) are dead space: counted at once, shown as needing a re-index, and overwritten by it.
TEST(DeadSpace, BytesPastTheLastRecordAreCountedAndWipedByAReIndex) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "b.bnk");
    WriteAll(dir / "a", RandomBytes(3000, 1));
    WriteAll(dir / "b", RandomBytes(5000, 2));
    ASSERT_TRUE(engine.AddFiles(bank, std::vector<std::string>{dir / "a", dir / "b"}, "\\").added);
    // A bank just added to has no dead space.
    EXPECT_EQ(engine.DeadSpace(bank), 0u);
    Bytes bytes = ReadAll(dir / "b.bnk");
    // 20000 random bytes are appended past the last record.
    const Bytes tail = RandomBytes(20000, 3);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    WriteAll(dir / "b.bnk", bytes);

    Bank opened;
    ASSERT_EQ(engine.OpenBank(opened, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    EXPECT_TRUE(opened.header.NeedsReIndex);
    EXPECT_EQ(engine.DeadSpace(opened), tail.size());
    ASSERT_EQ(engine.DelFile(opened, 1), ChangeResult::Done);
    // Deleting file 1, 3000 bytes long, frees its header plus 8 * (3000 / 8 + 1) = 3008 bytes.
    EXPECT_EQ(engine.DeadSpace(opened), tail.size() + kBankedFileHeaderSize + 3008);

    // The second name lets the test read what lies on disk under the old bank after the re-index;
    // HideLinks(1) keeps the engine from counting that name.
    std::filesystem::create_hard_link(dir / "b.bnk", dir / "old");
    FaultyFileSystem peeking;  // the test's own second name is not counted
    peeking.HideLinks(1);
    BankEngine(ev, peeking).ReIndexBank(opened);
    EXPECT_EQ(engine.DeadSpace(opened), 0u);
    EXPECT_FALSE(opened.header.NeedsReIndex);
    const Bytes old = ReadAll(dir / "old");
    std::size_t same = 0;
    // This counts the old tail bytes that still sit at their offset. Random bytes match by chance
    // about once in 256, roughly 78 of 20000, so fewer than 200 matches means the tail was
    // overwritten.
    for (std::size_t i = 0; i < tail.size(); ++i)
        same += old[bytes.size() - tail.size() + i] == tail[i];
    EXPECT_LT(same, tail.size() / 100) << "the dead bytes were overwritten";
}

}  // namespace
}  // namespace cofferlane::test
