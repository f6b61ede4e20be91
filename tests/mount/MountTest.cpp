// A bank mounted with cofferlane-cli and used as a folder by this process, as any program
// would: reads equal extraction in every cipher mode, the writes a user makes leave a sound
// bank holding exactly what was written, and the mount ends cleanly on SIGTERM, survives a
// kill -9 without damage, and leaves a read-only bank byte for byte as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "MountFixture.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"
#include "support/Bytes.h"
#include "support/RecordingEvents.h"
#include "support/ScratchDir.h"

namespace cofferlane::test {
namespace {

class MountEveryCipher : public Mount, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(MountEveryCipher, TreeAndEveryReadEqualExtraction) {
    MakeBank(GetParam(), {{"empty", {}},
                          {"one", RandomBytes(1, 1)},
                          {"block.bin", RandomBytes(8, 2)},
                          {"same.txt", RandomBytes(4095, 3)},
                          {"same.txt", RandomBytes(5000, 4)},
                          {"docs/big.bin", RandomBytes((1 << 20) + 3, 5)},
                          {"docs/same.txt", RandomBytes(100003, 6)}});
    const Tree want = Extracted();
    ASSERT_EQ(want.size(), 7u);
    ASSERT_TRUE(want.count("same (2).txt"));
    auto m = Start();
    EXPECT_EQ(Seen(), want);
    EXPECT_TRUE(std::filesystem::is_directory(m_point + "/docs"));
    std::mt19937 rng(GetParam());
    for (const auto& [path, data] : want) {
        const int fd = ::open((m_point + "/" + path).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << path;
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), data.size()) << path;
        for (int k = 0; k < 16 && !data.empty(); ++k) {
            const std::size_t at = rng() % data.size();
            Bytes buf(1 + rng() % 70000);
            const ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(at));
            ASSERT_EQ(n, static_cast<ssize_t>(std::min(buf.size(), data.size() - at)));
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, data.begin() + at))
                << path << " at " << at;
        }
        ::close(fd);
    }
    EXPECT_EQ(Unmount(*m), 0) << m->Err();
    EXPECT_FALSE(MountedAt(m_point));
}

INSTANTIATE_TEST_SUITE_P(AllCipherCodes, MountEveryCipher,
                         ::testing::Values(85, 88, 96, 98, 101, 104, 112, 114));

