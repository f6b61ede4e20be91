#pragma once
// `cofferlane-cli mount` as a child process for one test: started, waited for until it says
// where it mounted, stopped by a signal or by fusermount3, and never left behind: a mount
// still running when the test ends is killed and its folder unmounted.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace cofferlane::test {

// Why FUSE cannot be used here, or "" when it can.
inline std::string FuseMissing() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is not there or not usable";
    if (std::system("command -v fusermount3 >/dev/null 2>&1") != 0)
        return "fusermount3 is not installed (Debian package fuse3)";
    return {};
}

// True while `folder` is the mount point of a mount of ours.
inline bool MountedAt(const std::string& folder) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.find(" " + folder + " ") != std::string::npos &&
            line.find("fuse.cofferlane") != std::string::npos)
            return true;
    return false;
}

class MountProcess {
  public:
    MountProcess(const std::string& cli, const std::string& bank, const std::string& folder,
                 const std::string& passwordFile, bool readOnly = false)
        : m_folder(folder) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            std::vector<std::string> args = {cli,    "mount",           bank,
                                             folder, "--password-file", passwordFile};
            if (readOnly) args.push_back("--read-only");
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(cli.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
    }
    ~MountProcess() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            (void)Wait(10);
        }
        if (m_mounted && MountedAt(m_folder))
            (void)std::system(("fusermount3 -u -z '" + m_folder + "' 2>/dev/null").c_str());
        if (m_out >= 0) ::close(m_out);
        if (m_err >= 0) ::close(m_err);
    }
    MountProcess(const MountProcess&) = delete;
    MountProcess& operator=(const MountProcess&) = delete;

    [[nodiscard]] pid_t Pid() const { return m_pid; }
    [[nodiscard]] const std::string& Out() const { return m_outText; }
    [[nodiscard]] const std::string& Err() const { return m_errText; }

    // Waits until the mount says where it mounted; false when it ended or took too long.
    [[nodiscard]] bool WaitMounted(int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Drain();
            if (m_outText.find("Mounted ") != std::string::npos) return m_mounted = true;
            if (Exited()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits for the process to end; its exit status, or -1 (killed by a signal or still
    // running after `seconds`).
    int Wait(int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!m_done && std::chrono::steady_clock::now() < end) {
            Drain();
            if (!Exited()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Drain();
        if (!m_done) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

    void Signal(int sig) const {
        if (m_pid > 0) ::kill(m_pid, sig);
    }

    // The helper that unmounts when the mount process dies (fusermount3, a child of it).
    [[nodiscard]] std::vector<pid_t> Children() const {
        std::vector<pid_t> kids;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            const std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(e.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int ppid = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
                ppid == m_pid)
                kids.push_back(std::stoi(name));
        }
        return kids;
    }

  private:
    bool Exited() {
        if (m_done || m_pid <= 0) return true;
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_done = true;
        return m_done;
    }
    void Drain() {
        char buf[4096];
        for (int fd : {m_out, m_err}) {
            ssize_t n;
            while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
                (fd == m_out ? m_outText : m_errText).append(buf, static_cast<std::size_t>(n));
        }
    }

    std::string m_folder;
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_status = 0;
    bool m_done = false;
    bool m_mounted = false;  // it said it mounted: the folder is its to clear
    std::string m_outText;
    std::string m_errText;
};

}  // namespace cofferlane::test
