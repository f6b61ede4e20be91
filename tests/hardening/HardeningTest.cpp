// Both programs, started by an ordinary user whose shell allows core dumps (ulimit -c
// unlimited), must have turned core dumps off and made themselves not dumpable by the time
// they hold a bank's key: the command-line tool waiting at the new-password prompt of passwd
// (the bank open, its key read), the desktop program with a bank open in its window. The same
// run with --allow-debugging shows what the checks would see without the hardening.
//
// The user: the one running the tests, or "nobody" when that is root (CI), since root may
// read every process anyway. The desktop program runs on an X server of the test's own
// (Xvfb), where xdotool types the password as a person would; the offscreen platform takes no
// typing from outside. Each case skips, saying why, where its tools or the user are missing.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// AddressSanitizer turns mlock into a call that locks nothing (it cannot lock its shadow);
// the programs under test are built as this test is.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMlockWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMlockWorks = false;
#else
constexpr bool kMlockWorks = true;
#endif
#else
constexpr bool kMlockWorks = true;
#endif

void Spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs a program to its end (as the test's own user) and returns its standard output.
std::optional<std::string> Capture(std::vector<std::string> args,
                                   const std::string& stdinText = "") {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0), ::dup2(out[1], 1);
        ::close(in[1]), ::close(out[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]), ::close(out[1]);
    (void)!::write(in[1], stdinText.data(), stdinText.size());
    ::close(in[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
    return text;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Who the programs run as.
struct User {
    uid_t uid;
    gid_t gid;
    bool switchTo;  // the test runs as root and becomes this user in the child
};

std::optional<User> OrdinaryUser() {
    if (::geteuid() != 0) return User{::getuid(), ::getgid(), false};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) return std::nullopt;
    return User{nobody->pw_uid, nobody->pw_gid, true};
}

// A started program. It is killed at the end of the test, whatever state it is in.
class Process {
  public:
    ~Process() { Kill(); }
    pid_t pid = -1;
    void Kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    [[nodiscard]] bool Running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
};

// What /proc tells about a process.
struct ProcView {
    std::string coreLimit;  // the soft limit of "Max core file size"
    std::string lockLimit;  // the soft limit of "Max locked memory"
    long lockedKiB = -1;    // VmLck of /proc/PID/status
    uid_t realUid = 0;
    uid_t filesOwner = 0;  // owner of /proc/PID/status: root when the process is not dumpable
};

std::optional<ProcView> Look(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    ProcView view;
    std::istringstream limits(Slurp(dir + "/limits"));
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream fields(line.substr(std::string("Max core file size").size()));
            fields >> view.coreLimit;
        } else if (line.rfind("Max locked memory", 0) == 0) {
            std::istringstream fields(line.substr(std::string("Max locked memory").size()));
            fields >> view.lockLimit;
        }
    }
    std::istringstream status(Slurp(dir + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Uid:", 0) == 0) {
            view.realUid = std::stoul(line.substr(4));
        } else if (line.rfind("VmLck:", 0) == 0) {
            view.lockedKiB = std::stol(line.substr(6));
        }
    struct stat st {};
    if (view.coreLimit.empty() || ::stat((dir + "/status").c_str(), &st) != 0) return std::nullopt;
    view.filesOwner = st.st_uid;
    return view;
}

class Hardening : public ::testing::TestWithParam<bool> {
  protected:
    cofferlane::test::ScratchDir scratch;
    const std::string dir = scratch.Path();
    std::optional<User> user = OrdinaryUser();
    const bool allowDebugging = GetParam();

    void SetUp() override {
        if (!user) GTEST_SKIP() << "the tests run as root and there is no user 'nobody' to become";
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        if (core.rlim_max == 0 && ::geteuid() != 0)
            GTEST_SKIP() << "the hard core size limit is 0: no parent could allow core dumps";
        Spit(P("pw"), "secret\n");
        for (const char* d : {"config/cofferlane", "data", "runtime", "cache"})
            std::filesystem::create_directories(P(d));
        ::chmod(P("runtime").c_str(), 0700);
    }

    [[nodiscard]] std::string P(const std::string& name) const { return dir + "/" + name; }

    // Makes a bank with the tool (as the test's user) and hands the folder to the user.
    void MakeBank(const std::string& name) {
        ASSERT_TRUE(Capture({COFFERLANE_CLI, "create", P(name), "--password-file", P("pw")}));
        Spit(P("file.txt"), "kept in the bank\n");
        ASSERT_TRUE(Capture({COFFERLANE_CLI, "add", P(name), P("file.txt"), "--password-file",
                             P("pw"), "--quiet"}));
        if (user->switchTo) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
                ASSERT_EQ(::lchown(entry.path().c_str(), user->uid, user->gid), 0);
            ASSERT_EQ(::chown(dir.c_str(), user->uid, user->gid), 0);
        }
    }

    // In the child: what an ordinary user's shell with "ulimit -c unlimited" gives a program,
    // then the program. `terminal`, when open, becomes the controlling terminal and standard
    // input and output.
    [[noreturn]] void BecomeProgram(std::vector<std::string> args, int terminal,
                                    const std::vector<std::string>& environment) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        const int io = terminal >= 0 ? terminal : null;
        if (terminal >= 0) ::ioctl(terminal, TIOCSCTTY, 0);
        ::dup2(io, 0), ::dup2(io, 1), ::dup2(null, 2);
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max = ::geteuid() == 0 ? RLIM_INFINITY : core.rlim_max;
        if (::setrlimit(RLIMIT_CORE, &core) != 0) ::_exit(126);
        if (user->switchTo &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0))
            ::_exit(126);
        // After the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Whether the program hardens itself is up to the case, not to the test's environment.
        ::unsetenv("COFFERLANE_ALLOW_DEBUGGING");
        for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        // A sanitizer build would otherwise set the core limit to 0 itself.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "disable_coredump=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        if (allowDebugging) args.insert(args.begin() + 1, "--allow-debugging");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::chdir(dir.c_str());
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    void ExpectHardened(pid_t pid) {
        const auto view = Look(pid);
        ASSERT_TRUE(view) << "cannot read /proc/" << pid;
        EXPECT_EQ(view->realUid, user->uid);
        // The key's pages are locked in RAM (the secure region, 256 KiB) where the limit
        // leaves room for them.
        if (kMlockWorks &&
            (view->lockLimit == "unlimited" ||
             (!view->lockLimit.empty() && std::stoull(view->lockLimit) >= 256 * 1024))) {
            EXPECT_GE(view->lockedKiB, 256);
        }
        if (allowDebugging) {
            EXPECT_NE(view->coreLimit, "0") << "the parent's core limit is kept";
            EXPECT_EQ(view->filesOwner, user->uid) << "the process stays dumpable";
        } else {
            EXPECT_EQ(view->coreLimit, "0");
            EXPECT_EQ(view->filesOwner, 0u) << "a dumpable process's /proc files are its user's";
        }
    }
};