TEST_F(Mount, WritesLeaveASoundBankHoldingWhatWasWritten) {
    const Bytes keep = RandomBytes(3000, 1);
    Bytes edit = RandomBytes(20000, 2);
    MakeBank(88, {{"keep.txt", keep}, {"edit.txt", edit}, {"docs/old.txt", RandomBytes(50, 3)}});
    Bank bank;
    ASSERT_EQ(m_engine.OpenBank(bank, m_bank, "secret").status, OpenStatus::Opened);
    ASSERT_EQ(m_engine.AddFolder(bank, "empty"), FolderResult::Done);
    auto m = Start();
    const std::string at = m_point + "/";

    // While mounted, no other process may change the bank.
    {
        Bank other;
        EXPECT_THROW((void)m_engine.OpenBank(other, m_bank, "secret"), BankIoError);
    }
    const Bytes created = RandomBytes(70001, 4);
    const Bytes note = RandomBytes(9, 5);
    const Bytes saved = RandomBytes(4444, 6);
    WriteAll(at + "new.txt", created);     // new file in the root
    WriteAll(at + "docs/note.txt", note);  // new file in a folder
    {                                      // overwrite in place
        const int fd = ::open((at + "edit.txt").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "XYZ", 3, 10000), 3);
        ASSERT_EQ(::close(fd), 0);
        edit[10000] = 'X';
        edit[10001] = 'Y';
        edit[10002] = 'Z';
    }
    WriteAll(at + ".old.txt.swp", saved);  // an editor's save: a new file renamed over the old
    ASSERT_EQ(::rename((at + ".old.txt.swp").c_str(), (at + "docs/old.txt").c_str()), 0);
    ASSERT_EQ(::unlink((at + "keep.txt").c_str()), 0);                                // delete
    ASSERT_EQ(::mkdir((at + "pics").c_str(), 0700), 0);                               // new folder
    ASSERT_EQ(::rename((at + "new.txt").c_str(), (at + "pics/new.txt").c_str()), 0);  // move
    ASSERT_EQ(::truncate((at + "docs/note.txt").c_str(), 4), 0);
    EXPECT_EQ(ErrorOf(::mkdir((at + "pics/sub").c_str(), 0700)), EPERM);  // one level only
    EXPECT_EQ(ErrorOf(::open((at + std::string(200, 'n')).c_str(), O_CREAT | O_WRONLY, 0600)),
              ENAMETOOLONG);
    EXPECT_EQ(ErrorOf(::mkdir((at + std::string(150, 'd')).c_str(), 0700)), ENAMETOOLONG);
    EXPECT_EQ(ErrorOf(::rmdir((at + "docs").c_str())), ENOTEMPTY);
    EXPECT_EQ(ErrorOf(::rmdir((at + "empty").c_str())), 0);
    EXPECT_EQ(ErrorOf(::symlink("x", (at + "link").c_str())), EPERM);

    const Tree want = {{"edit.txt", edit},
                       {"docs/old.txt", saved},
                       {"docs/note.txt", Bytes(note.begin(), note.begin() + 4)},
                       {"pics/new.txt", created}};
    EXPECT_EQ(Seen(), want);
    EXPECT_EQ(Entries(m_point), (std::set<std::string>{"docs", "docs/note.txt", "docs/old.txt",
                                                       "edit.txt", "pics", "pics/new.txt"}));
    EXPECT_EQ(Unmount(*m), 0) << m->Err();
    ExpectSound();
    EXPECT_EQ(Extracted(), want);
    EXPECT_FALSE(WorkFilesLeft());
}

