// A wipe whose overwrite fails (the disk is full, the sync fails) still leaves no plaintext
// under the file's name: the file is emptied and removed, and a status message says it was
// not overwritten.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bank/housekeeping/TempFolder.h"
#include "support/Bytes.h"
#include "support/FaultyFileSystem.h"
#include "support/RecordingEvents.h"
#include "support/ScratchDir.h"

namespace cofferlane::test {
namespace {

TEST(WipeFault, AFailedOverwriteStillEmptiesAndRemovesTheFile) {
    struct Case {
        const char* what;
        FaultOp op;
        int at;
    };
    const Case cases[] = {
        {"the first write fails", FaultOp::Write, 1},
        {"a later write fails", FaultOp::Write, 3},
        {"the sync fails", FaultOp::Sync, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        RecordingEvents ev;
        const std::string path = dir / "plain.txt";
        WriteAll(path, RandomBytes(100000, 1));
        std::filesystem::create_hard_link(path, dir / "peek");
        FaultyFileSystem fs;
        fs.HideLinks(1);
        fs.Arm(c.op, c.at, /*forGood=*/true);
        EXPECT_TRUE(WipeFile(path, ev, fs));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(std::filesystem::file_size(dir / "peek"), 0u);
        ASSERT_EQ(ev.Statuses().size(), 1u);
        EXPECT_NE(ev.Statuses()[0].find(path + " could not be overwritten"), std::string::npos)
            << ev.Statuses()[0];
        EXPECT_NE(ev.Statuses()[0].find("emptied and removed"), std::string::npos);
    }
}

// On a real disk with no room left, the wipe writes only over the file's own blocks, so it
// succeeds.
TEST(WipeFault, AFullDiskDoesNotStopTheOverwrite) {
    ScratchDir dir;
    const std::string disk = dir / "disk";
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "a small tmpfs could not be mounted: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string path = disk + "/plain.txt";
    WriteAll(path, RandomBytes(100001, 2));
    {
        // Fill the rest of the disk.
        std::FILE* f = std::fopen((disk + "/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const Bytes block(4096, 7);
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
               std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    RecordingEvents ev;
    EXPECT_TRUE(WipeFile(path, ev));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(ev.Statuses().empty()) << ev.Statuses().front();
}

}  // namespace
}  // namespace cofferlane::test