TEST_P(Hardening, CliAtThePasswordPromptWithTheKeyRead) {
    MakeBank("vault.bnk");
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master) | ::unlockpt(master), 0);
    const std::string terminalName = ::ptsname(master);
    const int terminal = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    Process cli;
    cli.pid = ::fork();
    if (cli.pid == 0)
        BecomeProgram({COFFERLANE_CLI, "passwd", P("vault.bnk"), "--password-file", P("pw")},
                      terminal, {});
    ::close(terminal);
    std::string shown;
    const bool prompted = WaitFor(
        [&] {
            pollfd p{master, POLLIN, 0};
            char buf[256];
            while (::poll(&p, 1, 0) == 1) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;
                shown.append(buf, static_cast<std::size_t>(n));
            }
            return shown.find("New password: ") != std::string::npos;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(prompted) << "the tool never asked for the new password; it showed: " << shown;
    ExpectHardened(cli.pid);
    cli.Kill();
    ::close(master);
}

TEST_P(Hardening, ProgramWithABankOpen) {
    if (std::string(COFFERLANE_GUI).empty()) GTEST_SKIP() << "the desktop program is not built";
    const std::string xvfb = FindProgram("Xvfb");
    const std::string xdotool = FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty())
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps installs them)";
    Spit(P("config/cofferlane/Cofferlane.ini"),
         "[Internal]\nShow Splash Screen=0\nCheck Association=0\n");
    MakeBank("vault.bnk");

    // The X server picks a free display and writes its number to descriptor 3.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Process server;
    server.pid = ::fork();
    if (server.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(fds[1], 3);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        ::execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", "3", "-screen", "0", "1024x768x24",
                "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    for (char c = 0; ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n';)
        number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);

    Process program;
    program.pid = ::fork();
    if (program.pid == 0)
        BecomeProgram({COFFERLANE_GUI, P("vault.bnk")}, -1,
                      {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "HOME=" + dir,
                       "XDG_CONFIG_HOME=" + P("config"), "XDG_DATA_HOME=" + P("data"),
                       "XDG_RUNTIME_DIR=" + P("runtime"), "XDG_CACHE_HOME=" + P("cache")});
    const auto window = [&](const std::string& name) {
        const auto found = Capture({xdotool, "search", "--onlyvisible", "--name", name});
        return found && !found->empty() ? found->substr(0, found->find('\n')) : std::string();
    };
    std::string dialog;
    ASSERT_TRUE(
        WaitFor([&] { return !(dialog = window("^Password$")).empty(); }, std::chrono::seconds(60)))
        << "no password window" << (program.Running() ? "" : " (the program ended)");
    ASSERT_TRUE(Capture({xdotool, "windowfocus", "--sync", dialog}));
    ASSERT_TRUE(Capture({xdotool, "type", "--delay", "20", "secret"}));
    ASSERT_TRUE(Capture({xdotool, "key", "Return"}));
    ASSERT_TRUE(WaitFor([&] { return !window("vault\\.bnk").empty(); }, std::chrono::seconds(60)))
        << "the bank did not open";
    ExpectHardened(program.pid);
    program.Kill();
    server.Kill();
}

INSTANTIATE_TEST_SUITE_P(, Hardening, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "AllowDebugging" : "Hardened";
});

}  // namespace