TEST_F(Mount, SigtermStoresWhatIsStillOpenAndUnmounts) {
    MakeBank(104, {{"a.txt", RandomBytes(100, 1)}});
    auto m = Start();
    const int fd = ::open((m_point + "/open.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "partial", 7), 7);
    m->Signal(SIGTERM);
    EXPECT_EQ(m->Wait(), 0) << m->Err();
    ::close(fd);
    EXPECT_FALSE(MountedAt(m_point));
    EXPECT_NE(m->Err().find("open.txt: was still open for writing; stored as it stood"),
              std::string::npos)
        << m->Err();
    ExpectSound();
    const Tree got = Extracted();
    ASSERT_TRUE(got.count("open.txt"));
    EXPECT_EQ(got.at("open.txt"), (Bytes{'p', 'a', 'r', 't', 'i', 'a', 'l'}));
    EXPECT_FALSE(WorkFilesLeft());
}

// Kills the mount while a 50 MiB file is copied in: once while its bytes are written, once
// while it is being stored, at a random moment. The bank keeps every earlier file whole and
// is sound; the big file is there whole or not at all. The second kill takes the helper that
// unmounts after a crash first, so the mount point is left stale, and the next mount clears it.
TEST_F(Mount, KillDuringCopyInLeavesSoundBankAndTheNextMountClearsTheFolder) {
    MakeBank(88, {{"first.bin", RandomBytes(300000, 1)}});
    const Bytes big = RandomBytes(50 << 20, 9);
    std::mt19937 rng(std::random_device{}());
    for (int round = 0; round < 2; ++round) {
        auto m = Start();
        WriteAll(m_point + "/earlier" + std::to_string(round), RandomBytes(70000, round + 2));
        const Tree before = Seen();
        std::atomic<std::size_t> written{0};
        std::atomic<bool> closing{false};
        std::thread copier([&] {
            const int fd = ::open((m_point + "/big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd < 0) return;
            for (std::size_t pos = 0; pos < big.size(); pos += 1 << 20) {
                if (::write(fd, big.data() + pos, 1 << 20) != 1 << 20) break;
                written = pos + (1 << 20);
            }
            closing = true;
            ::close(fd);  // the file is stored here
        });
        if (round == 0) {
            while (written < (20u << 20) && !closing) std::this_thread::yield();
        } else {
            while (!closing) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
            for (const pid_t helper : m->Children()) ::kill(helper, SIGKILL);
        }
        m->Signal(SIGKILL);
        EXPECT_EQ(m->Wait(), -1);
        copier.join();
        ExpectSound();
        Tree after = Extracted();
        for (const auto& [path, data] : before) EXPECT_EQ(after[path], data) << path;
        if (after.count("big.bin")) {
            EXPECT_TRUE(after.at("big.bin") == big);
        }
        EXPECT_EQ(after.size(), before.size() + after.count("big.bin"));
        if (after.count("big.bin")) {
            Bank bank;
            ASSERT_EQ(m_engine.OpenBank(bank, m_bank, "secret").status, OpenStatus::Opened);
            for (const auto& e : m_engine.ListFiles(bank))
                if (e.record.FileName == "big.bin") {
                    ASSERT_EQ(m_engine.DelFile(bank, e.ref), ChangeResult::Done);
                }
        }
    }
    // The stale mount point is cleared by the next mount, and the killed mounts' work
    // folders are wiped by it.
    auto m = Start();
    EXPECT_TRUE(MountedAt(m_point));
    EXPECT_EQ(Unmount(*m), 0) << m->Err();
    EXPECT_FALSE(WorkFilesLeft());
}

TEST_F(Mount, ReadOnlyRefusesEveryChangeAndLeavesTheBankAsItWas) {
    MakeBank(114, {{"a.txt", RandomBytes(5000, 1)}, {"docs/b.txt", RandomBytes(77, 2)}});
    const Tree want = Extracted();
    const Bytes before = ReadAll(m_bank);
    auto m = Start(/*readOnly=*/true);
    const std::string at = m_point + "/";
    EXPECT_EQ(Seen(), want);
    EXPECT_EQ(ErrorOf(::open((at + "a.txt").c_str(), O_WRONLY)), EROFS);
    EXPECT_EQ(ErrorOf(::open((at + "c.txt").c_str(), O_CREAT | O_WRONLY, 0600)), EROFS);
    EXPECT_EQ(ErrorOf(::unlink((at + "a.txt").c_str())), EROFS);
    EXPECT_EQ(ErrorOf(::mkdir((at + "new").c_str(), 0700)), EROFS);
    EXPECT_EQ(ErrorOf(::rename((at + "a.txt").c_str(), (at + "z.txt").c_str())), EROFS);
    EXPECT_EQ(ErrorOf(::truncate((at + "a.txt").c_str(), 0)), EROFS);
    // Other readers may read the bank meanwhile; a second mount of the folder is refused.
    {
        Bank other;
        EXPECT_EQ(m_engine.OpenBank(other, m_bank, "secret").status, OpenStatus::Opened);
        MountProcess second(COFFERLANE_CLI, m_bank, m_point, m_dir / "pw");
        EXPECT_EQ(second.Wait(), 1);
        EXPECT_NE(second.Err().find("being used by another"), std::string::npos) << second.Err();
    }
    EXPECT_EQ(Unmount(*m), 0) << m->Err();
    EXPECT_EQ(ReadAll(m_bank), before);
}

TEST_F(Mount, WrongPasswordIsRefusedAndRecorded) {
    MakeBank(88, {});
    WriteAll(m_dir / "pw", {'n', 'o', '\n'});
    MountProcess m(COFFERLANE_CLI, m_bank, m_point, m_dir / "pw");
    EXPECT_EQ(m.Wait(), 3);
    EXPECT_FALSE(MountedAt(m_point));
    Bank bank;
    ASSERT_EQ(m_engine.OpenBank(bank, m_bank, "secret").status, OpenStatus::Opened);
    EXPECT_EQ(bank.header.AttemptCount, 1);
}

}  // namespace
}  // namespace cofferlane::test
