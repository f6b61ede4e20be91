#include "CopyFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "bank/BankIoError.h"
#include "bank/TempFolder.h"

namespace cofferlane {

namespace {

constexpr std::string_view kWipeStep = "Wiping decrypted copies";

// The folders this process holds, with the descriptor that carries the lock. Copies are made
// on the bank worker and wiped on either thread.
struct Held {
    std::mutex lock;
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
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void LetGo(const std::string& folder) {
    Held& held = Holdings();
    const std::lock_guard guard(held.lock);
    if (const auto it = held.folders.find(folder); it != held.folders.end()) {
        ::close(it->second);
        held.folders.erase(it);
    }
}

bool IsCopyFolderName(const std::string& name) {
    return name.rfind(kDragFolderPrefix, 0) == 0 || name.rfind(kOpenFolderPrefix, 0) == 0;
}

}  // namespace

std::string MakeCopyFolder(FileSystem& fs, std::string_view prefix, std::string_view operation) {
    const std::string root = TempFolder(fs).Path();
    std::random_device rd;
    for (int attempt = 0;; ++attempt) {
        const std::string folder = root + "/" + std::string(prefix) + std::to_string(rd());
        if (fs.MakeDirectory(folder, 0700, operation)) {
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

void WipeCopyFolder(const std::string& folder, BankEvents& events, FileSystem& fs) {
    if (fs.Inspect(folder).type == EntryType::Directory) {
        for (const std::string& name : fs.List(folder, kWipeStep)) {
            const std::string path = folder + "/" + name;
            if (fs.Inspect(path).type == EntryType::File)
                WipeFile(path, events, fs);
            else
                fs.Remove(path, kWipeStep);  // a link, never its target
        }
        (void)::rmdir(folder.c_str());
    }
    LetGo(folder);
}

std::size_t SweepCopyFolders(FileSystem& fs, BankEvents& events, bool ours) {
    const TempFolder temp(fs);
    if (fs.Inspect(temp.Location()).type != EntryType::Directory) return 0;
    const std::string root = temp.Path();
    std::size_t wiped = 0;
    for (const std::string& name : fs.List(root, kWipeStep)) {
        if (!IsCopyFolderName(name)) continue;
        const std::string folder = root + "/" + name;
        if (fs.Inspect(folder).type != EntryType::Directory) continue;
        if (HoldsCopyFolder(folder)) {
            if (!ours) continue;
        } else {
            const int fd = Lock(folder);
            if (fd < 0) continue;  // a running program's copies
            // Held while it is wiped; the wipe lets go of it.
            Held& held = Holdings();
            const std::lock_guard guard(held.lock);
            held.folders[folder] = fd;
        }
        WipeCopyFolder(folder, events, fs);
        ++wiped;
    }
    return wiped;
}

bool HoldsCopyFolder(const std::string& folder) {
    Held& held = Holdings();
    const std::lock_guard guard(held.lock);
    return held.folders.count(folder) != 0;
}

}  // namespace cofferlane
