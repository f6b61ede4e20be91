// The mount at its edges: a store the bank's disk refuses, a bank that may only be read, files
// removed or replaced while a program holds them open, and the names and entries programs
// expect of any folder.

#include <dirent.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "MountFixture.h"
#include "bank/format/BankFormat.h"

namespace cofferlane::test {
namespace {

// A file system of its own mounted for one test (root only); unmounted when the test ends.
class ScratchMount {
  public:
    // `options` as for mount(8) -o, e.g. "size=1m"; `bindFrom` makes a bind mount of that
    // folder instead of a tmpfs.
    ScratchMount(const std::string& at, const std::string& options,
                 const std::string& bindFrom = {})
        : m_at(at) {
        std::filesystem::create_directories(at);
        if (bindFrom.empty()) {
            m_ok = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
        } else {
            m_ok = ::mount(bindFrom.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (m_ok && ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                nullptr) != 0) {
                ::umount2(at.c_str(), MNT_DETACH);
                m_ok = false;
            }
        }
        if (!m_ok) m_why = std::strerror(errno);
    }
    ~ScratchMount() {
        if (m_ok) ::umount2(m_at.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    [[nodiscard]] bool Ok() const { return m_ok; }
    [[nodiscard]] const std::string& Why() const { return m_why; }

  private:
    std::string m_at;
    bool m_ok = false;
    std::string m_why;
};

// The options the kernel shows for the mount at `folder` ("rw,nosuid,..."), or "".
std::string MountOptionsAt(const std::string& folder) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point, options;
        fields >> id >> parent >> dev >> root >> point >> options;
        if (point == folder) return options;
    }
    return {};
}

class MountFault : public Mount {};

// The bank's own disk has no room for what was written: the writer hears it at fsync and
// close, the folder goes on showing what the bank holds, and the unmount names every file
// that was not stored and ends with a failure.
TEST_F(MountFault, AStoreTheDiskRefusesIsNotShownAsStored) {
    const std::string small = m_dir / "small";
    const ScratchMount disk(small, "size=1m");
    if (!disk.Ok())
        GTEST_SKIP() << "a 1 MiB tmpfs for the bank could not be mounted: " << disk.Why();
    m_bank = small + "/b.bnk";
    const Bytes keep = RandomBytes(5000, 1);
    MakeBank(88, {{"keep.txt", keep}});
    auto m = Start();
    const std::string at = m_point + "/";
    const Bytes big = RandomBytes(3 << 20, 2);

    // A new file: refused at close, and not there afterwards.
    {
        const int fd = ::open((at + "big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, big.data(), big.size()), static_cast<ssize_t>(big.size()));
        EXPECT_EQ(ErrorOf(::close(fd)), ENOSPC);
    }
    struct stat st {};
    EXPECT_EQ(ErrorOf(::stat((at + "big.bin").c_str(), &st)), ENOENT);

    // A banked file rewritten: refused at fsync; the folder shows the version the bank holds.
    {
        const int fd = ::open((at + "keep.txt").c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, big.data(), big.size()), static_cast<ssize_t>(big.size()));
        EXPECT_EQ(ErrorOf(::fsync(fd)), ENOSPC);
        EXPECT_EQ(ReadAll(at + "keep.txt"), keep);
        EXPECT_NE(ErrorOf(::close(fd)), 0);
    }
    EXPECT_EQ(ReadAll(at + "keep.txt"), keep);
    EXPECT_EQ(Entries(m_point), (std::set<std::string>{"keep.txt"}));

    EXPECT_NE(Unmount(*m), 0) << m->Err();
    EXPECT_NE(m->Err().find("big.bin"), std::string::npos) << m->Err();
    EXPECT_NE(m->Err().find("keep.txt"), std::string::npos) << m->Err();
    ExpectSound();
    EXPECT_EQ(Extracted(), (Tree{{"keep.txt", keep}}));
    EXPECT_FALSE(WorkFilesLeft());
}

// A bank that can only be read is mounted read-only, and the mount says why.
TEST_F(MountFault, ABankThatCanOnlyBeReadIsMountedReadOnly) {
    struct Case {
        const char* what;
        // Arranges the bank (made at m_bank) to be read only; false and `why` to skip.
        std::function<bool(Mount& self, std::string& bank, std::string& why,
                           std::unique_ptr<ScratchMount>& held)>
            arrange;
        const char* said;  // in what the mount prints
        int status;        // of the mount at its end
    };
    const std::vector<Case> cases = {
        {"header checksum damaged",
         [](Mount&, std::string& bank, std::string&, std::unique_ptr<ScratchMount>&) {
             std::fstream f(bank, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(kBankHeaderSize - 4));
             char c = 0;
             f.read(&c, 1);
             c = static_cast<char>(c ^ 0x5a);
             f.seekp(static_cast<std::streamoff>(kBankHeaderSize - 4));
             f.write(&c, 1);
             return f.good();
         },
         "read-only, because the bank header is damaged", 4},
        {"on a read-only file system",
         [](Mount&, std::string& bank, std::string& why, std::unique_ptr<ScratchMount>& held) {
             const std::filesystem::path from = std::filesystem::path(bank).parent_path();
             const std::string ro = from.string() + "-ro";
             held = std::make_unique<ScratchMount>(ro, "", from.string());
             if (!held->Ok()) {
                 why = "a read-only bind mount could not be made: " + held->Why();
                 return false;
             }
             bank = ro + "/" + std::filesystem::path(bank).filename().string();
             return true;
         },
         "read-only, because the bank file cannot be written", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = m_dir / ("bank-" + std::to_string(&c - cases.data()));
        std::filesystem::create_directory(folder);
        m_bank = folder + "/b.bnk";
        const Bytes data = RandomBytes(3000, 1);
        MakeBank(96, {{"a.txt", data}});
        std::string why;
        std::unique_ptr<ScratchMount> held;
        if (!c.arrange(*this, m_bank, why, held)) {
            std::printf("[  SKIPPED ] %s: %s\n", c.what, why.c_str());
            continue;
        }
        const Bytes before = ReadAll(m_bank);
        auto m = Start();
        const std::string said = m->Out() + m->Err();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        const std::string options = MountOptionsAt(m_point);
        EXPECT_EQ(options.rfind("ro", 0), 0u) << options;
        struct statvfs vfs {};
        ASSERT_EQ(::statvfs(m_point.c_str(), &vfs), 0);
        EXPECT_NE(vfs.f_flag & ST_RDONLY, 0u);
        for (const auto& [name, flags] :
             {std::pair{"/new.txt", O_CREAT | O_WRONLY}, std::pair{"/a.txt", O_WRONLY}}) {
            const int fd = ::open((m_point + name).c_str(), flags, 0600);
            EXPECT_EQ(fd < 0 ? errno : 0, EROFS) << name;
            if (fd >= 0) ::close(fd);
        }
        EXPECT_EQ(ReadAll(m_point + "/a.txt"), data);
        // A damaged header is an integrity finding, told in the status as for any command.
        EXPECT_EQ(Unmount(*m), c.status) << m->Err();
        EXPECT_EQ(ReadAll(m_bank), before);
    }
}

// A descriptor open on a file that is then removed or replaced by a rename keeps the file it
// opened, readable and writable, until it is closed; nothing of it reaches the bank.
TEST_F(MountFault, OpenFilesOutliveTheirNames) {
    struct Case {
        const char* what;
        int flags;             // of the descriptor held
        bool banked;           // the file held is in the bank (else: still being written)
        bool replaceByRename;  // else unlinked
    };
    const std::vector<Case> cases = {
        {"banked, read, unlinked", O_RDONLY, true, false},
        {"banked, read, renamed over", O_RDONLY, true, true},
        {"banked, read-write, unlinked", O_RDWR, true, false},
        {"banked, read-write, renamed over", O_RDWR, true, true},
        {"new, read-write, unlinked", O_RDWR | O_CREAT, false, false},
        {"new, read-write, renamed over", O_RDWR | O_CREAT, false, true},
    };
    const Bytes old = RandomBytes(70000, 1);
    const Bytes replacement = RandomBytes(1234, 2);
    MakeBank(104, {{"f.txt", old}});
    auto m = Start();
    const std::string at = m_point + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = at + "f.txt";
        if (!c.banked) {
            ASSERT_EQ(ErrorOf(::unlink(file.c_str())), 0);
        }
        const int fd = ::open(file.c_str(), c.flags, 0600);
        ASSERT_GE(fd, 0);
        Bytes held = c.banked ? old : Bytes{};
        if (!c.banked) {
            held = RandomBytes(5000, 3);
            ASSERT_EQ(::write(fd, held.data(), held.size()), static_cast<ssize_t>(held.size()));
        }
        if (c.replaceByRename) {
            WriteAll(at + ".f.txt.new", replacement);
            ASSERT_EQ(ErrorOf(::rename((at + ".f.txt.new").c_str(), file.c_str())), 0);
        } else {
            ASSERT_EQ(ErrorOf(::unlink(file.c_str())), 0);
        }
        struct stat st {};
        ASSERT_EQ(ErrorOf(::fstat(fd, &st)), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), held.size());
        Bytes got(held.size() + 10);
        EXPECT_EQ(::pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(held.size()));
        got.resize(held.size());
        EXPECT_TRUE(got == held);
        if (c.flags & O_RDWR) {
            EXPECT_EQ(::pwrite(fd, "edit", 4, 10), 4);
            EXPECT_EQ(ErrorOf(::ftruncate(fd, 100)), 0);
            char back[4] = {};
            EXPECT_EQ(::pread(fd, back, 4, 10), 4);
            EXPECT_EQ(std::string(back, 4), "edit");
            ASSERT_EQ(ErrorOf(::fstat(fd, &st)), 0);
            EXPECT_EQ(st.st_size, 100);
        }
        EXPECT_EQ(ErrorOf(::close(fd)), 0);
        // The name shows what replaced the file, or nothing.
        if (c.replaceByRename) {
            EXPECT_EQ(ReadAll(file), replacement);
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        // The next case starts from the same banked file.
        WriteAll(file, old);
    }
    EXPECT_EQ(Unmount(*m), 0) << m->Err();
    EXPECT_EQ(m->Err().find("basic_string"), std::string::npos) << m->Err();
    ExpectSound();
    EXPECT_EQ(Extracted(), (Tree{{"f.txt", old}}));
    EXPECT_FALSE(WorkFilesLeft());
}

// What programs expect of any folder: "." and ".." listed, a name too long for the bank
// refused as too long wherever it is used, and the temporary name extraction writes under.
TEST_F(MountFault, NamesAndEntriesAsProgramsExpect) {
    MakeBank(96, {{"a.txt", RandomBytes(10, 1)}, {"docs/b.txt", RandomBytes(10, 2)}});
    auto m = Start();
    const std::string at = m_point + "/";
    for (const std::string& dir : {m_point, at + "docs"}) {
        std::set<std::string> names;
        DIR* d = ::opendir(dir.c_str());
        ASSERT_NE(d, nullptr);
        while (const dirent* e = ::readdir(d)) names.insert(e->d_name);
        ::closedir(d);
        EXPECT_TRUE(names.count(".") && names.count("..")) << dir;
    }

    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(m_point.c_str(), &vfs), 0);
    const std::string longest(vfs.f_namemax, 'n');
    // Every name up to the limit statvfs states can be stored, as a file or a folder.
    WriteAll(at + longest, RandomBytes(5, 3));
    EXPECT_EQ(ErrorOf(::mkdir((at + "d" + longest.substr(1)).c_str(), 0700)), 0);
    EXPECT_EQ(ErrorOf(::mkdir((at + longest + "d").c_str(), 0700)), ENAMETOOLONG);
    // A name too long for any file of the bank is too long wherever it is used, not missing.
    const std::string longPath = at + "docs/" + std::string(250, 'n');
    const auto openError = [](const std::string& path, int flags) {
        const int fd = ::open(path.c_str(), flags, 0600);
        if (fd >= 0) ::close(fd);
        return fd < 0 ? errno : 0;
    };
    struct stat st {};
    EXPECT_EQ(ErrorOf(::stat(longPath.c_str(), &st)), ENAMETOOLONG);
    EXPECT_EQ(openError(longPath, O_RDONLY), ENAMETOOLONG);
    EXPECT_EQ(openError(longPath, O_CREAT | O_WRONLY), ENAMETOOLONG);
    EXPECT_EQ(ErrorOf(::unlink(longPath.c_str())), ENAMETOOLONG);
    EXPECT_EQ(ErrorOf(::rename((at + "a.txt").c_str(), longPath.c_str())), ENAMETOOLONG);

    // Extraction writes into a temporary name and renames it into place.
    const std::string out = at + "docs";
    std::string cmd = std::string(COFFERLANE_CLI) + " extract '" + m_dir.Path() +
                      "/other.bnk' 1 -o '" + out + "' --password-file '" + m_dir.Path() +
                      "/pw' 2>&1";
    Bank other;
    other.InitNew(m_dir / "other.bnk", 88, "secret");
    ASSERT_TRUE(m_engine.CreateBank(other));
    WriteAll(m_dir / "x.txt", RandomBytes(777, 4));
    ASSERT_TRUE(m_engine.AddFile(other, m_dir / "x.txt", "\\"));
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) said += buf;
    EXPECT_EQ(::pclose(p), 0) << said;
    EXPECT_EQ(ReadAll(out + "/x.txt"), ReadAll(m_dir / "x.txt"));
    EXPECT_EQ(Entries(out), (std::set<std::string>{"b.txt", "x.txt"}));

    EXPECT_EQ(Unmount(*m), 0) << m->Err();
    ExpectSound();
    EXPECT_EQ(Extracted().count("docs/x.txt"), 1u);
}

}  // namespace
}  // namespace cofferlane::test
