// The journal beside a bank: who acts on one that a kill left, and on one that does not belong.

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "bank/housekeeping/TempFolder.h"

namespace cofferlane::test {
namespace {

class Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        bank = MakeBank(engine, dir / "b.bnk");
        WriteAll(dir / "one", RandomBytes(3000, 1));
        WriteAll(dir / "two", RandomBytes(5000, 2));
        ASSERT_TRUE(
            engine.AddFiles(bank, std::vector<std::string>{dir / "one", dir / "two"}, "\\").added);
        before = ReadAll(dir / "b.bnk");
    }
    std::string JournalName() const { return dir / ".b.bnk.journal"; }

    // Deletes file 1 and is killed in the middle of the header write: the journal stays.
    void KillTheDelete() {
        FaultyFileSystem fs;
        BankEngine killed(ev, fs);
        Bank b;
        ASSERT_EQ(killed.OpenBank(b, dir / "b.bnk", "secret").status, OpenStatus::Opened);
        // Writes: the journal, then the header's runs; die in the second of those.
        fs.Die(FaultOp::Write, 3, 1);
        EXPECT_THROW((void)killed.DelFiles(b, {1}), BankIoError);
        ASSERT_TRUE(fs.Dead());
        ASSERT_TRUE(std::filesystem::exists(JournalName()));
        ASSERT_NE(ReadAll(dir / "b.bnk"), before) << "the header was not touched";
    }
    std::size_t Listed(BankEngine& e) {
        Bank b;
        EXPECT_EQ(e.OpenBank(b, dir / "b.bnk", "secret").status, OpenStatus::Opened);
        return e.ListFiles(b).size();
    }

    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine{ev};
    Bank bank;
    Bytes before;
};

// A reader (shared lock: no writer can be at work) reads through the journal and writes
// nothing; the next writer puts the old bytes back and removes it.
TEST_F(Journal, AReaderReadsThroughItAndTheNextWriterSettlesIt) {
    KillTheDelete();
    const Bytes torn = ReadAll(dir / "b.bnk");
    EXPECT_EQ(Listed(engine), 2u);
    EXPECT_TRUE(std::filesystem::exists(JournalName())) << "a reader removed it";
    EXPECT_EQ(ReadAll(dir / "b.bnk"), torn) << "a reader wrote";

    EXPECT_EQ(engine.AddFolder(bank, "After"), FolderResult::Done);
    EXPECT_FALSE(std::filesystem::exists(JournalName()));
    EXPECT_EQ(Listed(engine), 2u);
    EXPECT_NE(std::find(ev.Statuses().begin(), ev.Statuses().end(),
                        "The last change to " + dir / "b.bnk" +
                            " was cut off before it was complete; it was undone from its journal"),
              ev.Statuses().end());
}

// A journal is applied only to the bank it was made for, in the state it was made in.
TEST_F(Journal, OneThatDoesNotBelongIsNotApplied) {
    KillTheDelete();
    const Bytes journal = ReadAll(JournalName());
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        // The bank was replaced by rename with another bank (another IV text, another key).
        {"another bank",
         [&] {
             Bank other = MakeBank(engine, dir / "other.bnk");
             std::filesystem::rename(dir / "other.bnk", dir / "b.bnk");
         }},
        // The same bank, but not as the journal found it: an older copy put back.
        {"an older copy of the bank",
         [&] {
             Bytes older = before;
             PutWord(older, header_offset::FileCount, 1);
             SealHeaderCrc(older);
             WriteAll(dir / "b.bnk", older);
         }},
    };
    for (const auto& c : cases) {
        c.make();
        WriteAll(JournalName(), journal);
        const Bytes now = ReadAll(dir / "b.bnk");
        Bank b;
        ASSERT_EQ(engine.OpenBank(b, dir / "b.bnk", "secret").status, OpenStatus::Opened) << c.what;
        EXPECT_EQ(ReadAll(dir / "b.bnk"), now) << c.what;
        // The next writer removes it, and says so; the bank is not touched by it.
        EXPECT_EQ(engine.AddFolder(b, "After"), FolderResult::Done) << c.what;
        EXPECT_FALSE(std::filesystem::exists(JournalName())) << c.what;
        EXPECT_EQ(ev.Statuses().back(),
                  "Removed " + JournalName() + ": it did not belong to the bank beside it")
            << c.what;
        WriteAll(dir / "b.bnk", before);
    }
}

