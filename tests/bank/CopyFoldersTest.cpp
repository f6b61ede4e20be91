// Folders of decrypted copies: wiped whole, whatever the programs that opened the copies put in
// them, and purged when no running program holds them; what is left is named, never hidden.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "TestSupport.h"
#include "bank/housekeeping/CopyFolders.h"
#include "bank/housekeeping/TempFolder.h"

namespace cofferlane::test {
namespace {

// The runtime folder of these tests is a scratch folder of their own.
class CopyFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_saved = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
        root = TempFolder().Path();
        WriteAll(dir / "precious", {4, 5, 6});
    }
    void TearDown() override {
        m_saved ? setenv("XDG_RUNTIME_DIR", m_saved->c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    }

    // What a program does in the folder of the document it opened: a lock file, an autosave
    // folder with a nested one, a link out of the folder.
    void FillLikeAProgram(const std::string& folder) {
        WriteAll(folder + "/budget.csv", RandomBytes(40000, 1));
        WriteAll(folder + "/.~lock.budget.csv#", RandomBytes(90, 2));
        std::filesystem::create_directories(folder + "/autosave/older");
        WriteAll(folder + "/autosave/budget.csv.bak", RandomBytes(40000, 3));
        WriteAll(folder + "/autosave/older/budget.csv.1", RandomBytes(500, 4));
        std::filesystem::create_symlink(dir / "precious", folder + "/autosave/link");
        std::filesystem::create_directory_symlink(dir.Path(), folder + "/up");
    }

    ScratchDir dir;
    std::string root;
    RecordingEvents ev;

  private:
    std::optional<std::string> m_saved;
};

TEST_F(CopyFolders, AWipeTakesEverythingInsideAndNeverFollowsALink) {
    const std::string folder = MakeCopyFolder(DefaultFileSystem(), kOpenFolderPrefix, "test");
    FillLikeAProgram(folder);
    WipeCopyFolder(folder, ev, DefaultFileSystem());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(HoldsCopyFolder(folder));
    EXPECT_EQ(ReadAll(dir / "precious"), (Bytes{4, 5, 6}));
    EXPECT_TRUE(std::filesystem::exists(dir / "precious"));
}

// What cannot be wiped is named, and everything else still goes.
TEST_F(CopyFolders, WhatIsLeftIsNamed) {
    const std::string folder = MakeCopyFolder(DefaultFileSystem(), kOpenFolderPrefix, "test");
    FillLikeAProgram(folder);
    std::filesystem::create_hard_link(folder + "/budget.csv", dir / "kept-elsewhere.csv");
    try {
        WipeCopyFolder(folder, ev, DefaultFileSystem());
        FAIL() << "a file another name reaches was reported wiped";
    } catch (const BankIoError& e) {
        EXPECT_NE(e.Cause().find(folder + "/budget.csv (another name (a hard link) reaches its "
                                          "bytes)"),
                  std::string::npos)
            << e.Cause();
        EXPECT_EQ(e.Operation(), "Wiping decrypted copies");
        EXPECT_EQ(e.Path(), folder);
    }
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"budget.csv"}));
    EXPECT_EQ(ReadAll(dir / "kept-elsewhere.csv"), RandomBytes(40000, 1));
}

