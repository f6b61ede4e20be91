// The private temporary folder, exclusive temporary names, wiping and purging.

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "bank/housekeeping/TempFolder.h"

namespace cofferlane::test {
namespace {

TEST(TempFolder, CreatedOwnerOnlyAndNamesAreReservedExclusively) {
    ScratchDir dir;
    // The folder is created on first use with mode 0700; each GenerateTempFile call reserves a
    // new, empty regular file with mode 0600.
    TempFolder temp(DefaultFileSystem(), dir / "cofferlane");
    const std::string name = temp.GenerateTempFile();
    struct stat st {};
    // lstat examines the name itself, so a symlink placed at either name would fail these checks.
    ASSERT_EQ(::lstat((dir / "cofferlane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // A second call while the first file still exists must give a different name.
    EXPECT_NE(temp.GenerateTempFile(), name);

    // A folder others can enter is made private again.
    ::chmod((dir / "cofferlane").c_str(), 0777);
    (void)temp.Path();
    ::lstat((dir / "cofferlane").c_str(), &st);
    // A call to Path() is enough to put the folder back to 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The runtime folder is used only when it is this user's alone; otherwise (unset, shared with
// others, another user's) the folder under $TMPDIR carries the user id, so that one user's
// folder never locks the next one out.
TEST(TempFolder, UsesTheRuntimeFolderOnlyWhenItIsOursAlone) {
    // Both environment variables are saved here and restored at the end, because each case below
    // changes XDG_RUNTIME_DIR.
    ScratchDir dir;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0700), 0);
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    // The fallback is cofferlane-<effective uid> under TMPDIR, so each user gets a folder of their
    // own.
    const std::string fallback = dir / ("tmp/cofferlane-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir((dir / "run").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0777), 0);
    // Mode 01777, world-writable with the sticky bit like /tmp: a runtime folder that others can
    // write into is not used.
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir((dir / "theirs").c_str(), 0700), 0);
    // The folder is handed to a uid other than ours; changing a file's owner to another user needs
    // privilege.
    ASSERT_EQ(::chown((dir / "theirs").c_str(), ::geteuid() + 54321, 54321), 0);
    const struct {
        const char* runtime;  // nullptr: unset
        std::string expected;
    } cases[] = {
        {"run", dir / "run/cofferlane"},
        {nullptr, fallback},
        {"", fallback},
        {"shared", fallback},
        {"theirs", fallback},
        {"missing", fallback},
    };
    // An empty runtime value sets the variable to "", while "missing" names a folder that does not
    // exist.
    for (const auto& c : cases) {
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", (*c.runtime ? dir / c.runtime : std::string()).c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        // A default-constructed TempFolder is made for each case, so the variables are read afresh
        // every time.
        EXPECT_EQ(TempFolder().Path(), c.expected) << (c.runtime ? c.runtime : "unset");
        struct stat st {};
        // Whichever folder is chosen must exist, be private (0700) and be owned by the effective
        // user.
        ASSERT_EQ(::lstat(c.expected.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    oldTmp ? setenv("TMPDIR", savedTmp.c_str(), 1) : unsetenv("TMPDIR");
    old ? setenv("XDG_RUNTIME_DIR", saved.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
}

TEST(TempFolder, APlantedLinkOrAForeignFolderIsRefused) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "elsewhere");
    // A directory symlink planted at the folder's name must be refused as Unsafe, and nothing may
    // be created in its target.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "cofferlane");
    try {
        (void)TempFolder(DefaultFileSystem(), dir / "cofferlane").GenerateTempFile();
        FAIL() << "a link was accepted";
    } catch (const BankIoError& e) {
        EXPECT_EQ(e.Kind(), IoErrorKind::Unsafe);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));

    // The rest of the test runs only as root, because only root can give a folder to another user.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    std::filesystem::create_directory(dir / "foreign");
    ASSERT_EQ(::chown((dir / "foreign").c_str(), 54321, 54321), 0);
    EXPECT_THROW((void)TempFolder(DefaultFileSystem(), dir / "foreign").GenerateTempFile(),
                 BankIoError);
}

TEST(WipeFile, OverwritesFlushesThenDeletes) {
    ScratchDir dir;
    RecordingEvents ev;
    // Sizes 10 and 100000, a small file and one spanning many blocks.
    for (const std::size_t size : {10u, 100000u}) {
        const std::string path = dir / "victim";
        const auto original = RandomBytes(size, 9);
        WriteAll(path, original);
        // A second name lets the test look at the blocks after the wipe; the engine must not
        // count it, or it would rightly leave the bytes alone.
        std::filesystem::create_hard_link(path, dir / "peek");
        FaultyFileSystem fs;
        fs.HideLinks(1);
        EXPECT_TRUE(WipeFile(path, ev, fs));
        EXPECT_FALSE(std::filesystem::exists(path));
        const auto& calls = fs.Calls();
        ASSERT_GE(calls.size(), 3u);
        // The sync of the wiped file must be the second-to-last recorded call, with removal last,
        // so that the overwrite reaches the disk before the name goes.
        EXPECT_EQ(calls[calls.size() - 2], "sync " + path)
            << "the overwrite reaches the disk first";
        EXPECT_EQ(calls.back(), "remove " + path);
        const auto left = ReadAll(dir / "peek");
        EXPECT_EQ(left.size(), size) << "a wipe never grows the file";
        std::size_t same = 0;
        for (std::size_t i = 0; i < size; ++i) same += left[i] == original[i];
        // Fewer than size / 50 + 3 bytes may still match: at most 2 of 10 bytes, and at most 2002
        // of 100000.
        EXPECT_LT(same, size / 50 + 3);
        std::filesystem::remove(dir / "peek");
    }
    // A file that does not exist counts as wiped.
    EXPECT_TRUE(WipeFile(dir / "missing", ev));
}

// A file that another name also reaches is not wiped: its bytes are that name's too.
TEST(WipeFile, LeavesAFileThatAnotherNameReaches) {
    ScratchDir dir;
    RecordingEvents ev;
    const auto data = RandomBytes(5000, 3);
    WriteAll(dir / "file", data);
    std::filesystem::create_hard_link(dir / "file", dir / "other");
    // With a second hard link, WipeFile returns false, leaves the bytes under both names, and
    // sends exactly one status that names the file.
    EXPECT_FALSE(WipeFile(dir / "file", ev));
    EXPECT_EQ(ReadAll(dir / "file"), data);
    EXPECT_EQ(ReadAll(dir / "other"), data);
    ASSERT_EQ(ev.Statuses().size(), 1u);
    EXPECT_EQ(ev.Statuses()[0],
              dir / "file" + " was not wiped: another name (a hard link) still reaches its bytes");
}

TEST(Purge, WipesFilesAndNeverFollowsLinks) {
    ScratchDir dir;
    RecordingEvents ev;
    TempFolder temp(DefaultFileSystem(), dir / "cofferlane");
    const std::string left = temp.GenerateTempFile();
    // The reserved temporary file gets bytes, so the purge has real contents to wipe.
    WriteAll(left, {1, 2, 3});
    WriteAll(dir / "precious", {4, 5, 6});
    std::filesystem::create_symlink(dir / "precious", dir / "cofferlane/link");
    // The purge wipes the regular file and removes the symlink itself without opening it, so
    // precious keeps its bytes; both removals count in wiped, and nothing is left.
    const TempFolder::PurgeReport r = temp.Purge(ev);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "cofferlane/link"));
    EXPECT_EQ(ReadAll(dir / "precious"), (std::vector<std::uint8_t>{4, 5, 6}));
    EXPECT_EQ(r.wiped.size(), 2u);
    EXPECT_TRUE(r.left.empty());
    ASSERT_FALSE(ev.Statuses().empty());
    EXPECT_EQ(ev.Statuses().back(), "Temporary Files Purged");
}

}  // namespace
}  // namespace cofferlane::test