// Cut off while the journal itself was written: the bank was never touched, and the journal
// means nothing. Cut off after the bank had every new byte: the change is kept.
TEST_F(Journal, AnIncompleteOneMeansNothingAndACompleteChangeIsKept) {
    KillTheDelete();
    const Bytes journal = ReadAll(JournalName());
    WriteAll(JournalName(), Bytes(journal.begin(), journal.end() - 9));
    WriteAll(dir / "b.bnk", before);
    EXPECT_EQ(Listed(engine), 2u);
    EXPECT_EQ(engine.AddFolder(bank, "After"), FolderResult::Done);
    EXPECT_FALSE(std::filesystem::exists(JournalName()));

    WriteAll(dir / "b.bnk", before);
    ASSERT_EQ(engine.DelFiles(bank, {1}), ChangeResult::Done);
    const Bytes deleted = ReadAll(dir / "b.bnk");
    WriteAll(JournalName(), journal);
    EXPECT_EQ(Listed(engine), 1u) << "the change that reached the disk whole is what is read";
    ASSERT_EQ(engine.OpenBank(bank, dir / "b.bnk", "secret").status, OpenStatus::Opened);
    EXPECT_EQ(engine.AddFolder(bank, "After"), FolderResult::Done);
    EXPECT_FALSE(std::filesystem::exists(JournalName()));
    EXPECT_EQ(engine.ListFiles(bank).size(), 1u);
}

// Something in the journal's place that is not ours is left alone, and no change is made
// without a journal.
TEST_F(Journal, SomethingInItsPlaceThatIsNotOursStopsChangesAndIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    WriteAll(JournalName(), {1, 2, 3});
    ASSERT_EQ(::chown(JournalName().c_str(), 54321, 54321), 0);
    EXPECT_EQ(Listed(engine), 2u);
    try {
        (void)engine.AddFolder(bank, "New");
        FAIL() << "a change was made without a journal";
    } catch (const BankIoError& e) {
        EXPECT_EQ(e.Kind(), IoErrorKind::Exists);
        EXPECT_EQ(e.Path(), JournalName());
    }
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
    EXPECT_EQ(ReadAll(JournalName()), (Bytes{1, 2, 3}));
}

// A file system that lets nobody write in the bank's folder, as a read-only folder does.
class NoWriteInFolder : public FaultyFileSystem {
  public:
    explicit NoWriteInFolder(std::string folder) : m_folder(std::move(folder)) {}
    bool CanWrite(const std::string& path) override {
        return path != m_folder && FaultyFileSystem::CanWrite(path);
    }

  private:
    std::string m_folder;
};

// No journal can be made in a folder that cannot be written: the bank opens for reading only,
// and a wrong password is refused without being recorded, and says why.
TEST_F(Journal, ABankInAFolderThatCannotBeWrittenOpensForReadingOnly) {
    NoWriteInFolder fs(std::filesystem::canonical(dir.Path()).string());
    BankEngine ro(ev, fs);
    Bank b;
    const OpenResult r = ro.OpenBank(b, dir / "b.bnk", "secret");
    ASSERT_EQ(r.status, OpenStatus::Opened);
    EXPECT_EQ(r.readOnly, ReadOnly::FolderNotWritable);
    EXPECT_EQ(ro.ListFiles(b).size(), 2u);
    try {
        ro.ChangeHeader(b, [&](Bank& fresh) { ro.SetBankComment(fresh, 1, "x"); });
        FAIL() << "changed";
    } catch (const BankIoError& e) {
        EXPECT_EQ(e.Kind(), IoErrorKind::AccessDenied);
        EXPECT_EQ(e.Cause(),
                  "The bank is open for reading only: its folder cannot be written, and every "
                  "change writes a journal beside the bank first");
    }
    Bank wrong;
    const OpenResult w = ro.OpenBank(wrong, dir / "b.bnk", "not it");
    EXPECT_EQ(w.status, OpenStatus::WrongPassword);
    EXPECT_FALSE(w.attemptRecorded);
    EXPECT_EQ(w.attemptNotRecorded, "the bank's folder is read-only");
    EXPECT_EQ(ReadAll(dir / "b.bnk"), before);
}

}  // namespace
}  // namespace cofferlane::test
