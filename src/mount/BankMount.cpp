// Serves a bank as a FUSE file system with one level of folders. Serve runs a single-threaded loop
// that hands each kernel request, through the static operations table and ToErrno, to an Impl
// method. That method answers from four maps (shown folders, banked files, files being written,
// open handles) and reaches the bank only through the executor. Written bytes go to a Pending copy
// in the work folder and enter the bank at flush, sync, close, rename or unmount. Mount must run
// before Serve. Stop and BankChangedElsewhere may be called from other threads, which read the
// writer lists under a lock.
#define FUSE_USE_VERSION 35
#include "BankMount.h"

#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "MountNames.h"
#include "WorkFolder.h"
#include "bank/BankIoError.h"
#include "bank/format/Windows1252.h"
#include "bank/storage/ReadCache.h"
#include "bank/storage/Replacement.h"

namespace cofferlane::mount {
namespace {

// Thrown inside a request to answer it with an errno (an expected refusal, not reported).
struct Refusal : std::exception {
    // what() gives the system's text for the code. Mount uses it when it turns a Refusal from
    // Relist into a MountError.
    explicit Refusal(int errorCode) : code(errorCode) {}
    [[nodiscard]] const char* what() const noexcept override { return std::strerror(code); }
    int code;
};

// Damaged, NotRegular and Other fall through to EIO. NoSpace and NoFreeSlot both give ENOSPC, so a
// full disk and a full record table look the same to programs.
int ErrnoOf(const BankIoError& e) {
    switch (e.Kind()) {
        case IoErrorKind::NotFound:
            return ENOENT;
        case IoErrorKind::InUse:
            return EBUSY;
        case IoErrorKind::NoSpace:
            return ENOSPC;
        case IoErrorKind::AccessDenied:
            return EACCES;
        case IoErrorKind::Unsafe:
            return EPERM;
        case IoErrorKind::TooLong:
            return ENAMETOOLONG;
        case IoErrorKind::NoFreeSlot:
            return ENOSPC;
        case IoErrorKind::SizeLimit:
            return EFBIG;
        case IoErrorKind::Exists:
            return EEXIST;
        case IoErrorKind::Damaged:
        case IoErrorKind::NotRegular:
        case IoErrorKind::Other:
            break;
    }
    return EIO;
}

// Done gives 0; Empty and any result not listed give EINVAL. Callers negate the value before
// returning it to FUSE.
int ErrnoOf(FolderResult r) {
    switch (r) {
        case FolderResult::Done:
            return 0;
        case FolderResult::Exists:
            return EEXIST;
        case FolderResult::NoFreeSlot:
            return ENOSPC;
        case FolderResult::TooLong:
            return ENAMETOOLONG;
        case FolderResult::NotFound:
            return ENOENT;
        case FolderResult::HasFiles:
            return ENOTEMPTY;
        case FolderResult::Empty:
            break;
    }
    return EINVAL;
}

// "/a" -> ("", "a"); "/d/a" -> ("d", "a"); anything deeper is `nested`.
struct PathParts {
    std::string dir;
    std::string name;
    bool nested = false;
};

PathParts Split(std::string_view path) {
    PathParts p;
    // "", "/" and names without a leading slash give empty parts. "/d/a/b" gives dir "d" and name
    // "a/b" with nested set. "/d/" gives dir "d" and an empty name, with nested unset.
    if (path.size() < 2 || path[0] != '/') return p;
    path.remove_prefix(1);
    const auto slash = path.find('/');
    if (slash == std::string_view::npos) {
        p.name = std::string(path);
        return p;
    }
    p.dir = std::string(path.substr(0, slash));
    p.name = std::string(path.substr(slash + 1));
    p.nested = p.name.find('/') != std::string::npos;
    return p;
}

bool Under(const std::string& path, const std::string& prefix) {
    // The path must be strictly longer than the prefix, so a folder is never Under itself. With
    // prefix "/d/", "/d/x" matches but "/dd/x" does not.
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// The name libfuse moves a removed file to while a program still holds it open: it is never
// shown, never stored, and goes when its last descriptor closes.
bool IsHiddenName(std::string_view name) {
    // rfind from position 0 is a prefix test: only names that start with ".fuse_hidden" match.
    return name.rfind(".fuse_hidden", 0) == 0;
}

// A file under the name a writer gives a file it has not finished (extraction's
// ".cofferlane-XXXXXXXXXX.part"): it waits in the work folder, closed or not, and enters the
// bank only when it is renamed to its own name; such a name is never stored.
bool IsUnfinished(const std::string& path) {
    // Only the last component is tested; a path with no slash is tested whole.
    const auto slash = path.rfind('/');
    return LooksUnfinished(
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
}

}  // namespace

// A banked file as shown.
struct Node {
    std::string folder;  // stored folder name
    // The engine's handle for the record. Its index is kept in step by ShiftAfter when an earlier
    // record is deleted.
    FileRef ref;
    // The plain size that PlainSizes reports, or the size last stored through the mount.
    std::uint64_t size = 0;
};

// A file being written: its bytes wait in the work folder until it is stored.
struct Pending {
    std::string path;  // where it is shown; follows renames
    // The work-folder copy. It stays empty until Materialize and is cleared by Drop.
    std::string temp;
    // Open read-write on temp while the file is materialized, and -1 otherwise.
    int fd = -1;
    bool materialized = false;  // the temporary holds the file's whole contents
    bool dirty = false;         // written since it was last stored: stored at each close
    bool unstored = false;      // made or emptied, not written: stored by the last close
    bool orphan = false;        // removed or replaced meanwhile: never stored
    int failed = 0;             // the errno of a store that failed: it is never stored
    // The logical size, grown by Write and set by Truncate. GetAttr and ReadDir show it instead of
    // the bank's size once the file is materialized.
    std::uint64_t size = 0;
    // The number of handles sharing this copy. Release drops the copy when the count reaches 0,
    // unless it waits under an unfinished name.
    int opens = 0;
};

struct Handle {
    // Null for a read-only open of a file nobody writes; such a handle reads from the bank.
    // KeepForHandles may attach a copy later.
    std::shared_ptr<Pending> pending;
    bool write = false;
    std::string path;  // where it was opened; follows renames
};

class BankMount::Impl {
  public:
    // The user and group are read once; every entry is shown as theirs.
    Impl(MountExecutor& executor, MountOptions options)
        : m_exec(executor), m_opt(std::move(options)), m_uid(::getuid()), m_gid(::getgid()) {}

    // Both ends of the stop pipe are closed here. An entry still at -1 was never opened.
    ~Impl() {
        for (int fd : m_stop)
            if (fd >= 0) ::close(fd);
    }

    void Mount();
    void Serve();
    // Stop only sets an atomic and writes one byte, so it can be called from another thread or
    // from the destructor. The byte wakes the poll in Serve. The pipe is non-blocking, so a write
    // into a full pipe returns at once, and the bytes already in it keep the read end readable.
    void Stop() noexcept {
        m_stopRequested = true;
        if (m_stop[1] >= 0) {
            const char c = 1;
            (void)!::write(m_stop[1], &c, 1);
        }
    }
    void Finish();

    // ---- the file system's requests ----
    int GetAttr(const char* path, struct stat* st, fuse_file_info* fi);
    int ReadDir(const char* path, void* buf, fuse_fill_dir_t filler);
    int Open(const char* path, fuse_file_info* fi);
    int Create(const char* path, fuse_file_info* fi);
    int Read(const char* path, char* buf, std::size_t size, off_t offset, fuse_file_info* fi);
    int Write(const char* path, const char* buf, std::size_t size, off_t offset,
              fuse_file_info* fi);
    int Truncate(const char* path, off_t size, fuse_file_info* fi);
    int Flush(fuse_file_info* fi);
    int Sync(fuse_file_info* fi);
    int Release(fuse_file_info* fi);
    int Unlink(const char* path);
    int MakeDir(const char* path);
    int RemoveDir(const char* path);
    int Rename(const char* from, const char* to, unsigned flags);
    int StatFs(struct statvfs* st);
    // Returns 0 when writable, so that callers can write "if (int r = RefuseIfReadOnly()) return
    // r".
    int RefuseIfReadOnly() const { return m_opt.readOnly ? -EROFS : 0; }

    void Report(std::string_view line) {
        if (m_opt.report) m_opt.report(line);
    }
    // The order of the handlers matters: Refusal derives from std::exception, so it must be caught
    // first to stay unreported. A BankIoError is reported and mapped to an errno, while any other
    // failure becomes EIO.
    template <class F>
    int ToErrno(F&& f) noexcept {
        try {
            return f();
        } catch (const Refusal& r) {
            return -r.code;
        } catch (const BankIoError& e) {
            Report(e.OneLine());
            return -ErrnoOf(e);
        } catch (const std::bad_alloc&) {
            return -ENOMEM;
        } catch (const std::exception& e) {
            Report(e.what());
            return -EIO;
        } catch (...) {
            return -EIO;
        }
    }

    // What OpenForWriting tells another thread, taken after each request.
    void PublishWriters();
    // Returns a copy taken under the lock, so callers on other threads never see the list change
    // while they read it.
    [[nodiscard]] std::vector<std::string> Writers() const {
        const std::lock_guard guard(m_writersLock);
        return m_writers;
    }
    [[nodiscard]] std::vector<std::string> NotStored() const {
        const std::lock_guard guard(m_writersLock);
        return m_notStored;
    }

    std::string m_point;
    // Set from any thread by BankChangedElsewhere; Serve relists before it processes the next
    // request.
    std::atomic<bool> m_elsewhere{false};

  private:
    // When the executor cannot run the call, the request is refused with EBUSY. StorePending
    // rethrows EBUSY, so a pending copy stays dirty and is tried again at the next flush, sync or
    // close.
    void Exec(const MountExecutor::Call& call) {
        if (!m_exec.Run(call)) throw Refusal(EBUSY);
    }
    void Relist();
    void Changed();
    void FillStat(struct stat* st, bool dir, std::uint64_t size) const;

    // Only top-level shown names are folders; "/d/x" never is.
    [[nodiscard]] bool IsFolder(const std::string& path) const {
        const PathParts p = Split(path);
        return !p.nested && p.dir.empty() && m_folders.count(p.name) != 0;
    }
    [[nodiscard]] Node* FindNode(const std::string& path) {
        const auto it = m_files.find(path);
        return it == m_files.end() ? nullptr : &it->second;
    }
    [[nodiscard]] std::shared_ptr<Pending> FindPending(const std::string& path) {
        const auto it = m_pending.find(path);
        return it == m_pending.end() ? nullptr : it->second;
    }
    // The stored folder a new file at `path` goes to; throws ENOENT/EPERM where there is none.
    [[nodiscard]] std::string FolderFor(const PathParts& p) const {
        // "/d/a/b" is refused with EPERM, "/a" goes to kRootFolder, and "/d/a" goes to d's stored
        // name, or is refused with ENOENT when no folder is shown as d.
        if (p.nested) throw Refusal(EPERM);
        if (p.dir.empty()) return std::string(kRootFolder);
        const auto it = m_folders.find(p.dir);
        if (it == m_folders.end()) throw Refusal(ENOENT);
        return it->second;
    }
    // Refuses a name the mount would not show as given, or that cannot be stored.
    void CheckName(const std::string& name, bool folder);
    [[nodiscard]] bool NameTooLong(const std::string& name, bool folder);
    void CheckFits(std::uint64_t size);
    // An unknown descriptor id is refused with EBADF.
    [[nodiscard]] Handle& HandleOf(fuse_file_info* fi) {
        const auto it = m_handles.find(fi->fh);
        if (it == m_handles.end()) throw Refusal(EBADF);
        return it->second;
    }
    void Materialize(Pending& p, bool empty);
    int StorePending(Pending& p);
    int Store(Pending& p);
    int StoreFailed(Pending& p, int error);
    void Drop(const std::shared_ptr<Pending>& p);
    std::shared_ptr<Pending> KeepForHandles(const std::string& path);
    void MoveHandles(const std::string& from, const std::string& to);
    void DeleteBanked(const std::string& path);
    int Hide(const std::string& from, const std::string& to);
    void Rekey(const std::shared_ptr<Pending>& p, const std::string& to);
    // Records after a deleted one move down by one. For example, after index 3 is deleted, nodes
    // at 4 and 5 become 3 and 4.
    void ShiftAfter(std::size_t index) {
        for (auto& [path, node] : m_files)
            if (node.ref.index > index) --node.ref.index;
    }
    int RenameFolder(const std::string& from, const std::string& to, unsigned flags);
    int RenameFile(const std::string& from, const std::string& to, unsigned flags);

    MountExecutor& m_exec;
    MountOptions m_opt;
    uid_t m_uid;
    gid_t m_gid;
    // The bank file's modification time, shown as every entry's time. Relist and Changed refresh
    // it, so any change to the bank gives every file a new time and auto_cache drops the cached
    // pages at the next open.
    struct timespec m_time {};
    std::atomic<bool> m_stopRequested{false};
    // A pipe: Serve polls the read end, and Stop writes to the write end.
    int m_stop[2] = {-1, -1};
    fuse* m_fuse = nullptr;
    fuse_session* m_se = nullptr;
    bool m_mounted = false;
    std::unique_ptr<WorkFolder> m_work;
    // Relist limits the cache to the records still shown.
    ReadCache m_cache;
    std::map<std::string, std::string> m_folders;               // shown name -> stored name
    std::map<std::string, Node> m_files;                        // path -> banked file
    std::map<std::string, std::shared_ptr<Pending>> m_pending;  // path -> file being written
    std::map<std::uint64_t, Handle> m_handles;
    // Handle ids start at 1 and are never reused during a mount.
    std::uint64_t m_nextHandle = 1;
    // The bank header's record count, which includes records that are not shown. Create and StatFs
    // use it as the number of slots taken.
    std::size_t m_bankFiles = 0;
    // Both limits are set by Relist from the bank's cipher. NameTooLong uses them to check names,
    // and StatFs reports the shorter of the two.
    std::size_t m_longestFile = 0;
    std::size_t m_longestFolder = 0;
    mutable std::mutex m_writersLock;
    std::vector<std::string> m_writers;
    std::vector<std::string> m_notStored;  // under m_writersLock
};

namespace {

// The one place that says how long a name (in the bank's single-byte text) may be: the
// longest that still fits its field once sealed with the bank's cipher.
std::size_t LongestName(Bank& bank, bool folder) {
    return LongestSealedText(bank.header.CipherCode,
                             folder ? header_width::Folders : record_width::FileName);
}

// private_data is the Impl that Mount passed to fuse_new, and OnInit returns it unchanged. It is
// valid only while a request is being served.
BankMount::Impl& Self() {
    return *static_cast<BankMount::Impl*>(fuse_get_context()->private_data);
}

// Every request runs through ToErrno, so no exception crosses into libfuse's C code.
template <class F>
int ServeRequest(F&& f) noexcept {
    BankMount::Impl& self = Self();
    return self.ToErrno([&] { return f(self); });
}

void* OnInit(fuse_conn_info* conn, fuse_config* cfg) {
    // With use_ino 0, libfuse numbers the inodes itself; the mount keeps no inode numbers.
    cfg->use_ino = 0;
    // A file removed or replaced while open is moved to a hidden name until its last close, so
    // that every request about it still comes with a path (Hide); such names never reach
    // the bank.
    cfg->hard_remove = 0;
    // Requests carry paths, so the maps, which are keyed by path, can answer them. Methods still
    // fall back to the handle's path when none is given.
    cfg->nullpath_ok = 0;
    // The page cache may keep a file's contents between opens while the bank is unchanged;
    // any change to the bank changes every file's time, and the next open drops it.
    cfg->kernel_cache = 0;
    cfg->auto_cache = 1;
    // The kernel may reuse a lookup or its attributes for one second. Failed lookups are not
    // cached, so a name created a moment ago is found at once.
    cfg->entry_timeout = 1.0;
    cfg->attr_timeout = 1.0;
    cfg->negative_timeout = 0.0;
    conn->want &= ~(FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
    return fuse_get_context()->private_data;
}

const fuse_operations& Operations() {
    // The table is built once. Each entry is a lambda with no captures, which converts to the
    // function pointer libfuse expects. Operations not set stay null.
    static const fuse_operations ops = [] {
        fuse_operations o{};
        o.init = OnInit;
        o.getattr = [](const char* path, struct stat* st, fuse_file_info* fi) {
            return ServeRequest([&](BankMount::Impl& m) { return m.GetAttr(path, st, fi); });
        };
        // The offset is ignored and 0 is passed to filler, so the whole listing is given in one
        // call.
        o.readdir = [](const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*,
                       fuse_readdir_flags) {
            return ServeRequest([&](BankMount::Impl& m) { return m.ReadDir(path, buf, filler); });
        };
        o.open = [](const char* path, fuse_file_info* fi) {
            return ServeRequest([&](BankMount::Impl& m) { return m.Open(path, fi); });
        };
        o.create = [](const char* path, mode_t, fuse_file_info* fi) {
            return ServeRequest([&](BankMount::Impl& m) { return m.Create(path, fi); });
        };
        o.read = [](const char* path, char* buf, size_t size, off_t off, fuse_file_info* fi) {
            return ServeRequest(
                [&](BankMount::Impl& m) { return m.Read(path, buf, size, off, fi); });
        };
        o.write = [](const char* path, const char* buf, size_t size, off_t off,
                     fuse_file_info* fi) {
            return ServeRequest(
                [&](BankMount::Impl& m) { return m.Write(path, buf, size, off, fi); });
        };
        o.truncate = [](const char* path, off_t size, fuse_file_info* fi) {
            return ServeRequest([&](BankMount::Impl& m) { return m.Truncate(path, size, fi); });
        };
        // Flush, fsync and release go by the handle alone and ignore the path.
        o.flush = [](const char*, fuse_file_info* fi) {
            return ServeRequest([&](BankMount::Impl& m) { return m.Flush(fi); });
        };
        o.fsync = [](const char*, int, fuse_file_info* fi) {
            return ServeRequest([&](BankMount::Impl& m) { return m.Sync(fi); });
        };
        o.release = [](const char*, fuse_file_info* fi) {
            return ServeRequest([&](BankMount::Impl& m) { return m.Release(fi); });
        };
        o.unlink = [](const char* path) {
            return ServeRequest([&](BankMount::Impl& m) { return m.Unlink(path); });
        };
        o.mkdir = [](const char* path, mode_t) {
            return ServeRequest([&](BankMount::Impl& m) { return m.MakeDir(path); });
        };
        o.rmdir = [](const char* path) {
            return ServeRequest([&](BankMount::Impl& m) { return m.RemoveDir(path); });
        };
        o.rename = [](const char* from, const char* to, unsigned flags) {
            return ServeRequest([&](BankMount::Impl& m) { return m.Rename(from, to, flags); });
        };
        o.statfs = [](const char*, struct statvfs* st) {
            return ServeRequest([&](BankMount::Impl& m) { return m.StatFs(st); });
        };
        // Modes, owners and times are the mount's own: accepted and kept as they are, so that
        // programs that set them after saving (editors, cp -p) do not fail.
        o.chmod = [](const char*, mode_t, fuse_file_info*) {
            return ServeRequest([&](BankMount::Impl& m) { return m.RefuseIfReadOnly(); });
        };
        o.chown = [](const char*, uid_t uid, gid_t gid, fuse_file_info*) {
            return ServeRequest([&](BankMount::Impl& m) {
                if (int r = m.RefuseIfReadOnly()) return r;
                // An id of -1 means "leave unchanged". Any other uid or gid must be the mount's
                // own; anything else is refused with EPERM.
                const bool same = (uid == static_cast<uid_t>(-1) || uid == ::getuid()) &&
                                  (gid == static_cast<gid_t>(-1) || gid == ::getgid());
                return same ? 0 : -EPERM;
            });
        };
        o.utimens = [](const char*, const struct timespec*, fuse_file_info*) {
            return ServeRequest([&](BankMount::Impl& m) { return m.RefuseIfReadOnly(); });
        };
        // A bank holds plain files only.
        o.symlink = [](const char*, const char*) { return -EPERM; };
        // These are refused without touching Impl or the bank.
        o.link = [](const char*, const char*) { return -EPERM; };
        o.mknod = [](const char*, mode_t, dev_t) { return -EPERM; };
        return o;
    }();
    return ops;
}

}  // namespace

// ---- mounting and serving ----

void BankMount::Impl::Mount() {
    // The order of steps matters. Leftover work folders are swept first, and a failure there is
    // only reported. The new work folder must exist before Relist, which fills the cache. The stop
    // pipe must exist before FUSE starts, so that Stop can always wake Serve.
    m_point = PrepareMountPoint(m_opt.mountPoint);
    FileSystem& fs = DefaultFileSystem();
    NullBankEvents quiet;
    try {
        (void)SweepWorkFolders(fs, quiet, m_opt.workRoot);
    } catch (const BankIoError& e) {
        Report("Leftovers of an earlier mount could not be wiped: " + e.OneLine());
    }
    m_work = std::make_unique<WorkFolder>(fs, m_opt.workRoot);
    try {
        // A Refusal from Relist, such as EBUSY from a busy executor, becomes a MountError. A
        // BankIoError passes through unchanged.
        Relist();
    } catch (const Refusal& r) {
        throw MountError(std::string("the bank could not be listed: ") + r.what());
    }
    // The pipe is made non-blocking, so the write in Stop never waits.
    if (::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0)
        throw MountError(std::string("cannot start: ") + std::strerror(errno));

    // default_permissions lets the kernel check the owner-only modes from FillStat. auto_unmount
    // has the mount removed if the process ends without unmounting.
    std::string options = std::string("fsname=cofferlane,subtype=") + kMountSubtype +
                          ",default_permissions,auto_unmount";
    if (m_opt.readOnly) options += ",ro";
    const char* argv[] = {"cofferlane", "-o", options.c_str()};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    m_fuse = fuse_new(&args, &Operations(), sizeof(fuse_operations), this);
    // The arguments are freed right after fuse_new, whether or not it succeeded.
    fuse_opt_free_args(&args);  // libfuse may have copied them to add its own
    if (!m_fuse) throw MountError("cannot start FUSE");
    // On failure, m_fuse is reset and m_mounted stays false, so Serve and Finish then do nothing.
    if (fuse_mount(m_fuse, m_point.c_str()) != 0) {
        fuse_destroy(m_fuse);
        m_fuse = nullptr;
        throw MountError(m_point +
                         ": cannot mount (are /dev/fuse and fusermount3 there? see above)");
    }
    m_se = fuse_get_session(m_fuse);
    m_mounted = true;
}

// One thread serves every request, so the maps are used without locks. Only the writer lists,
// m_elsewhere and m_stopRequested cross threads.
void BankMount::Impl::Serve() {
    if (!m_mounted) return;
    fuse_buf buf{};
    // The poll watches both the FUSE device and the stop pipe, with no timeout.
    pollfd fds[2] = {{fuse_session_fd(m_se), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    while (!m_stopRequested) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A byte in the stop pipe ends serving before any pending request is read.
        if (fds[1].revents != 0) break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;  // unmounted
        if (!(fds[0].revents & POLLIN)) continue;
        const int res = fuse_session_receive_buf(m_se, &buf);
        if (res == -EINTR || res == -EAGAIN) continue;
        if (res <= 0) break;
        // The exchange clears the flag, so several notifications that arrive before one request
        // cause a single relist. The relist runs before the request is processed, so the request
        // sees the bank's current contents.
        if (m_elsewhere.exchange(false))
            (void)ToErrno([this] {
                Relist();
                return 0;
            });
        fuse_session_process_buf(m_se, &buf);
        // The writer list is refreshed after each request, so OpenForWriting shows the state after
        // the most recent one.
        PublishWriters();
        if (fuse_session_exited(m_se)) break;
    }
    // libfuse grows buf.mem as needed across requests; it is freed once here, and then Finish runs
    // whatever ended the loop.
    std::free(buf.mem);
    Finish();
}

// m_mounted makes a second call do nothing, such as the destructor's call after Serve has already
// finished.
void BankMount::Impl::Finish() {
    if (!m_mounted) return;
    m_mounted = false;
    // What programs still hold open for writing is stored as it stands: after the unmount they
    // can no longer close it into the bank.
    std::set<Pending*> stored;
    // Several handles may share one Pending. The set of pointers makes sure each is stored at most
    // once, and only if it is still wanted, changed or never stored, and not under an unfinished
    // name.
    for (auto& [id, h] : m_handles) {
        if (!h.write || !h.pending || h.pending->orphan) continue;
        if (!h.pending->dirty && !h.pending->unstored) continue;
        if (IsUnfinished(h.pending->path)) continue;
        if (!stored.insert(h.pending.get()).second) continue;
        const std::string path = h.pending->path;
        const int r = ToErrno([&] { return StorePending(*h.pending); });
        Report(path + (r == 0 ? ": was still open for writing; stored as it stood"
                              : ": was still open for writing and could not be stored: " +
                                    std::string(std::strerror(-r))));
        // An EBUSY refused by the executor reaches here through ToErrno without StoreFailed, which
        // would have listed the path; the find keeps the path listed at most once.
        if (r != 0) {
            const std::lock_guard guard(m_writersLock);
            if (std::find(m_notStored.begin(), m_notStored.end(), path) == m_notStored.end())
                m_notStored.push_back(path);
        }
    }
    // The unmount comes after the stores and before the temporaries are wiped.
    fuse_unmount(m_fuse);
    for (auto& [id, h] : m_handles)
        if (h.pending) Drop(h.pending);
    // Each remaining pending, including copies kept under unfinished names, is dropped. Drop
    // erases the map entry whose key is the pending's path, which Rekey keeps equal, so the loop
    // ends. A pending shared by several handles is dropped again with its descriptor already -1
    // and its temp already cleared, so the repeat does nothing more.
    m_handles.clear();
    while (!m_pending.empty()) Drop(m_pending.begin()->second);
    fuse_destroy(m_fuse);
    m_fuse = nullptr;
    m_se = nullptr;
    m_work.reset();
    PublishWriters();
}

// The set removes duplicate paths and sorts them. Copies that are no longer wanted are left out,
// and each path is the pending's current one, so renames are shown.
void BankMount::Impl::PublishWriters() {
    std::set<std::string> paths;
    for (const auto& [id, h] : m_handles)
        if (h.write && h.pending && !h.pending->orphan) paths.insert(h.pending->path);
    const std::lock_guard guard(m_writersLock);
    m_writers.assign(paths.begin(), paths.end());
}

// ---- what the mount shows ----

void BankMount::Impl::Relist() {
    std::vector<BankedFileEntry> entries;
    std::vector<std::optional<std::uint64_t>> sizes;
    std::array<std::string, kFolderSlots> folders;
    std::size_t count = 0;
    // All work on the bank happens in one executor call; the maps are rebuilt afterwards, outside
    // it.
    Exec([&](BankEngine& engine, Bank& bank) {
        entries = engine.ListFiles(bank);
        std::vector<FileRef> refs;
        refs.reserve(entries.size());
        for (const auto& e : entries) refs.push_back(e.ref);
        sizes = engine.PlainSizes(bank, m_cache, refs);
        folders = bank.header.Folders;
        count = bank.header.FileCount;
        m_longestFile = LongestName(bank, false);
        m_longestFolder = LongestName(bank, true);
    });
    // NameEntries gives the shown folder names and, for each shown path, an index into entries.
    MountListing listing = NameEntries(entries, folders);
    m_folders = std::move(listing.folders);
    m_files.clear();
    std::set<std::pair<std::uint32_t, std::uint32_t>> live;
    for (const auto& [path, i] : listing.files) {
        // A record whose plain size cannot be read is not shown.
        if (!sizes[i]) continue;
        const BankedFileEntry& e = entries[i];
        // A record with an empty folder is kept under kRootFolder, which is also the folder
        // FolderFor gives a new top-level file.
        m_files[path] = Node{e.record.Folder.empty() ? std::string(kRootFolder) : e.record.Folder,
                             e.ref, *sizes[i]};
        live.insert({e.ref.offset, e.ref.fingerprint});
    }
    // Cached data of records that are no longer listed is discarded, keyed by offset and
    // fingerprint.
    m_cache.Keep(live);
    m_bankFiles = count;
    struct stat st {};
    // If the bank cannot be stat'ed, the previous time is kept.
    if (!m_opt.bankPath.empty() && ::stat(m_opt.bankPath.c_str(), &st) == 0) m_time = st.st_mtim;
}

// Called after each change the mount makes itself: it refreshes the shown time and tells the
// executor.
void BankMount::Impl::Changed() {
    struct stat st {};
    if (!m_opt.bankPath.empty() && ::stat(m_opt.bankPath.c_str(), &st) == 0) m_time = st.st_mtim;
    m_exec.BankChanged();
}

// The mode bits are owner-only (0700 for folders, 0600 for files), matching default_permissions.
void BankMount::Impl::FillStat(struct stat* st, bool dir, std::uint64_t size) const {
    *st = {};
    st->st_mode = dir ? (S_IFDIR | 0700) : (S_IFREG | 0600);
    st->st_nlink = dir ? 2 : 1;
    st->st_uid = m_uid;
    st->st_gid = m_gid;
    st->st_size = static_cast<off_t>(size);
    st->st_blksize = 4096;
    // Blocks are counted in 512-byte units, rounded up: a size of 1000 gives 2, and a size of 0
    // gives 0.
    st->st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
    st->st_atim = st->st_mtim = st->st_ctim = m_time;
}

int BankMount::Impl::GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi) {
        // An open file answers for itself, whatever its name shows by now.
        const auto it = m_handles.find(fi->fh);
        // A materialized copy reports its own size even after a rename or a Hide has moved its
        // name.
        if (it != m_handles.end() && it->second.pending && it->second.pending->materialized) {
            FillStat(st, false, it->second.pending->size);
            return 0;
        }
        // Without a path, the handle's current path is used instead.
        if (!path && it != m_handles.end()) path = it->second.path.c_str();
    }
    if (!path) return -ESTALE;
    const std::string p = path;
    if (p == "/" || IsFolder(p)) {
        FillStat(st, true, 0);
        return 0;
    }
    const auto pending = FindPending(p);
    const Node* node = FindNode(p);
    // A write-open that has not written yet is not materialized, so the banked size is still shown
    // for it.
    if (pending && (pending->materialized || !node)) {
        FillStat(st, false, pending->size);
        return 0;
    }
    if (!node) {
        const PathParts parts = Split(p);
        // A missing name longer than the limit is answered with ENAMETOOLONG rather than ENOENT,
        // so a program learns of the limit at lookup.
        if (!parts.nested && NameTooLong(parts.name, false)) return -ENAMETOOLONG;
        return -ENOENT;
    }
    FillStat(st, false, node->size);
    return 0;
}

int BankMount::Impl::ReadDir(const char* path, void* buf, fuse_fill_dir_t filler) {
    const std::string p = path;
    std::string prefix;
    if (p != "/") {
        // Listing a file is refused with ENOTDIR, and listing an unknown name with ENOENT.
        if (!IsFolder(p)) return m_files.count(p) ? -ENOTDIR : -ENOENT;
        prefix = p + "/";
    } else {
        prefix = "/";
    }
    struct stat st {};
    FillStat(&st, true, 0);
    // Without attributes, so that libfuse gives them an inode number: a listed entry of inode
    // 0 is skipped by readdir(3).
    filler(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    // Folders exist only at the top level, so they are listed only in "/".
    if (p == "/")
        for (const auto& [name, stored] : m_folders)
            filler(buf, name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS);
    // Only direct children are listed; "/d/x" appears in "/d" but not in "/".
    const auto inHere = [&](const std::string& file) {
        return Under(file, prefix) && file.find('/', prefix.size()) == std::string::npos;
    };
    for (const auto& [file, node] : m_files) {
        if (!inHere(file)) continue;
        const auto pending = FindPending(file);
        // A banked file that is being rewritten shows its new size once materialized.
        FillStat(&st, false, pending && pending->materialized ? pending->size : node.size);
        filler(buf, file.c_str() + prefix.size(), &st, 0, FUSE_FILL_DIR_PLUS);
    }
    for (const auto& [file, pending] : m_pending) {
        // Files that are only being written appear after the banked ones; a removed or replaced
        // copy is hidden.
        if (!inHere(file) || m_files.count(file) || pending->orphan) continue;
        FillStat(&st, false, pending->size);
        filler(buf, file.c_str() + prefix.size(), &st, 0, FUSE_FILL_DIR_PLUS);
    }
    return 0;
}

int BankMount::Impl::StatFs(struct statvfs* st) {
    *st = {};
    constexpr std::uint64_t kBlock = 4096;
    // If the bank cannot be stat'ed, only the header size counts as used.
    std::uint64_t used = kBankHeaderSize;
    struct stat bank {};
    if (!m_opt.bankPath.empty() && ::stat(m_opt.bankPath.c_str(), &bank) == 0)
        used = static_cast<std::uint64_t>(bank.st_size);
    const std::uint64_t capacity = kMaxBankLength;
    st->f_bsize = kBlock;
    st->f_frsize = kBlock;
    st->f_blocks = capacity / kBlock;
    // Free space is rounded down to whole 4096-byte blocks. For example, 10000 bytes left give 2
    // blocks, and a bank at or past its capacity gives 0.
    st->f_bfree = st->f_bavail = used < capacity ? (capacity - used) / kBlock : 0;
    st->f_files = kMaxBankedFiles;
    // The free "inode" count is the number of record slots left.
    st->f_ffree = st->f_favail = m_bankFiles < kMaxBankedFiles ? kMaxBankedFiles - m_bankFiles : 0;
    // The rule every name follows (a folder's field is the shorter): a program that keeps to
    // it is never refused a name for its length.
    st->f_namemax = std::min(m_longestFile, m_longestFolder);
    if (m_opt.readOnly) st->f_flag |= ST_RDONLY;
    return 0;
}

// ---- reading and writing ----

void BankMount::Impl::CheckName(const std::string& name, bool folder) {
    // Length is checked before form. Names shaped like an unfinished write are let through for
    // files only, since they reach the bank only after being renamed.
    if (NameTooLong(name, folder)) throw Refusal(ENAMETOOLONG);
    if (!IsShowableName(name) && (folder || !LooksUnfinished(name))) throw Refusal(EINVAL);
}

bool BankMount::Impl::NameTooLong(const std::string& name, bool folder) {
    // The length is measured after conversion to the single-byte text, so a character such as "é",
    // two bytes in UTF-8, counts as one.
    return Utf8ToWindows1252(name).size() > (folder ? m_longestFolder : m_longestFile);
}

void BankMount::Impl::CheckFits(std::uint64_t size) {
    struct stat bank {};
    std::uint64_t length = 0;
    // If the bank cannot be stat'ed, its length counts as 0 and FileFitsBank decides on the size
    // alone.
    if (!m_opt.bankPath.empty() && ::stat(m_opt.bankPath.c_str(), &bank) == 0)
        length = static_cast<std::uint64_t>(bank.st_size);
    if (!FileFitsBank(length, size)) throw Refusal(EFBIG);
}

// Once materialized, a copy is never copied again. With `empty` set, or when the bank has no
// record at the path, the copy starts empty and reading from the bank is skipped.
void BankMount::Impl::Materialize(Pending& p, bool empty) {
    if (p.materialized) return;
    const Node* node = empty ? nullptr : FindNode(p.path);
    if (!node) {
        p.temp = m_work->NewFile(p.fd);
        p.size = 0;
        p.materialized = true;
        return;
    }
    // The file as it stands in the bank, to be changed in place.
    const std::string temp = m_work->NewName();
    // The extraction refuses to overwrite, so a freshly reserved name is used.
    ExtractOutcome outcome = ExtractOutcome::NoRecord;
    Exec([&](BankEngine& engine, Bank& bank) {
        outcome = engine.GetFile(bank, node->ref, [&](const BankedFileHeader&) {
            return ExtractTarget(temp, /*replaceExisting=*/false);
        });
    });
    // On any outcome other than Written, the partial copy is wiped. A Stale outcome also relists,
    // so the maps match the bank again before the refusal.
    if (outcome != ExtractOutcome::Written) {
        m_work->Wipe(temp);
        if (outcome == ExtractOutcome::Stale) Relist();
        throw Refusal(EIO);
    }
    // O_NOFOLLOW stops the open from following a symbolic link placed at the temporary's name.
    p.fd = ::open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (p.fd < 0) {
        const int err = errno;
        m_work->Wipe(temp);
        throw BankIoError::FromErrno(err, "Preparing a file written through the mount", temp);
    }
    p.temp = temp;
    p.size = node->size;
    p.materialized = true;
}

int BankMount::Impl::StorePending(Pending& p) {
    // A failed store is final: each later flush, sync and close returns the same error.
    if (p.failed) return -p.failed;
    // Nothing changed, a copy no longer wanted, or a copy never materialized leave the bank as it
    // is, and the flags are cleared.
    if ((!p.dirty && !p.unstored) || p.orphan || !p.materialized) {
        p.dirty = p.unstored = false;
        return 0;
    }
    // The flags are kept here, so a later rename to a finished name stores the file.
    if (IsUnfinished(p.path)) return 0;  // stored once it has its own name
    try {
        return Store(p);
    } catch (const Refusal& r) {
        if (r.code == EBUSY) throw;  // the executor could not take it now; stored later
        return StoreFailed(p, r.code);
    } catch (const BankIoError& e) {
        Report(p.path + ": could not be stored in the bank: " + e.OneLine());
        return StoreFailed(p, ErrnoOf(e));
    } catch (const std::exception& e) {
        Report(p.path + ": could not be stored in the bank: " + e.what());
        return StoreFailed(p, EIO);
    }
}

// What was written is not in the bank and never will be: the folder goes back to showing
// what the bank holds, whoever wrote it hears the error at each close and sync, and the
// unmount names it.
int BankMount::Impl::StoreFailed(Pending& p, int error) {
    // Setting orphan stops every later store, and failed makes later calls return this error.
    p.failed = error;
    p.orphan = true;
    {
        const std::lock_guard guard(m_writersLock);
        if (std::find(m_notStored.begin(), m_notStored.end(), p.path) == m_notStored.end())
            m_notStored.push_back(p.path);
    }
    // The map entry is erased only if it is this very copy, since the path may by now name
    // another.
    if (const auto it = m_pending.find(p.path); it != m_pending.end() && it->second.get() == &p)
        m_pending.erase(it);
    try {
        // If the relist fails, m_elsewhere makes Serve relist before the next request.
        Relist();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the next request lists it again
        m_elsewhere = true;
    }
    return -error;
}

int BankMount::Impl::Store(Pending& p) {
    const PathParts parts = Split(p.path);
    // A banked file gets its data replaced in place, keeping its record; a new name gets a new
    // record in the folder FolderFor gives.
    if (Node* node = FindNode(p.path)) {
        ChangeResult r = ChangeResult::NoRecord;
        FileRef replaced;
        Exec([&](BankEngine& engine, Bank& bank) {
            r = engine.ReplaceFileData(bank, node->ref, p.temp, &replaced);
        });
        // Any result other than Done means the record no longer matches, and the copy is given up
        // as failed.
        if (r != ChangeResult::Done) {
            Report(p.path + ": could not be stored in the bank: it was changed meanwhile");
            return StoreFailed(p, EIO);
        }
        node->ref = replaced;
        node->size = p.size;
    } else {
        // FolderFor may refuse with ENOENT if the folder went away since the open; StorePending
        // then records that as a failed store.
        const std::string folder = FolderFor(parts);
        FileRef added;
        Exec([&](BankEngine& engine, Bank& bank) {
            added = engine.AddFileAs(bank, p.temp, parts.name, folder, m_opt.icons);
        });
        // m_bankFiles grows with the new record, which Create counts against kMaxBankedFiles.
        m_files[p.path] = Node{folder, added, p.size};
        ++m_bankFiles;
    }
    p.dirty = p.unstored = false;
    Changed();
    return 0;
}

// Drop closes and wipes the copy but leaves opens alone; a handle still holding the shared_ptr
// then sees an unmaterialized copy. A failure to wipe is only reported.
void BankMount::Impl::Drop(const std::shared_ptr<Pending>& p) {
    if (p->fd >= 0) ::close(p->fd);
    p->fd = -1;
    if (!p->temp.empty()) {
        try {
            m_work->Wipe(p->temp);
        } catch (const BankIoError& e) {
            Report(e.OneLine());
        }
        p->temp.clear();
    }
    p->materialized = false;
    if (const auto it = m_pending.find(p->path); it != m_pending.end() && it->second == p)
        m_pending.erase(it);
}

// Any pending already keyed at `to` is dropped from the map. Callers orphan and erase such a copy
// first where one may exist.
void BankMount::Impl::Rekey(const std::shared_ptr<Pending>& p, const std::string& to) {
    if (const auto it = m_pending.find(p->path); it != m_pending.end() && it->second == p)
        m_pending.erase(it);
    p->path = to;
    m_pending[to] = p;
}

int BankMount::Impl::Open(const char* path, fuse_file_info* fi) {
    const std::string p = path;
    if (IsFolder(p)) return -EISDIR;
    auto pending = FindPending(p);
    // Opening a missing name is refused; O_CREAT opens arrive through Create instead.
    if (!pending && !FindNode(p)) return -ENOENT;
    // Any access mode other than read-only counts as writing.
    const bool write = (fi->flags & O_ACCMODE) != O_RDONLY;
    if ((write || (fi->flags & O_TRUNC)) && m_opt.readOnly) return -EROFS;
    // A write-open only registers a copy; it is materialized at the first write. An open and close
    // without writing therefore stores nothing, since dirty stays false.
    if (write && !pending) {
        pending = std::make_shared<Pending>();
        pending->path = p;
        m_pending[p] = pending;
    }
    // O_TRUNC is acted on only with write access. A read-only open with O_TRUNC opens the file
    // untouched, unless the mount is read-only, in which case it was refused above.
    if (pending && (fi->flags & O_TRUNC) && write) {
        if (pending->materialized) {
            if (::ftruncate(pending->fd, 0) != 0) return -errno;
            pending->size = 0;
        } else {
            Materialize(*pending, true);
        }
        // A shell's `>` closes a copy of the descriptor before it writes: storing the empty
        // file at that close would only leave a record to be replaced at once.
        pending->unstored = true;
    }
    // A read-only handle still counts toward opens when a copy exists, so that copy outlives the
    // reader.
    if (pending) ++pending->opens;
    const std::uint64_t id = m_nextHandle++;
    m_handles[id] = Handle{pending, write, p};
    fi->fh = id;
    return 0;
}

int BankMount::Impl::Create(const char* path, fuse_file_info* fi) {
    if (int r = RefuseIfReadOnly()) return r;
    const std::string p = path;
    // FolderFor runs only for its refusals: a nested path gives EPERM and an unknown folder gives
    // ENOENT.
    const PathParts parts = Split(p);
    (void)FolderFor(parts);
    if (IsFolder(p) || FindNode(p) || FindPending(p)) return -EEXIST;
    CheckName(parts.name, false);
    // Copies waiting for their first store take record slots too. With 3 banked records and 2
    // copies waiting, 5 slots count as used.
    std::size_t waiting = 0;
    for (const auto& [file, pending] : m_pending)
        if (!m_files.count(file)) ++waiting;
    if (m_bankFiles + waiting >= kMaxBankedFiles) return -ENOSPC;
    auto pending = std::make_shared<Pending>();
    pending->path = p;
    // The new file starts as an empty copy, counted as open once for the handle returned.
    Materialize(*pending, true);
    // Stored when it is closed even if nothing is written into it.
    pending->unstored = true;
    pending->opens = 1;
    m_pending[p] = pending;
    const std::uint64_t id = m_nextHandle++;
    m_handles[id] = Handle{pending, true, p};
    fi->fh = id;
    return 0;
}

int BankMount::Impl::Read(const char* path, char* buf, std::size_t size, off_t offset,
                          fuse_file_info* fi) {
    if (offset < 0) return -EINVAL;
    Handle& h = HandleOf(fi);
    const std::string p = path ? path : h.path;
    // A handle without a copy of its own uses another writer's copy at the same path, so a reader
    // sees writes not yet stored.
    const auto pending = h.pending ? h.pending : FindPending(p);
    if (pending && pending->materialized) {
        std::size_t done = 0;
        // pread is repeated until the buffer is full or the end of the copy is reached. A short
        // count is returned only at the end of the file.
        while (done < size) {
            const ssize_t n =
                ::pread(pending->fd, buf + done, size - done, offset + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<int>(done);
    }
    // Without a copy, the request is served from the bank through the cache.
    const Node* node = FindNode(p);
    if (!node) return -ENOENT;
    ReadAtResult r;
    Exec([&](BankEngine& engine, Bank& bank) {
        r = engine.ReadFileAt(bank, m_cache, node->ref, static_cast<std::uint64_t>(offset),
                              std::span(reinterpret_cast<std::uint8_t*>(buf), size));
    });
    // A CRC mismatch is reported and refused with EIO without relisting. A stale or missing record
    // relists first, so the next lookup sees the bank as it is.
    switch (r.status) {
        case ReadStatus::Done:
            return static_cast<int>(r.count);
        case ReadStatus::CrcMismatch:
            Report(p + ": failed its CRC check; the bank may have been tampered with or damaged");
            return -EIO;
        case ReadStatus::Stale:
        case ReadStatus::NoRecord:
            break;
    }
    Relist();
    return -EIO;
}

int BankMount::Impl::Write(const char* path, const char* buf, std::size_t size, off_t offset,
                           fuse_file_info* fi) {
    (void)path;
    if (offset < 0) return -EINVAL;
    Handle& h = HandleOf(fi);
    // A read-only handle, or a handle with no copy, is refused with EBADF.
    if (!h.write || !h.pending) return -EBADF;
    Pending& p = *h.pending;
    // The copy starts from the bank's contents, so a partial write changes the file in place.
    Materialize(p, false);
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
    // The bank's room is checked only when the file grows.
    if (end > p.size) CheckFits(end);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(p.fd, buf + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        done += static_cast<std::size_t>(n);
    }
    // A write past the end extends the size. For example, a 10-byte file written with 4 bytes at
    // offset 20 becomes 24 bytes.
    p.size = std::max(p.size, end);
    p.dirty = true;
    return static_cast<int>(size);
}

int BankMount::Impl::Truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (int r = RefuseIfReadOnly()) return r;
    if (size < 0) return -EINVAL;
    // With neither a path nor a handle, there is nothing to truncate.
    if (!path && !fi) return -ESTALE;
    const std::string p = path ? path : HandleOf(fi).path;
    if (IsFolder(p)) return -EISDIR;
    std::shared_ptr<Pending> pending;
    if (fi) {
        Handle& h = HandleOf(fi);
        if (!h.write || !h.pending) return -EBADF;
        pending = h.pending;
    } else {
        pending = FindPending(p);
    }
    // A path-only truncate of a banked file that nobody writes makes a temporary copy of its own;
    // if anything below fails, the copy is dropped again.
    const bool own = !pending;
    if (own) {
        if (!FindNode(p)) return -ENOENT;
        pending = std::make_shared<Pending>();
        pending->path = p;
        m_pending[p] = pending;
    }
    try {
        CheckFits(static_cast<std::uint64_t>(size));
        // Truncating to 0 starts from an empty copy instead of extracting the file first.
        Materialize(*pending, size == 0);
        if (::ftruncate(pending->fd, size) != 0) throw Refusal(errno);
        pending->size = static_cast<std::uint64_t>(size);
        pending->dirty = true;
    } catch (...) {
        if (own) Drop(pending);
        throw;
    }
    // A truncate of a file nobody has open takes effect in the bank at once.
    if (pending->opens > 0) return 0;
    const int r = StorePending(*pending);
    Drop(pending);
    return r;
}

// A descriptor's close arrives here first. Only written data is stored; a copy that is merely new
// or emptied waits for Release, so a shell's `>` does not store an empty file first.
int BankMount::Impl::Flush(fuse_file_info* fi) {
    Handle& h = HandleOf(fi);
    if (!h.write || !h.pending) return 0;
    if (h.pending->failed) return -h.pending->failed;
    if (!h.pending->dirty) return 0;
    return StorePending(*h.pending);
}

// Unlike Flush, Sync also stores a copy that was only made or emptied.
int BankMount::Impl::Sync(fuse_file_info* fi) {
    Handle& h = HandleOf(fi);
    if (!h.write || !h.pending) return 0;
    return StorePending(*h.pending);
}

int BankMount::Impl::Release(fuse_file_info* fi) {
    const auto it = m_handles.find(fi->fh);
    if (it == m_handles.end()) return 0;
    // The Handle is copied before it is erased, and the copy's shared_ptr keeps the Pending alive
    // for the rest of the call.
    const Handle h = it->second;
    m_handles.erase(it);
    if (!h.pending) return 0;
    int r = 0;
    if (h.write) r = StorePending(*h.pending);
    // A copy under an unfinished name stays in the map with its temporary after the last close,
    // waiting to be renamed to its own name.
    const bool waits = IsUnfinished(h.pending->path) && !h.pending->orphan;
    if (--h.pending->opens <= 0 && !waits) Drop(h.pending);
    return r;
}

// ---- names ----

void BankMount::Impl::DeleteBanked(const std::string& path) {
    // A path with no banked record is left as it is.
    const Node* node = FindNode(path);
    if (!node) return;
    ChangeResult r = ChangeResult::NoRecord;
    // The reference is copied before the node leaves the map, since the pointer dies with it.
    const FileRef ref = node->ref;
    Exec([&](BankEngine& engine, Bank& bank) { r = engine.DelFile(bank, ref); });
    // A failed delete relists, because the mount's view no longer matches the bank.
    if (r != ChangeResult::Done) {
        Relist();
        throw Refusal(EIO);
    }
    m_files.erase(path);
    ShiftAfter(ref.index);
    --m_bankFiles;
    Changed();
}

// What the descriptors open on `path` read and write from now on, whatever becomes of the
// name: a private copy they share, taken from the bank where none is being written yet.
std::shared_ptr<Pending> BankMount::Impl::KeepForHandles(const std::string& path) {
    // Returns null only if there is neither a copy nor a handle on the path.
    std::shared_ptr<Pending> kept = FindPending(path);
    for (auto& [id, h] : m_handles) {
        if (h.path != path) continue;
        if (!kept) {
            kept = std::make_shared<Pending>();
            kept->path = path;
            m_pending[path] = kept;
        }
        if (!kept->materialized) Materialize(*kept, false);
        // Handles that had no copy, such as plain readers, are attached to the new one, so they
        // keep reading the old contents after the record is deleted.
        if (!h.pending) {
            h.pending = kept;
            ++kept->opens;
        }
    }
    return kept;
}

void BankMount::Impl::MoveHandles(const std::string& from, const std::string& to) {
    const std::string prefix = from + "/";
    for (auto& [id, h] : m_handles) {
        // The file itself and everything under it move. With from "/d" and to "/e", "/d/x" becomes
        // "/e/x", while "/dd/x" does not change.
        if (h.path == from)
            h.path = to;
        else if (Under(h.path, prefix))
            h.path = to + h.path.substr(from.size());
    }
}

// A file still open is removed, or replaced, by moving it to a hidden name first: it leaves
// the bank and the folder now, and its descriptors keep what they opened until the last one
// closes (then libfuse removes the hidden name).
int BankMount::Impl::Hide(const std::string& from, const std::string& to) {
    if (IsFolder(from)) return -EINVAL;
    if (!FindNode(from) && !FindPending(from)) return -ENOENT;
    // The copy must be taken before DeleteBanked, since afterwards the record no longer exists to
    // read from.
    const auto kept = KeepForHandles(from);
    DeleteBanked(from);
    // The kept copy is marked as no longer wanted, so it is never stored, and follows the hidden
    // name.
    if (kept) {
        kept->orphan = true;
        Rekey(kept, to);
    }
    MoveHandles(from, to);
    return 0;
}

int BankMount::Impl::Unlink(const char* path) {
    if (int r = RefuseIfReadOnly()) return r;
    const std::string p = path;
    if (IsFolder(p)) return -EISDIR;
    const auto pending = FindPending(p);
    const Node* node = FindNode(p);
    if (!pending && !node) return -ENOENT;
    if (node) DeleteBanked(p);
    // The name leaves the map at once, so a new file may take it. Open handles keep the copy until
    // the last Release.
    if (pending) {
        // Whoever still writes it writes into a file that is gone, as on any file system.
        pending->orphan = true;
        m_pending.erase(p);
        if (pending->opens <= 0) Drop(pending);
    }
    return 0;
}

int BankMount::Impl::MakeDir(const char* path) {
    if (int r = RefuseIfReadOnly()) return r;
    const std::string p = path;
    const PathParts parts = Split(p);
    // Only one level of folders exists: a deeper path is refused with EPERM under a shown folder,
    // and with ENOENT otherwise.
    if (!parts.dir.empty()) return m_folders.count(parts.dir) ? -EPERM : -ENOENT;
    if (IsFolder(p) || FindNode(p) || FindPending(p)) return -EEXIST;
    CheckName(parts.name, true);
    FolderResult r = FolderResult::Done;
    Exec([&](BankEngine& engine, Bank& bank) { r = engine.AddFolder(bank, parts.name); });
    if (r != FolderResult::Done) return -ErrnoOf(r);
    // A folder made here is shown under the same name it is stored under.
    m_folders[parts.name] = parts.name;
    Changed();
    return 0;
}

int BankMount::Impl::RemoveDir(const char* path) {
    if (int r = RefuseIfReadOnly()) return r;
    const std::string p = path;
    // A file's path is refused with ENOTDIR, and an unknown name with ENOENT.
    if (!IsFolder(p)) return FindNode(p) || FindPending(p) ? -ENOTDIR : -ENOENT;
    const std::string prefix = p + "/";
    // A folder is not empty if any banked file or any copy being written lies under it.
    for (const auto& [file, node] : m_files)
        if (Under(file, prefix)) return -ENOTEMPTY;
    for (const auto& [file, pending] : m_pending)
        if (Under(file, prefix)) return -ENOTEMPTY;
    const std::string stored = m_folders.at(Split(p).name);
    FolderResult r = FolderResult::Done;
    Exec([&](BankEngine& engine, Bank& bank) { r = engine.RemoveFolder(bank, stored, false); });
    // HasFiles means the bank holds files the mount did not show; relisting brings them into view.
    // Other results are not checked.
    if (r == FolderResult::HasFiles) {
        Relist();
        return -ENOTEMPTY;
    }
    m_folders.erase(Split(p).name);
    Changed();
    return 0;
}

int BankMount::Impl::Rename(const char* fromPath, const char* toPath, unsigned flags) {
    if (int r = RefuseIfReadOnly()) return r;
    // Exchanging two names is not supported.
    if (flags & RENAME_EXCHANGE) return -EINVAL;
    const std::string from = fromPath;
    const std::string to = toPath;
    if (from == to) return 0;
    // libfuse renames a file to a hidden name when it is removed or replaced while still open;
    // Hide takes it out of the bank now.
    if (IsHiddenName(Split(to).name)) return Hide(from, to);
    if (IsFolder(from)) return RenameFolder(from, to, flags);
    return RenameFile(from, to, flags);
}

int BankMount::Impl::RenameFolder(const std::string& from, const std::string& to, unsigned flags) {
    const PathParts parts = Split(to);
    // Folders cannot move into folders.
    if (!parts.dir.empty()) return -EPERM;  // one level of folders
    if (FindNode(to) || FindPending(to)) return -ENOTDIR;
    CheckName(parts.name, true);
    const std::string prefix = from + "/";
    // An existing folder at the target is replaced only if it is empty, since RemoveDir refuses
    // otherwise, and only without RENAME_NOREPLACE.
    if (IsFolder(to)) {
        if (flags & RENAME_NOREPLACE) return -EEXIST;
        if (int r = RemoveDir(to.c_str())) return r;
    }
    const std::string stored = m_folders.at(Split(from).name);
    FolderResult r = FolderResult::Done;
    Exec([&](BankEngine& engine, Bank& bank) {
        // A folder known only from its files' records gets a table slot first, so that
        // RenameFolder can find it.
        const auto& slots = bank.header.Folders;
        // A folder only its files name is entered in the table, so that it can be renamed.
        if (std::find(slots.begin(), slots.end(), stored) == slots.end())
            (void)engine.AddFolder(bank, stored);
        r = engine.RenameFolder(bank, stored, parts.name);
    });
    if (r != FolderResult::Done) return -ErrnoOf(r);
    // Copies under the folder are collected first, then rekeyed, since Rekey changes the map being
    // walked.
    std::vector<std::shared_ptr<Pending>> moving;
    for (const auto& [file, pending] : m_pending)
        if (Under(file, prefix)) moving.push_back(pending);
    for (const auto& pending : moving)
        Rekey(pending, to + "/" + pending->path.substr(prefix.size()));
    MoveHandles(from, to);
    // Every record in the folder was rewritten.
    Relist();
    Changed();
    return 0;
}

// There are three cases. A file that is only being written just changes its key. A target with a
// banked record gets the source's data, after which the source record is deleted. Otherwise the
// source's record is renamed in place.
int BankMount::Impl::RenameFile(const std::string& from, const std::string& to, unsigned flags) {
    const auto fromPending = FindPending(from);
    const Node* fromNode = FindNode(from);
    if (!fromPending && !fromNode) return -ENOENT;
    const PathParts parts = Split(to);
    // FolderFor refuses a missing target folder with ENOENT and a nested path with EPERM before
    // anything changes.
    const std::string folder = FolderFor(parts);
    if (IsFolder(to)) return -EISDIR;
    const auto toPending = FindPending(to);
    Node* toNode = FindNode(to);
    if ((toNode || toPending) && (flags & RENAME_NOREPLACE)) return -EEXIST;
    CheckName(parts.name, false);

    if (!fromNode) {
        // Still only being written: it is stored under its new name when it is closed,
        // replacing a banked file of that name.
        if (toPending) {
            // The copy at the target is no longer wanted and leaves the map, so it is never stored
            // over the renamed file.
            toPending->orphan = true;
            m_pending.erase(to);
        }
        // A copy under an unfinished name that is renamed to a finished one with no opens left is
        // stored at once.
        Rekey(fromPending, to);
        MoveHandles(from, to);
        // A finished file that nobody holds open any more enters the bank now.
        if (fromPending->opens <= 0 && !IsUnfinished(to)) {
            const int r = StorePending(*fromPending);
            Drop(fromPending);
            return r;
        }
        return 0;
    }
    // The bank must hold what was written before the name moves.
    if (fromPending && (fromPending->dirty || fromPending->unstored))
        if (int r = StorePending(*fromPending)) return r;
    // A copy of the node is taken, since m_files.erase below ends the pointer's life.
    const Node source = *FindNode(from);
    if (toNode) {
        // Saving over a file keeps that file's record (comment, icon, place) and gives it the
        // new contents; then the old name goes. A crash between leaves both, nothing lost.
        const std::string temp = m_work->NewName();
        ExtractOutcome out = ExtractOutcome::NoRecord;
        ChangeResult replaced = ChangeResult::NoRecord;
        FileRef newRef;
        // The temporary is wiped whether the engine call throws or returns.
        try {
            Exec([&](BankEngine& engine, Bank& bank) {
                out = engine.GetFile(bank, source.ref, [&](const BankedFileHeader&) {
                    return ExtractTarget(temp, false);
                });
                if (out == ExtractOutcome::Written)
                    replaced = engine.ReplaceFileData(bank, toNode->ref, temp, &newRef);
            });
        } catch (...) {
            m_work->Wipe(temp);
            throw;
        }
        m_work->Wipe(temp);
        // A failure to extract or to replace relists and refuses with EIO; the source's record
        // still exists.
        if (out != ExtractOutcome::Written || replaced != ChangeResult::Done) {
            Relist();
            return -EIO;
        }
        toNode->ref = newRef;
        toNode->size = source.size;
        // Only after the target holds the new data is the source record deleted.
        ChangeResult deleted = ChangeResult::NoRecord;
        Exec([&](BankEngine& engine, Bank& bank) { deleted = engine.DelFile(bank, source.ref); });
        if (deleted != ChangeResult::Done) {
            Relist();
            return -EIO;
        }
        m_files.erase(from);
        ShiftAfter(source.ref.index);
        --m_bankFiles;
    } else {
        std::optional<FileRef> renamed;
        Exec([&](BankEngine& engine, Bank& bank) {
            // The record is renamed only if the index still holds the same reference.
            const auto entry = engine.FindFile(bank, source.ref.index);
            if (!entry || entry->ref != source.ref) return;
            BankedFileHeader record = entry->record;
            record.FileName = parts.name;
            record.Folder = folder;
            if (engine.SetFileInfo(bank, record, source.ref) != ChangeResult::Done) return;
            // The reference is read again, since renaming the record may change it.
            if (const auto now = engine.FindFile(bank, source.ref.index)) renamed = now->ref;
        });
        if (!renamed) {
            Relist();
            return -EIO;
        }
        m_files.erase(from);
        m_files[to] = Node{folder, *renamed, source.size};
    }
    // A copy still waiting at the target is no longer wanted, so it is never stored over the
    // renamed file.
    if (toPending) {
        toPending->orphan = true;
        m_pending.erase(to);
    }
    // The source's copy and its handles follow the file to its new name.
    if (fromPending) Rekey(fromPending, to);
    MoveHandles(from, to);
    Changed();
    return 0;
}

// ---- BankMount ----

BankMount::BankMount(MountExecutor& executor, MountOptions options)
    : m(std::make_unique<Impl>(executor, std::move(options))) {}

// Stop wakes a Serve that may still be running on another thread. Finish does nothing if Serve
// already finished, and its exceptions are swallowed.
BankMount::~BankMount() {
    m->Stop();
    try {
        m->Finish();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to report to any more
    }
}

void BankMount::Mount() {
    m->Mount();
}

void BankMount::Serve() {
    m->Serve();
}

void BankMount::Stop() noexcept {
    m->Stop();
}

// Only sets a flag; the relist happens when the next request arrives.
void BankMount::BankChangedElsewhere() noexcept {
    m->m_elsewhere = true;
}

// A copy of the paths open for writing, taken as they stood after the most recent request.
std::vector<std::string> BankMount::OpenForWriting() const {
    return m->Writers();
}

std::vector<std::string> BankMount::NotStored() const {
    return m->NotStored();
}

const std::string& BankMount::MountPoint() const noexcept {
    return m->m_point;
}

}  // namespace cofferlane::mount
