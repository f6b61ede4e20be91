#pragma once
// The bank, the folder it is mounted on and the mount process for the tests that mount with
// cofferlane-cli: banks made and read back with the engine, the files seen through the folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "MountProcess.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "support/Bytes.h"
#include "support/RecordingEvents.h"
#include "support/ScratchDir.h"

namespace cofferlane::test {

using Tree = std::map<std::string, Bytes>;  // path under the mount -> contents

class Mount : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = FuseMissing(); !why.empty())
            GTEST_SKIP() << "FUSE tests skipped: " << why;
        WriteAll(m_dir / "pw", {'s', 'e', 'c', 'r', 'e', 't', '\n'});
        std::filesystem::create_directory(m_point);
        // The mount's files in progress go under this test's folder, where they can be seen.
        std::filesystem::create_directory(m_dir / "tmp");
        m_hadTmp = std::getenv("TMPDIR") != nullptr;
        m_oldTmp = m_hadTmp ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        if (m_hadTmp)
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // A new bank of the given cipher code holding `files` (paths "name" or "folder/name").
    void MakeBank(std::uint16_t code, const std::vector<std::pair<std::string, Bytes>>& files) {
        Bank bank;
        bank.InitNew(m_bank, code, "secret");
        ASSERT_TRUE(m_engine.CreateBank(bank));
        std::filesystem::create_directory(m_dir / "src");
        int n = 0;
        for (const auto& [path, data] : files) {
            const auto slash = path.find('/');
            const std::string folder = slash == std::string::npos ? "\\" : path.substr(0, slash);
            if (folder != "\\") (void)m_engine.AddFolder(bank, folder);
            // Each source in a folder of its own, so two files may share a name.
            const std::string srcDir = m_dir / ("src/" + std::to_string(n++));
            std::filesystem::create_directory(srcDir);
            const std::string src = srcDir + "/" + path.substr(slash + 1);
            WriteAll(src, data);
            ASSERT_TRUE(m_engine.AddFile(bank, src, folder));
        }
    }

    // Every file of the bank as extraction gives it, under the names the mount shows.
    Tree Extracted() {
        Bank bank;
        EXPECT_EQ(m_engine.OpenBank(bank, m_bank, "secret").status, OpenStatus::Opened);
        EXPECT_EQ(m_engine.ReadHeader(bank), HeaderStatus::Ok);
        Tree tree;
        for (const auto& e : m_engine.ListFiles(bank)) {
            const std::string out = m_dir / "out";
            EXPECT_EQ(m_engine.GetFile(bank, e.ref, out), ExtractOutcome::Written);
            std::string path = std::string(FileNamePart(e.record.FileName));
            if (e.record.Folder != "\\") path = e.record.Folder + "/" + path;
            for (unsigned k = 2; tree.count(path); ++k) {
                const auto dot = path.rfind('.');
                path = path.substr(0, dot) + " (" + std::to_string(k) + ")" + path.substr(dot);
            }
            tree[path] = ReadAll(out);
            std::filesystem::remove(out);
        }
        return tree;
    }

    // The sound bank's structure and every file's CRC.
    void ExpectSound() {
        Bank bank;
        ASSERT_EQ(m_engine.OpenBank(bank, m_bank, "secret").status, OpenStatus::Opened);
        ASSERT_EQ(m_engine.ReadHeader(bank), HeaderStatus::Ok);
        const VerifyReport report = m_engine.VerifyBank(bank);
        EXPECT_TRUE(report.badFiles.empty());
    }

    // The files seen through the mount.
    Tree Seen() {
        Tree tree;
        for (const std::string& entry : Entries(m_point))
            if (std::filesystem::is_regular_file(m_point + "/" + entry))
                tree[entry] = ReadAll(m_point + "/" + entry);
        return tree;
    }

    std::unique_ptr<MountProcess> Start(bool readOnly = false) {
        auto m =
            std::make_unique<MountProcess>(COFFERLANE_CLI, m_bank, m_point, m_dir / "pw", readOnly);
        EXPECT_TRUE(m->WaitMounted()) << m->Out() << m->Err();
        return m;
    }
    int Unmount(MountProcess& m) {
        EXPECT_EQ(std::system(("fusermount3 -u '" + m_point + "'").c_str()), 0);
        return m.Wait();
    }
    [[nodiscard]] bool WorkFilesLeft() const {
        for (const std::string& e : Entries(m_dir / "tmp"))
            if (e.find("mount-") != std::string::npos) return true;
        return false;
    }

    ScratchDir m_dir;
    std::string m_bank = m_dir / "b.bnk";
    std::string m_point = m_dir / "mnt";
    RecordingEvents m_events;
    BankEngine m_engine{m_events};
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

// errno of a call that should fail, 0 when it succeeded.
inline int ErrorOf(int result) {
    return result < 0 ? errno : 0;
}

}  // namespace cofferlane::test
