// Temporary files and wiping, seen from outside: no command leaves a temporary file anywhere,
// and a wipe (of a file, or of a re-indexed bank's deleted files) reaches the disk: after the
// file system is unmounted its raw blocks hold no byte pattern of what was wiped, while a file
// merely deleted can still be found there.
// Checks invariant 7 of src/bank/BankEngine.h and the wipes of TempFolder.h.

#include <gtest/gtest.h>

#include <algorithm>

#include "CliBank.h"
#include "MountPoint.h"
#include "bank/format/BankFormat.h"

namespace cofferlane::robust {
namespace {

// Byte-for-byte search of the whole image; one hit anywhere counts.
bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// A 64-byte marker that random data will not contain, repeated to `size` bytes.
Bytes Marked(const std::string& tag, std::size_t size) {
    // Builds a 64-byte unit from numbered pieces; with tag "wiped" each piece ("<wiped:0>") is 9
    // bytes, so eight pieces give 72 bytes, cut to 64.
    Bytes unit;
    for (std::size_t i = 0; unit.size() < 64; ++i) {
        const std::string piece = "<" + tag + ":" + std::to_string(i) + ">";
        unit.insert(unit.end(), piece.begin(), piece.end());
    }
    unit.resize(64);
    // Repeats the unit and trims to `size`; 200000 is exactly 3125 units, so every 64-byte step of
    // the file holds the same unit.
    Bytes out;
    while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(size);
    return out;
}

// Writes two marked files, wipes one and only deletes the other, then scans the unmounted image's
// raw bytes for each marker.
TEST(Wipe, ReachesTheDiskAndADeletedFileWouldNot) {
    CliBank b;
    const std::string image = b.Dir("disk.img");
    const std::string mnt = b.Dir("mnt");
    MountPoint mount = MountPoint::Ext4Image(mnt, image, 16);
    if (!mount.Mounted()) GTEST_SKIP() << "no loop-mounted ext4: " << mount.Why();

    const Bytes wiped = Marked("wiped", 200000);
    const Bytes deleted = Marked("deleted", 200000);
    WriteAll(mnt + "/secret.txt", wiped);
    WriteAll(mnt + "/plain.txt", deleted);
    // Forces the marked bytes onto the image before the wipe, so the later scan shows the wipe
    // overwrote blocks already on disk and not just cached data.
    ASSERT_EQ(std::system(("sync -f '" + mnt + "/secret.txt'").c_str()), 0);

    const CliResult r = b.Cli().Run({"wipe", mnt + "/secret.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(mnt + "/secret.txt"));
    std::filesystem::remove(mnt + "/plain.txt");
    // Unmounting flushes what is still cached and frees the image, so the raw read below sees the
    // final blocks.
    mount.Unmount();

    const Bytes raw = ReadAll(image);
    // One 64-byte unit is enough as a probe, since the file is that unit repeated.
    const Bytes probe(wiped.begin(), wiped.begin() + 64);
    EXPECT_FALSE(Contains(raw, probe)) << "the wiped file's bytes are still on the disk";
    // This control check shows the scan can find data in freed blocks, so the first check's
    // absence means something.
    EXPECT_TRUE(Contains(raw, Bytes(deleted.begin(), deleted.begin() + 64)))
        << "the scan cannot see freed blocks, so it proves nothing";
}

TEST(Wipe, ReindexOverwritesTheDeletedFilesOfTheOldBank) {
    CliBank b;
    const std::string image = b.Dir("disk.img");
    const std::string mnt = b.Dir("mnt");
    MountPoint mount = MountPoint::Ext4Image(mnt, image, 16);
    if (!mount.Mounted()) GTEST_SKIP() << "no loop-mounted ext4: " << mount.Why();

    const std::string bank = mnt + "/vault.bnk";
    ASSERT_EQ(b.Cli().Run({"create", bank}).exitCode, 0);
    ASSERT_EQ(
        b.Cli()
            .Run({"add", bank, b.Source("gone.bin", 150000, 1), b.Source("kept.bin", 150000, 2)})
            .exitCode,
        0);
    // 4 KiB of each file's stored (encrypted) data, taken from the middle.
    const Bytes bytes = ReadAll(bank);
    // Each file's data follows its record header. 150008 is the first file's stored length: its
    // 150000 bytes plus padding. Taking the sample 60000 bytes in keeps it well inside each file's
    // data.
    const std::size_t first = kBankHeaderSize + kBankedFileHeaderSize + 60000;
    const std::size_t second = kBankHeaderSize + 2 * kBankedFileHeaderSize + 150008 + 60000;
    const Bytes gone(bytes.begin() + first, bytes.begin() + first + 4096);
    const Bytes kept(bytes.begin() + second, bytes.begin() + second + 4096);

    // `rm` only marks file 1 deleted, leaving its data in place; the re-index must overwrite that
    // space.
    ASSERT_EQ(b.Cli().Run({"rm", bank, "1"}).exitCode, 0);
    const CliResult r = b.Cli().Run({"reindex", bank});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    mount.Unmount();

    const Bytes raw = ReadAll(image);
    EXPECT_FALSE(Contains(raw, gone)) << "the deleted file's data survived the re-index";
    // This control check confirms the scan reads the live bank, so the missing deleted data is a
    // real result.
    EXPECT_TRUE(Contains(raw, kept)) << "the scan does not see the live bank";
}

TEST(TemporaryFiles, NoCommandLeavesOneBehind) {
    CliBank b;
    const std::string run = b.Dir("run");
    const std::string tmp = b.Dir("tmp");
    std::filesystem::create_directories(run);
    std::filesystem::create_directories(tmp);
    // Points both temporary locations at folders the test can list after each command.
    b.Cli().SetEnv({"XDG_RUNTIME_DIR=" + run, "TMPDIR=" + tmp});
    const std::string a = b.Source("a.txt", 70000, 1);
    const std::string c = b.Source("c.txt", 10, 2);
    const std::string doomed = b.Source("doomed.txt", 5000, 3);
    const std::string bank = b.Bank();
    const std::string out = b.Dir("out");

    // The order matters. `Docs` must exist before the add into it. The two adds make files 1 and 2
    // (in `Docs`) and file 3, which `cat` and `rm` then use. The extract runs before the rename,
    // so `out/` keeps the original names.
    const std::vector<std::vector<std::string>> commands = {
        {"create", bank},
        {"mkdir", bank, "Docs"},
        {"add", bank, a, c, "--folder", "Docs"},
        {"add", bank, a},
        {"ls", bank, "--all"},
        {"extract", bank, "1", "2", "-o", out},
        {"cat", bank, "3"},
        {"rename", bank, "1", "first.txt"},
        {"comment", bank, "2", "noted"},
        {"rm", bank, "3"},
        {"reindex", bank},
        {"crc", bank},
        {"verify", bank},
        {"info", bank},
        {"rmdir", bank, "Docs", "--force"},
        {"wipe", doomed},
        {"purge"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const CliResult r = b.Cli().Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // No journal or other side file may remain next to the bank after any command.
        EXPECT_EQ(Entries(b.Dir("bank")), std::set<std::string>{"vault.bnk"});
        EXPECT_TRUE(Entries(tmp).empty());
        // The runtime folder may hold only the program's own temporary folder.
        for (const auto& e : Entries(run)) {
            EXPECT_EQ(e, "cofferlane") << "a temporary file outside the temporary folder";
        }
        for (const auto& e : Entries(out)) {
            EXPECT_TRUE(e == "first.txt" || e == "a.txt" || e == "c.txt") << "left in out/: " << e;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(doomed));
    // `a.txt` and `c.txt` come from the one extract; the later rename of file 1 does not touch
    // them.
    EXPECT_EQ(Entries(out), (std::set<std::string>{"a.txt", "c.txt"}));
}

}  // namespace
}  // namespace cofferlane::robust
