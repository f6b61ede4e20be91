/*
 * Implements File and FileSystem with POSIX calls, and every failed call becomes a BankIoError
 * built from errno, the operation name and the path. PosixFile owns one descriptor for its
 * lifetime. Its positioned reads and writes loop over short transfers and EINTR, and its locks are
 * non-blocking flock locks. PosixFileSystem::Open refuses anything but a regular file before
 * handing out a PosixFile, while the other calls work on path names. DefaultFileSystem returns a
 * single shared PosixFileSystem.
 */
#include "bank/storage/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bank/BankIoError.h"

namespace cofferlane {
namespace {

// Never returns, which lets callers such as MakeDirectory end on a call to it.
[[noreturn]] void Fail(int err, std::string_view operation, const std::string& path) {
    throw BankIoError::FromErrno(err, std::string(operation), path);
}

class PosixFile : public File {
  public:
    PosixFile(int fd, std::string path, std::string operation)
        : m_fd(fd), m_path(std::move(path)), m_operation(std::move(operation)) {}
    // Closing the descriptor also drops the flock lock taken on it.
    ~PosixFile() override { ::close(m_fd); }

    // Keeps reading until n bytes or end of file, so a result below n means the file ended. Any
    // error other than EINTR throws.
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(m_fd, static_cast<char*>(data) + done, n - done,
                                      static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                Fail(errno, m_operation, m_path);
            }
            if (r == 0) break;
            done += static_cast<std::size_t>(r);
        }
        return done;
    }

    // Loops until every byte is written; a short pwrite simply continues at the new offset.
    void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pwrite(m_fd, static_cast<const char*>(data) + done, n - done,
                                       static_cast<off_t>(offset + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                Fail(errno, m_operation, m_path);
            }
            done += static_cast<std::size_t>(r);
        }
    }

    std::uint64_t Size() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) Fail(errno, m_operation, m_path);
        return static_cast<std::uint64_t>(st.st_size);
    }

    // Retried on EINTR; any other error throws.
    void Truncate(std::uint64_t length) override {
        while (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
            if (errno != EINTR) Fail(errno, m_operation, m_path);
        }
    }

    void Sync() override {
        if (::fsync(m_fd) != 0) Fail(errno, m_operation, m_path);
    }

    void StartWriteBack(std::uint64_t offset, std::uint64_t length) override {
#ifdef __linux__
        // Errors are left to the Sync that must follow: a write-back that fails here fails
        // there too, and a file system without this call simply writes at the Sync.
        while (::sync_file_range(m_fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                                 SYNC_FILE_RANGE_WRITE) != 0 &&
               errno == EINTR) {
        }
#else
        (void)offset;
        (void)length;
#endif
    }

    // LOCK_NB makes a lock held elsewhere show as false (EWOULDBLOCK) at once instead of waiting.
    // EINTR retries, and other errors throw.
    bool TryLock(bool exclusive) override {
        while (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return false;
            if (errno != EINTR) Fail(errno, m_operation, m_path);
        }
        return true;
    }

    const std::string& Path() const override {
        return m_path;
    }

    // An fstat failure gives the all-zero identity instead of throwing; OpenLocked takes that to
    // mean no comparison is possible.
    FileIdentity Identity() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return {};
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    // Mask 07777 keeps the set-id and sticky bits along with the permissions, and drops the
    // file-type bits.
    FileMeta Meta() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) Fail(errno, m_operation, m_path);
        return {true, static_cast<std::uint64_t>(st.st_nlink),
                static_cast<std::uint32_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
    }

    // Returns false when the owner and group could not both be given because of EPERM; the mode is
    // set either way. Example: for a plain user a change of owner fails with EPERM. A move to one
    // of the user's groups can still succeed, but the result is true only if the owner already
    // matched.
    bool SetMeta(std::uint32_t mode, std::uint32_t owner, std::uint32_t group) override {
        // Owner first: a change of owner clears the set-id bits that the mode then puts back.
        bool owned = true;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) Fail(errno, m_operation, m_path);
        if (st.st_uid != owner || st.st_gid != group) {
            if (::fchown(m_fd, owner, group) != 0) {
                if (errno != EPERM) Fail(errno, m_operation, m_path);
                owned = false;
                // The group alone may still be ours to give (a group the user belongs to).
                if (st.st_gid != group && ::fchown(m_fd, static_cast<uid_t>(-1), group) == 0)
                    owned = st.st_uid == owner;
            }
        }
        if (::fchmod(m_fd, mode & 07777) != 0) Fail(errno, m_operation, m_path);
        return owned;
    }

  private:
    int m_fd;
    std::string m_path;
    std::string m_operation;
};

}  // namespace

