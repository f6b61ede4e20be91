#pragma once
// A file system mounted for one test (a size-limited tmpfs or a loop-mounted ext4 image) and
// unmounted again when the test ends. Needs root; Mounted() is false when the mount could not
// be made, and the test then skips with the reason.

#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cofferlane::robust {

class MountPoint {
  public:
    // tmpfs of `size` (e.g. "2m") at dir.
    static MountPoint Tmpfs(const std::string& dir, const std::string& size) {
        MountPoint m(dir);
        m.Try("mount -t tmpfs -o size=" + size + " tmpfs '" + dir + "'");
        return m;
    }
    // A fresh ext4 file system in image (a file of `megabytes`) mounted at dir.
    static MountPoint Ext4Image(const std::string& dir, const std::string& image, int megabytes) {
        MountPoint m(dir);
        if (std::system(("command -v mkfs.ext4 >/dev/null 2>&1 && truncate -s " +
                         std::to_string(megabytes) + "M '" + image + "' && mkfs.ext4 -q -F '" +
                         image + "' >/dev/null 2>&1")
                            .c_str()) != 0) {
            m.m_why = "mkfs.ext4 is not available";
            return m;
        }
        m.Try("mount -o loop '" + image + "' '" + dir + "'");
        return m;
    }

    MountPoint(MountPoint&& o) noexcept
        : m_dir(std::move(o.m_dir)), m_mounted(o.m_mounted), m_why(std::move(o.m_why)) {
        o.m_mounted = false;
    }
    MountPoint& operator=(MountPoint&&) = delete;
    ~MountPoint() { Unmount(); }

    [[nodiscard]] bool Mounted() const { return m_mounted; }
    [[nodiscard]] const std::string& Why() const { return m_why; }
    void Unmount() {
        if (m_mounted) (void)std::system(("umount '" + m_dir + "'").c_str());
        m_mounted = false;
    }
    [[nodiscard]] std::uint64_t Free() const {
        struct statvfs s {};
        ::statvfs(m_dir.c_str(), &s);
        return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    }

  private:
    explicit MountPoint(std::string dir) : m_dir(std::move(dir)) {}
    void Try(const std::string& command) {
        if (::geteuid() != 0) {
            m_why = "mounting needs root";
            return;
        }
        std::filesystem::create_directories(m_dir);
        m_mounted = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
        if (!m_mounted) m_why = "cannot mount (" + command + ")";
    }

    std::string m_dir;
    bool m_mounted = false;
    std::string m_why;
};

}  // namespace cofferlane::robust