// The purge wipes the copy folders nobody holds (a program that was killed), leaves those a
// running program holds (this one, or another), and says exactly what it did.
TEST_F(CopyFolders, PurgeWipesFoldersNobodyHoldsAndReportsTheRest) {
    FileSystem& fs = DefaultFileSystem();
    const std::string killed = root + "/open-1111";
    const std::string killedDrag = root + "/drag-2222";
    ASSERT_TRUE(fs.MakeDirectory(killed, 0700, "test"));
    ASSERT_TRUE(fs.MakeDirectory(killedDrag, 0700, "test"));
    FillLikeAProgram(killed);
    WriteAll(killedDrag + "/photo.png", RandomBytes(3000, 5));
    const std::string ours = MakeCopyFolder(fs, kOpenFolderPrefix, "test");
    WriteAll(ours + "/open.txt", {1});
    const std::string theirs = root + "/drag-3333";
    ASSERT_TRUE(fs.MakeDirectory(theirs, 0700, "test"));
    WriteAll(theirs + "/dragged.txt", {2});
    // Another running program holds its folder by a lock of its own.
    const int held = ::open(theirs.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(fs.MakeDirectory(root + "/unknown", 0700, "test"));
    const std::string loose = TempFolder().GenerateTempFile();

    const TempFolder::PurgeReport r = TempFolder().Purge(ev);
    ::close(held);
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_FALSE(std::filesystem::exists(killedDrag));
    EXPECT_FALSE(std::filesystem::exists(loose));
    EXPECT_TRUE(std::filesystem::exists(ours + "/open.txt"));
    EXPECT_TRUE(std::filesystem::exists(theirs + "/dragged.txt"));
    EXPECT_EQ(ReadAll(dir / "precious"), (Bytes{4, 5, 6}));
    EXPECT_EQ(std::set<std::string>(r.wiped.begin(), r.wiped.end()),
              (std::set<std::string>{killed, killedDrag, loose}));
    std::map<std::string, std::pair<std::string, bool>> left;
    for (const LeftEntry& e : r.left) left[e.path] = {e.why, e.failure};
    const std::map<std::string, std::pair<std::string, bool>> expected = {
        {ours, {"its copies are in use by a running Cofferlane", false}},
        {theirs, {"its copies are in use by a running Cofferlane", false}},
        {root + "/unknown", {"a folder that Cofferlane did not make", true}},
    };
    EXPECT_EQ(left, expected);
    ASSERT_FALSE(ev.Statuses().empty());
    EXPECT_NE(ev.Statuses().back(), "Temporary Files Purged") << "something was left";
    EXPECT_NE(ev.Statuses().back().find(root + "/unknown (a folder that Cofferlane did not make)"),
              std::string::npos)
        << ev.Statuses().back();
    WipeCopyFolder(ours, ev, fs);
}

// A killed program's copy that was changed after it was opened stays through sweeps and
// purges, its note read back as written (a bank path with a line break included); an unchanged
// one, one without a note, or one whose note is spoilt goes as before.
TEST_F(CopyFolders, AChangedCopyOfAKilledRunStaysForTheProgramToOffer) {
    FileSystem& fs = DefaultFileSystem();
    struct Case {
        std::string folder;
        bool changed;
        std::string note;  // "" none, "spoilt", else written
    };
    std::vector<Case> cases = {{root + "/open-1", true, "good"},
                               {root + "/open-2", false, "good"},
                               {root + "/open-3", true, ""},
                               {root + "/open-4", true, "spoilt"}};
    const CopyNote written{"/banks/odd\nname.bnk", 4000000123u, "", "notes.txt"};
    for (Case& c : cases) {
        ASSERT_TRUE(fs.MakeDirectory(c.folder, 0700, "test"));
        WriteAll(c.folder + "/notes.txt", {1, 2, 3});
        CopyNote note = written;
        note.digest = CopyFileDigest(fs, c.folder + "/notes.txt");
        ASSERT_EQ(note.digest.size(), 40u);
        if (c.note == "good") WriteCopyNote(fs, c.folder, note);
        if (c.note == "spoilt") WriteAll(c.folder + "/" + std::string(kCopyNoteName), {'x', '\n'});
        if (c.changed) WriteAll(c.folder + "/notes.txt", {1, 2, 3, 4});
    }
    const std::optional<CopyNote> read = ReadCopyNote(fs, root + "/open-2");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bank, written.bank);
    EXPECT_EQ(read->fingerprint, written.fingerprint);
    EXPECT_EQ(read->name, written.name);
    EXPECT_TRUE(ChangedCopy(fs, root + "/open-1"));
    EXPECT_FALSE(ChangedCopy(fs, root + "/open-2"));

    EXPECT_EQ(SweepCopyFolders(fs, ev, false), 3u);
    EXPECT_EQ(ReadAll(root + "/open-1/notes.txt"), (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(HoldsCopyFolder(root + "/open-1"));  // let go, for the program to take
    for (const char* gone : {"/open-2", "/open-3", "/open-4"})
        EXPECT_FALSE(std::filesystem::exists(root + gone)) << gone;

    const TempFolder::PurgeReport r = TempFolder().Purge(ev);
    EXPECT_TRUE(std::filesystem::exists(root + "/open-1/notes.txt"));
    ASSERT_EQ(r.left.size(), 1u);
    EXPECT_EQ(r.left[0].path, root + "/open-1");
    EXPECT_FALSE(r.left[0].failure);
    // Once the program has dealt with it, it is wiped whole, note and all.
    WipeCopyFolder(root + "/open-1", ev, fs);
    EXPECT_FALSE(std::filesystem::exists(root + "/open-1"));
}

}  // namespace
}  // namespace cofferlane::test