std::unique_ptr<File> PosixFileSystem::Open(const std::string& path, OpenMode mode,
                                            std::string_view operation, bool noFollow) {
    // O_CLOEXEC keeps the descriptor out of child processes.
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
        case OpenMode::CreateReplace:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    if (noFollow) flags |= O_NOFOLLOW;
    // Non-blocking for the open itself: opening a FIFO for reading would otherwise wait for a
    // writer forever. Anything but a regular file is refused before a byte is read.
    int fd;
    do {
        // Mode 0600 applies only when the open creates the file.
        fd = ::open(path.c_str(), flags | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail(errno, operation, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        Fail(err, operation, path);
    }
    // A directory is reported with EISDIR; other non-regular kinds get NotRegular below.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        Fail(EISDIR, operation, path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw BankIoError(IoErrorKind::NotRegular, std::string(operation), path,
                          "Not a regular file (a pipe, device or socket)");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixFile>(fd, path, std::string(operation));
}

void PosixFileSystem::Rename(const std::string& from, const std::string& to,
                             std::string_view operation) {
    if (::rename(from.c_str(), to.c_str()) != 0) Fail(errno, operation, to);
}

void PosixFileSystem::Remove(const std::string& path, std::string_view operation) {
    // A path that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(errno, operation, path);
}

void PosixFileSystem::RemoveDirectory(const std::string& path, std::string_view operation) {
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) Fail(errno, operation, path);
}

void PosixFileSystem::SyncDirectory(const std::string& dir, std::string_view operation) {
    // An empty dir means the current directory.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail(errno, operation, dir);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; that is no failure of ours.
    if (rc != 0 && err != EINVAL && err != EROFS) Fail(err, operation, dir);
}

// lstat does not follow a final link, so a link reports as Link with the link's own ids. A path
// that cannot be examined returns EntryInfo as default-constructed.
EntryInfo PosixFileSystem::Inspect(const std::string& path) {
    EntryInfo info;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return info;
    if (S_ISREG(st.st_mode))
        info.type = EntryType::File;
    else if (S_ISDIR(st.st_mode))
        info.type = EntryType::Directory;
    else if (S_ISLNK(st.st_mode))
        info.type = EntryType::Link;
    else
        info.type = EntryType::Other;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    info.mode = st.st_mode & 07777;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.links = st.st_nlink;
    return info;
}

// Returns false when anything already exists at the path, whatever its type; other failures throw.
bool PosixFileSystem::MakeDirectory(const std::string& path, std::uint32_t mode,
                                    std::string_view operation) {
    if (::mkdir(path.c_str(), mode) == 0) return true;
    if (errno == EEXIST) return false;
    Fail(errno, operation, path);
}

void PosixFileSystem::SetPermissions(const std::string& path, std::uint32_t mode,
                                     std::string_view operation) {
    if (::chmod(path.c_str(), mode) != 0) Fail(errno, operation, path);
}

// Names come in readdir order, without . and ..
std::vector<std::string> PosixFileSystem::List(const std::string& dir, std::string_view operation) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) Fail(errno, operation, dir);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    return names;
}

std::uint32_t PosixFileSystem::CurrentUser() {
    return ::geteuid();
}

// AT_EACCESS checks against the effective ids, the same ids CurrentUser reports.
bool PosixFileSystem::CanWrite(const std::string& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

FileSystem& DefaultFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

// Refuses with Exists when anything is found at `to`, and otherwise does a plain Rename.
void FileSystem::RenameNoReplace(const std::string& from, const std::string& to,
                                 std::string_view operation) {
    if (Inspect(to).type != EntryType::Missing)
        throw BankIoError(IoErrorKind::Exists, std::string(operation), to, "File exists");
    Rename(from, to, operation);
}

// With RENAME_NOREPLACE the kernel fails with EEXIST instead of replacing. EINVAL or ENOSYS means
// the flag is unsupported here, and the link-then-unlink route below is used instead.
void PosixFileSystem::RenameNoReplace(const std::string& from, const std::string& to,
                                      std::string_view operation) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) Fail(errno, operation, to);
    // A file system without the flag: a hard link cannot replace anything either.
    if (::link(from.c_str(), to.c_str()) != 0) Fail(errno, operation, to);
    if (::unlink(from.c_str()) != 0) Fail(errno, operation, from);
}

// When realpath fails, the path comes back unchanged, so the caller always gets a path to use.
std::string PosixFileSystem::Resolve(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

}  // namespace cofferlane
