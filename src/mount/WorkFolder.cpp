/*
 * Makes a per-mount folder with a random name under the work root, holds it through LockFolder's
 * descriptor, and hands out numbered file names in it. The destructor wipes the folder's contents
 * before letting go of the hold. SweepWorkFolders wipes only prefixed folders whose hold it can
 * take itself, so a running mount's folder is skipped.
 */
#include "WorkFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "bank/BankIoError.h"
#include "bank/housekeeping/CopyFolders.h"
#include "bank/housekeeping/TempFolder.h"

namespace cofferlane::mount {
namespace {

constexpr std::string_view kOpWork = "Preparing a file written through the mount";

std::string RootOf(FileSystem& fs, const std::string& root) {
    return root.empty() ? TempFolder(fs).Path() : root;
}

void WipeFolder(FileSystem& fs, BankEvents& events, const std::string& folder) {
    for (const std::string& name : fs.List(folder, kOpWork)) {
        const std::string path = folder + "/" + name;
        // Regular files are overwritten by WipeFile; anything else is removed by name.
        if (fs.Inspect(path).type == EntryType::File)
            WipeFile(path, events, fs);
        else
            fs.Remove(path, kOpWork);  // a link, never its target
    }
    (void)::rmdir(folder.c_str());
}

}  // namespace

WorkFolder::WorkFolder(FileSystem& fs, const std::string& root) : m_fs(fs) {
    const std::string base = RootOf(fs, root);
    std::random_device rd;
    for (int attempt = 0;; ++attempt) {
        const std::string folder =
            base + "/" + std::string(kWorkFolderPrefix) + std::to_string(rd());
        // A false MakeDirectory is taken as a name in use; a fresh random name is tried, 21 in
        // all.
        if (fs.MakeDirectory(folder, 0700, kOpWork)) {
            m_lock = LockFolder(folder);
            if (m_lock < 0)
                throw BankIoError(IoErrorKind::Unsafe, std::string(kOpWork), folder,
                                  "The new folder could not be held");
            m_path = folder;
            return;
        }
        if (attempt >= 20)
            throw BankIoError(IoErrorKind::Exists, std::string(kOpWork), folder,
                              "No free name for the mount's folder");
    }
}

WorkFolder::~WorkFolder() {
    NullBankEvents quiet;
    try {
        WipeFolder(m_fs, quiet, m_path);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the next mount's sweep finishes it
    }
    // The hold is released only after the wipe, so a concurrent sweep cannot take the folder
    // midway.
    if (m_lock >= 0) ::close(m_lock);
}

std::string WorkFolder::NewName() {
    for (;;) {
        // m_next only grows, so no name is handed out twice; a name already on disk is skipped.
        const std::string path = m_path + "/w" + std::to_string(++m_next);
        if (m_fs.Inspect(path).type == EntryType::Missing) return path;
    }
}

std::string WorkFolder::NewFile(int& fd) {
    for (;;) {
        const std::string path = m_path + "/w" + std::to_string(++m_next);
        // O_EXCL makes creation fail on any existing file; EEXIST moves to the next number, other
        // errors throw.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return path;
        if (errno != EEXIST) throw BankIoError::FromErrno(errno, std::string(kOpWork), path);
    }
}

void WorkFolder::Wipe(const std::string& path) {
    NullBankEvents quiet;
    WipeFile(path, quiet, m_fs);
}

std::size_t SweepWorkFolders(FileSystem& fs, BankEvents& events, const std::string& root) {
    const std::string base = root.empty() ? TempFolder(fs).Location() : root;
    if (fs.Inspect(base).type != EntryType::Directory) return 0;
    std::size_t wiped = 0;
    for (const std::string& name : fs.List(base, kOpWork)) {
        if (name.rfind(kWorkFolderPrefix, 0) != 0) continue;
        const std::string folder = base + "/" + name;
        if (fs.Inspect(folder).type != EntryType::Directory) continue;
        // The hold is taken only on a folder no running mount holds, and it is kept until the wipe
        // ends.
        const int fd = LockFolder(folder);
        if (fd < 0) continue;  // a running mount's
        WipeFolder(fs, events, folder);
        ::close(fd);
        ++wiped;
    }
    return wiped;
}

}  // namespace cofferlane::mount
