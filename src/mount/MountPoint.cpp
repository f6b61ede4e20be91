/*
 * Decides whether a folder may take a new mount, clearing a dead mount of this program left on it.
 * PrepareMountPoint makes the path absolute without resolving its last part. It treats ENOTCONN
 * from stat as a mount whose serving process is gone, and clears it with DetachMount only when
 * IsOurMount finds it in /proc/self/mountinfo with this program's type. It then requires a folder
 * that is not already our mount and is empty.
 */
#include "MountPoint.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace cofferlane::mount {
namespace {

// Mount table paths write blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded, e.g. \040 becomes a space
        // (octal 40 is 32); any other backslash is kept.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The absolute form of a path whose last component may be a dead mount (realpath of it
// would fail): the parent is resolved, the name kept.
std::string Absolute(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char buf[PATH_MAX];
    if (!::realpath(parent.c_str(), buf)) throw MountError(folder + ": " + std::strerror(errno));
    const std::string base = buf;
    if (name.empty() || name == ".") return base;
    // ".." drops the resolved parent's last component, giving "/" at the top.
    if (name == "..") {
        const auto up = base.find_last_of('/');
        return up == 0 || up == std::string::npos ? "/" : base.substr(0, up);
    }
    return base == "/" ? "/" + name : base + "/" + name;
}

bool Empty(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as not empty, so PrepareMountPoint refuses it.
    if (!d) return false;
    bool empty = true;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

}  // namespace

bool IsOurMount(const std::string& absoluteFolder) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        // The fifth field is the escaped mount point; the type is the first word after " - ",
        // since the optional fields before it vary in number.
        if (Unescape(point) != absoluteFolder) continue;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type;
        tail >> type;
        if (type == std::string("fuse.") + kMountSubtype) return true;
    }
    return false;
}

bool DetachMount(const std::string& absoluteFolder) {
    // As root the kernel call detaches directly, lazily because of MNT_DETACH.
    if (::geteuid() == 0) return ::umount2(absoluteFolder.c_str(), MNT_DETACH) == 0;
    // An ordinary user unmounts through the set-user-id helper that also mounted it.
    std::vector<std::string> args = {"fusermount3", "-u", "-z", "-q", absoluteFolder};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "fusermount3", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // waitpid is retried when a signal interrupts it; only exit status 0 counts as detached.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string PrepareMountPoint(const std::string& folder) {
    const std::string path = Absolute(folder);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        // ENOTCONN is the only error repaired here; any other, ENOENT included, ends the check.
        if (err != ENOTCONN)
            throw MountError(
                folder + ": " + std::strerror(err) +
                (err == ENOENT ? " (the mount point must be an existing, empty folder)" : ""));
        // The process that served this mount is gone.
        if (!IsOurMount(path))
            throw MountError(folder + ": " + std::strerror(err) +
                             " (a mount of another program; unmount it with fusermount3 -u)");
        if (!DetachMount(path))
            throw MountError(folder +
                             ": a mount left by a stopped Cofferlane is still there "
                             "and could not be cleared; clear it with fusermount3 -u " +
                             path);
        if (::stat(path.c_str(), &st) != 0) throw MountError(folder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) throw MountError(folder + ": not a folder");
    // A live mount stats normally, so this catches our mount still being served, before the
    // emptiness check can give a vaguer message.
    if (IsOurMount(path))
        throw MountError(folder +
                         ": a bank is already mounted there (unmount it with "
                         "fusermount3 -u " +
                         path + ")");
    if (!Empty(path)) throw MountError(folder + ": the folder is not empty");
    return path;
}

}  // namespace cofferlane::mount
