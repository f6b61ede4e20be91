/*
 * Keeps plaintext copies of banked files in private folders under the temporary folder, and later
 * wipes them. Each copy folder gets a random name, mode 0700 and an exclusive flock on a
 * descriptor of the folder itself. The descriptor stays in a process-wide map until the folder is
 * wiped, so another process's sweep cannot take a running program's copies. WipeFolderTree empties
 * a tree entry by entry and collects what it could not remove instead of stopping at the first
 * failure. WipeCopyFolder and SweepCopyFolders turn that leftover list into one BankIoError.
 */
#include "CopyFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "BankIoError.h"
#include "TempFolder.h"

namespace cofferlane {

namespace {

constexpr std::string_view kWipeStep = "Wiping decrypted copies";
// Programs make folders inside their documents' folder (lock files, autosaves), not towers.
constexpr int kMaxDepth = 64;

// The folders this process holds, with the descriptor that carries the lock. Copies are made
// on the bank worker and wiped on either thread.
struct Held {
    // Guards the map, because copies are made on one thread and may be wiped from another.
    std::mutex lock;
    // Folder path mapped to the descriptor whose flock holds it; closing that descriptor releases
    // the lock.
    std::map<std::string, int> folders;
};

Held& Holdings() {
    static Held held;
    return held;
}

// Opens the folder itself and locks it; -1 when another process holds it or it cannot be
// opened (a link in its place is never followed).
int Lock(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // Non-blocking, so a folder locked by another process is reported at once rather than waited
    // for.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes the descriptor, which drops the flock, and forgets the folder. A folder that is not held
// is ignored.
void LetGo(const std::string& folder) {
    Held& held = Holdings();
    const std::lock_guard guard(held.lock);
    if (const auto it = held.folders.find(folder); it != held.folders.end()) {
        ::close(it->second);
        held.folders.erase(it);
    }
}

std::string Reason(const std::exception& e) {
    // Uses the bare cause for a BankIoError, so a leftover entry does not repeat the operation and
    // path already in its own line.
    if (const auto* io = dynamic_cast<const BankIoError*>(&e)) return io->Cause();
    return e.what();
}

// Empties `folder` (not the folder itself) into `out`.
void WipeInside(const std::string& folder, BankEvents& events, FileSystem& fs, int depth,
                WipeOutcome& out) {
    std::vector<std::string> names;
    try {
        names = fs.List(folder, kWipeStep);
    } catch (const std::exception& e) {
        // An unreadable folder is recorded and skipped, and the wipe of its parent goes on.
        out.left.push_back({folder, "its entries cannot be read: " + Reason(e)});
        return;
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        try {
            switch (fs.Inspect(path).type) {
                case EntryType::Missing:
                    break;  // gone meanwhile
                case EntryType::File:
                    // WipeFile reports false when another hard link still reaches the bytes; that
                    // entry is listed as left.
                    if (WipeFile(path, events, fs))
                        ++out.files;
                    else
                        out.left.push_back({path, "another name (a hard link) reaches its bytes"});
                    break;
                case EntryType::Directory:
                    // Nesting is capped at 64 levels below the copy folder, so a very deep tree
                    // cannot exhaust the stack.
                    if (depth >= kMaxDepth) {
                        out.left.push_back({path, "folders nested too deep"});
                        break;
                    }
                    WipeInside(path, events, fs, depth + 1, out);
                    // Runs only after the inner wipe; if entries remain, the failure is caught
                    // below and recorded against this path.
                    fs.RemoveDirectory(path, kWipeStep);
                    break;
                case EntryType::Link:
                case EntryType::Other:
                    fs.Remove(path, kWipeStep);  // the link itself, never what it leads to
                    break;
            }
        } catch (const std::exception& e) {
            // A failure on one entry is recorded and the loop moves on to the next name.
            out.left.push_back({path, Reason(e)});
        }
    }
}

}  // namespace

bool IsCopyFolderName(std::string_view name) {
    return name.starts_with(kDragFolderPrefix) || name.starts_with(kOpenFolderPrefix);
}

std::string MakeCopyFolder(FileSystem& fs, std::string_view prefix, std::string_view operation) {
    const std::string root = TempFolder(fs).Path();
    std::random_device rd;
    // Up to 21 random names are tried (attempts 0 to 20) before giving up.
    for (int attempt = 0;; ++attempt) {
        const std::string folder = root + "/" + std::string(prefix) + std::to_string(rd());
        if (fs.MakeDirectory(folder, 0700, operation)) {
            // The lock is taken only after the folder exists, and the folder is registered under
            // the map's mutex.
            const int fd = Lock(folder);
            if (fd < 0)
                throw BankIoError(IoErrorKind::Unsafe, std::string(operation), folder,
                                  "The new folder could not be held");
            Held& held = Holdings();
            const std::lock_guard guard(held.lock);
            held.folders[folder] = fd;
            return folder;
        }
        if (attempt >= 20)
            throw BankIoError(IoErrorKind::Exists, std::string(operation), folder,
                              "No free folder name for the copies");
    }
}

WipeOutcome WipeFolderTree(const std::string& folder, BankEvents& events, FileSystem& fs) {
    WipeOutcome out;
    if (fs.Inspect(folder).type == EntryType::Directory) {
        WipeInside(folder, events, fs, 0, out);
        // The folder itself is removed only when nothing inside was left behind.
        if (out.left.empty()) {
            try {
                fs.RemoveDirectory(folder, kWipeStep);
            } catch (const std::exception& e) {
                out.left.push_back({folder, Reason(e)});
            }
        }
    }
    // Runs in every case, even when the path was not a directory, so the lock is always released.
    LetGo(folder);
    return out;
}

void WipeCopyFolder(const std::string& folder, BankEvents& events, FileSystem& fs) {
    const WipeOutcome out = WipeFolderTree(folder, events, fs);
    if (out.left.empty()) return;
    std::string what;
    for (const LeftEntry& e : out.left)
        what += (what.empty() ? "" : "; ") + e.path + " (" + e.why + ")";
    throw BankIoError(IoErrorKind::Other, std::string(kWipeStep), folder,
                      "Not everything could be wiped; left: " + what);
}

bool TakeCopyFolder(const std::string& folder) {
    // A folder this process already holds is refused, so its map entry and descriptor are not
    // replaced.
    if (HoldsCopyFolder(folder)) return false;
    const int fd = Lock(folder);
    if (fd < 0) return false;  // a running program's copies
    // Held while it is wiped; the wipe lets go of it.
    Held& held = Holdings();
    const std::lock_guard guard(held.lock);
    held.folders[folder] = fd;
    return true;
}

std::size_t SweepCopyFolders(FileSystem& fs, BankEvents& events, bool ours) {
    const TempFolder temp(fs);
    if (fs.Inspect(temp.Location()).type != EntryType::Directory) return 0;
    const std::string root = temp.Path();
    std::size_t wiped = 0;
    std::vector<LeftEntry> left;
    for (const std::string& name : fs.List(root, kWipeStep)) {
        if (!IsCopyFolderName(name)) continue;
        const std::string folder = root + "/" + name;
        if (fs.Inspect(folder).type != EntryType::Directory) continue;
        // With ours set, folders this process holds are wiped too. Any other folder is wiped only
        // if its lock can be taken now.
        if (!(ours && HoldsCopyFolder(folder)) && !TakeCopyFolder(folder)) continue;
        WipeOutcome out = WipeFolderTree(folder, events, fs);
        if (out.left.empty())
            ++wiped;
        else
            left.insert(left.end(), out.left.begin(), out.left.end());
    }
    if (!left.empty()) {
        std::string what;
        for (const LeftEntry& e : left)
            what += (what.empty() ? "" : "; ") + e.path + " (" + e.why + ")";
        throw BankIoError(IoErrorKind::Other, std::string(kWipeStep), root,
                          "Not everything could be wiped; left: " + what);
    }
    // Counts only the folders removed completely.
    return wiped;
}

bool HoldsCopyFolder(const std::string& folder) {
    Held& held = Holdings();
    const std::lock_guard guard(held.lock);
    return held.folders.count(folder) != 0;
}

}  // namespace cofferlane
