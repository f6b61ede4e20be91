// Runs the real cofferlane-cli on temporary banks and checks output, exit status and bytes.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ScratchDir.h"

namespace {

// The result of one finished command: its exit status, or -1 when it did not exit normally (for
// example when a signal ended it), and the whole text it wrote to standard output and to standard
// error.
struct Result {
    int status = -1;
    std::string out, err;
};

using cofferlane::test::ReadText;
using cofferlane::test::WriteText;

// Each test gets its own scratch folder holding two password files. Every command runs the real
// binary in a forked child, with its output going to files in that folder that are read back once
// the child has ended.
class Cli : public ::testing::Test {
  protected:
    cofferlane::test::ScratchDir scratch;
    // This is initialised after scratch only because it is declared after it; moving it above
    // scratch would read the path of a member not yet constructed.
    const std::string dir = scratch.Path();
    void SetUp() override {
        // pw holds the password every bank here is made with; bad differs from it only in the case
        // of its last letter, so it is a near miss rather than unrelated text.
        WriteText(dir + "/pw", "secret\n");
        WriteText(dir + "/bad", "secreT\n");
        // Children inherit this, which is why the purge in WipePurgeAndHelp reports paths under
        // the cofferlane folder made inside the scratch folder.
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    std::string P(const std::string& name) const { return dir + "/" + name; }

    // How a child is set up before it becomes the command.
    enum class Setup {
        Plain,
        Traced,    // stops at every system call for RunTraced
        ReadOnly,  // sees the folder "ro" read-only (a private mount namespace)
        Terminal,  // has m_terminal (a pseudo-terminal) as its controlling terminal
        AsUser,    // runs as user kOtherUser, group kOtherGroup (when started by root)
    };
    // The path of the pseudo-terminal's slave side. The caller sets it before a Terminal spawn,
    // and the child opens it to take it as its controlling terminal.
    std::string m_terminal;
    // When empty, output goes to <tag>.stdout in the scratch folder. When set, the path is opened
    // for writing without O_CREAT or O_TRUNC, so it must already exist;
    // AFailedWriteToStandardOutputIsAFailure points it at /dev/full.
    std::string m_stdout;  // where standard output goes instead of the capture file
    // These are used by AsUser children; PasswdSaysWhenTheOwnerCannotBeKept expects them to appear
    // as 4321 in the command's message.
    static constexpr uid_t kOtherUser = 4321;
    static constexpr gid_t kOtherGroup = 4321;

    // Starts the real binary: no controlling terminal, so passwords must come from the
    // options; standard input from `stdinPath` (default: the text `input`). The alarm ends a
    // command that hangs instead of the whole test run.
    pid_t Spawn(std::vector<std::string> args, const std::string& input, Setup setup,
                const std::string& tag, const std::string& stdinPath = "") {
        // The input file is rewritten on every spawn, before the fork, so the child reads this
        // call's text; it is written even when stdinPath replaces it.
        WriteText(P(".stdin"), input);
        const std::string inPath = stdinPath.empty() ? P(".stdin") : stdinPath;
        // After the fork the child only sets itself up and execs. A failed setup ends it with
        // kNoSetup (126) so the parent can tell that from the command's own statuses; a failed
        // exec ends it with 127.
        const pid_t pid = ::fork();
        // In the child, setsid makes it a session leader with no controlling terminal. That is why
        // passwords must come from options unless the Terminal setup gives it one.
        if (pid == 0) {
            ::setsid();
            const int in = ::open(inPath.c_str(), O_RDONLY);
            // Each tag has its own pair of capture files, so a traced run (.traced) or a terminal
            // run (.tty) leaves the plain run's files (empty tag) alone.
            const int out = m_stdout.empty() ? ::open(P(tag + ".stdout").c_str(),
                                                      O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                             : ::open(m_stdout.c_str(), O_WRONLY);
            const int err = ::open(P(tag + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
            // The mount, terminal and identity changes come after the redirections and before the
            // exec, so the command starts already inside them.
            if (setup == Setup::ReadOnly && !MountReadOnly(P("ro"))) ::_exit(kNoSetup);
            // The first terminal a session leader opens becomes its controlling terminal.
            if (setup == Setup::Terminal && ::close(::open(m_terminal.c_str(), O_RDWR)) != 0)
                ::_exit(kNoSetup);
            // Supplementary groups are dropped and the group is set before the user, because once
            // setuid gives up root the process may no longer change its groups.
            if (setup == Setup::AsUser && (::setgroups(0, nullptr) != 0 ||
                                           ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0))
                ::_exit(kNoSetup);
            // argv points into exe and into the by-value args, both alive in this child until
            // execv replaces it. argv[0] is the binary's own path, and the list ends with a null
            // pointer.
            std::vector<char*> argv;
            std::string exe = COFFERLANE_CLI;
            argv.push_back(exe.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::chdir(dir.c_str());
            ::alarm(60);
            if (setup == Setup::Traced) {
                // The leak checker of a sanitizer build cannot run under a tracer and would
                // fail the command at its exit.
                const char* asan = std::getenv("ASAN_OPTIONS");
                // Any ASAN_OPTIONS already set are kept, with detect_leaks=0 appended after a
                // colon; when the variable is unset or empty, the value is just detect_leaks=0.
                const std::string options =
                    std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
                ::setenv("ASAN_OPTIONS", options.c_str(), 1);
                // The tracer reads the command's /proc files, which a test run by an
                // ordinary user may do only while the command stays dumpable.
                ::setenv("COFFERLANE_ALLOW_DEBUGGING", "1", 1);
                // After PTRACE_TRACEME, the execv below stops the child with SIGTRAP, which is the
                // first stop RunTraced waits for. If the request is refused, the child ends with
                // kNoSetup and is never stopped.
                if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNoSetup);
            }
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        // Only the parent reaches this line. The caller must wait for pid and then call Collect
        // with the same tag.
        return pid;
    }
    // Reads the capture files of the given tag. When m_stdout was set, the standard output file
    // read here is not where the command wrote.
    Result Collect(int st, const std::string& tag) {
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadText(P(tag + ".stdout")),
                ReadText(P(tag + ".stderr"))};
    }
    // Runs a Plain child with the empty tag and waits for it. Unlike RunPw, it adds no password
    // option, so callers give one themselves or test its absence.
    Result Run(std::vector<std::string> args, const std::string& input = "",
               const std::string& stdinPath = "") {
        const pid_t pid = Spawn(std::move(args), input, Setup::Plain, "", stdinPath);
        int st = 0;
        ::waitpid(pid, &st, 0);
        return Collect(st, "");
    }
    // Chosen apart from the statuses the command is checked for here (0 to 5) and from 127, the
    // failed exec.
    static constexpr int kNoSetup = 126;

    // In the child only: a mount namespace of its own in which `path` is read-only, so that
    // even root cannot write there (file modes do not stop root).
    static bool MountReadOnly(const std::string& path) {
        // Unsharing alone would still share mount events with the host through propagation, so /
        // is first made recursively private. The path is then bound onto itself, and that bind is
        // remounted read-only in a second call.
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
                   0;
    }

    // What RunTraced saw: the command's result, the number of flock calls it made on the bank, and
    // possible set to false when the child could not be traced, in which case result stays at its
    // defaults.
    struct Traced {
        Result result;
        int bankLocks = 0;  // flock() calls the command made on the bank file
        bool possible = true;
    };
    // Runs a command under ptrace and, when it is about to make its `stopAt`-th flock() call
    // on `bank` (0: never), runs `meanwhile` while it waits there. An engine operation takes
    // the bank's lock once, at its start, so the last of these calls is where the command
    // begins to act on what it resolved before.
    Traced RunTraced(std::vector<std::string> args, const std::string& bank, int stopAt,
                     const std::function<void()>& meanwhile) {
        // The right password is appended here, so callers pass only the command and its arguments.
        args.push_back("--password-file");
        args.push_back(P("pw"));
        // The /proc fd links show resolved paths, so the test's own path is resolved the same way
        // before comparing. canonical throws if the bank does not exist.
        const std::string bankPath = std::filesystem::canonical(bank).string();
        const pid_t pid = Spawn(std::move(args), "", Setup::Traced, ".traced");
        Traced t;
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (!WIFSTOPPED(st)) {  // PTRACE_TRACEME refused
            t.possible = false;
            return t;
        }
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        // With TRACESYSGOOD set above, a system-call stop reports SIGTRAP|0x80 and so is told
        // apart from a real SIGTRAP. EXITKILL ends the child if this process dies while tracing
        // it. signal holds a signal to pass on at the next resume, with zero meaning none.
        int signal = 0;
        while (true) {
            ::ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
            ::waitpid(pid, &st, 0);
            // Each PTRACE_SYSCALL resume runs the child to its next system-call entry or exit, to
            // a signal, or to its end. Only the end leaves this loop.
            if (WIFEXITED(st) || WIFSIGNALED(st)) break;
            signal = 0;
            // A signal stop: the signal is delivered on the next resume so the command sees it as
            // it would untraced. A bare SIGTRAP, which the tracing itself causes, is dropped
            // instead.
            if (WSTOPSIG(st) != (SIGTRAP | 0x80)) {
                signal = WSTOPSIG(st) == SIGTRAP ? 0 : WSTOPSIG(st);
                continue;
            }
            // Each call stops twice, at entry and at exit. Only flock entries are counted, so
            // meanwhile runs before the kernel takes the lock or waits for it.
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
                info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_flock)
                continue;
            // The first flock argument is the descriptor, and its /proc link names the file it
            // opened. That lets flocks on other files be ignored.
            const auto link = "/proc/" + std::to_string(pid) + "/fd/" +
                              std::to_string(static_cast<int>(info.entry.args[0]));
            std::error_code ec;
            // A failed read_symlink yields an empty path, which never equals bankPath, so that
            // stop is skipped.
            if (std::filesystem::read_symlink(link, ec).string() != bankPath) continue;
            // With stopAt 0 the count never matches, so the run only counts. Otherwise the child
            // stays stopped while meanwhile runs, and the next resume lets its flock go ahead on
            // whatever the bank has become.
            if (++t.bankLocks == stopAt) meanwhile();
        }
        // The capture files are read after the loop, when st holds the exit status or the signal
        // that ended the child.
        t.result = Collect(st, ".traced");
        return t;
    }
    // Runs a command on a pseudo-terminal of its own, typing the next of `answers` at each
    // prompt once the command has turned echo off (it discards what was typed before that).
    Result RunOnTerminal(std::vector<std::string> args, std::vector<std::string> answers) {
        // O_NOCTTY keeps this test process from taking the terminal as its own. The child gets it
        // instead, by opening the slave after setsid.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master) | ::unlockpt(master), 0);
        // Spawn reads m_terminal for the Terminal setup, so it must be set before the spawn below.
        m_terminal = ::ptsname(master);
        // Held open here too, so that the master does not hang up before the command opens it.
        const int slave = ::open(m_terminal.c_str(), O_RDWR | O_NOCTTY);
        const pid_t pid = Spawn(std::move(args), "", Setup::Terminal, ".tty");
        // Everything the command printed on the terminal, the prompts included. The answers do not
        // appear in it once echo is off.
        std::string shown;
        std::size_t answered = 0;
        int st = 0;
        // idle counts 100-millisecond polls that found nothing to read, so the loop gives up after
        // about 30 seconds of silence. It also ends once a silent poll finds the child has exited.
        for (int idle = 0; idle < 300;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                ++idle;
                // The child is reaped here when it has ended. After that, waitpid with WNOHANG
                // returns -1 rather than 0, so the wait after the loop is skipped.
                if (::waitpid(pid, &st, WNOHANG) == pid) break;
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) continue;
            shown.append(buf, static_cast<std::size_t>(n));
            // A prompt is recognised by the text shown so far ending in ": ". Once every answer
            // has been used, later prompts get none.
            if (shown.size() < 2 || shown.compare(shown.size() - 2, 2, ": ") != 0 ||
                answered == answers.size())
                continue;
            // The answer is held back until echo is off, checking every 2 ms for up to a second,
            // because the command discards what was typed before it changed the settings. On
            // timeout the answer is typed anyway.
            termios t{};
            for (int i = 0; i < 500 && ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO); ++i)
                ::usleep(2000);
            // Each answer is typed with a newline, as pressing Enter would send.
            const std::string line = answers[answered++] + "\n";
            EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        // Waits for a child still running when the loop gave up on silence.
        if (::waitpid(pid, &st, WNOHANG) == 0) ::waitpid(pid, &st, 0);
        ::close(slave);
        ::close(master);
        // The prompts went to the terminal, not to the capture file, so they are put in front of
        // standard output to let tests search one text.
        Result r = Collect(st, ".tty");
        r.out = shown + r.out;  // the prompts, then standard output
        return r;
    }
    // Like Run, with the fixture's right password appended. It is also appended for commands that
    // take no bank.
    Result RunPw(std::vector<std::string> args) {
        args.push_back("--password-file");
        args.push_back(P("pw"));
        return Run(std::move(args));
    }
    // A fixed seed gives the same bytes on every run, so a failure repeats; each byte is the low 8
    // bits of one generator output.
    std::string Random(std::size_t n, unsigned seed) {
        std::mt19937 gen(seed);
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen());
        return s;
    }
    // Files 1 and 2 at the root are one.txt (11 bytes) and two.bin (70000 random bytes), added in
    // one call. Several tests below compute offsets from these sizes.
    void MakeBankWithTwoFiles() {
        ASSERT_EQ(RunPw({"create", P("b.bnk")}).status, 0);
        WriteText(P("one.txt"), "first file\n");
        WriteText(P("two.bin"), Random(70000, 2));
        const auto r = RunPw({"add", P("b.bnk"), P("one.txt"), P("two.bin")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // A bank whose stored names and file contents are given; the sources are written under
    // src/<n>/ so that several may share a name.
    void MakeBank(const std::vector<std::pair<std::string, std::string>>& files) {
        // All files go into one add call, in order, so entry i gets bank index i+1. The source
        // folder src/<i> lets stored names repeat, since what is stored is the bare file name.
        ASSERT_EQ(RunPw({"create", P("b.bnk")}).status, 0);
        std::vector<std::string> args = {"add", P("b.bnk")};
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string folder = P("src/" + std::to_string(i));
            std::filesystem::create_directories(folder);
            WriteText(folder + "/" + files[i].first, files[i].second);
            args.push_back(folder + "/" + files[i].first);
        }
        const auto r = RunPw(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Returns true on any C0 control byte except newline (a tab counts), on DEL, and on 0xC2
    // followed by a byte up to 0x9F. That last pair is the UTF-8 form of the C1 controls U+0080 to
    // U+009F.
    static bool HasControlBytes(const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
            if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
                return true;
        }
        return false;
    }
};

TEST_F(Cli, CreateAddListExtractCat) {
    MakeBankWithTwoFiles();
    ASSERT_EQ(RunPw({"mkdir", P("b.bnk"), "Work"}).status, 0);
    WriteText(P("three.txt"), "in a folder");
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("three.txt"), "--folder", "Work"}).status, 0);

    auto ls = RunPw({"ls", P("b.bnk")});
    EXPECT_EQ(ls.status, 0);
    EXPECT_NE(ls.out.find("Work/"), std::string::npos);
    EXPECT_NE(ls.out.find("one.txt"), std::string::npos);
    EXPECT_EQ(ls.out.find("three.txt"), std::string::npos) << "root listing only";

    // Each key is searched for in the whole JSON text, so it only needs to appear in some entry;
    // original_dir is checked only for its opening.
    auto json = RunPw({"ls", P("b.bnk"), "--all", "--json"});
    ASSERT_EQ(json.status, 0);
    for (const char* key :
         {"\"index\": 3", "\"name\": \"three.txt\"", "\"folder\": \"Work\"", "\"size\": 16",
          "\"stored_index\": 3", "\"comment\": \"\"", "\"original_dir\": \""})
        EXPECT_NE(json.out.find(key), std::string::npos) << key << "\n" << json.out;
    EXPECT_NE(json.out.find("\"path\": \"" + P("two.bin") + "\""), std::string::npos);
    EXPECT_EQ(json.out.front(), '[');

    std::filesystem::create_directory(P("out"));
    // Extract prints each written path on its own line, in the order the indexes were given.
    auto ex = RunPw({"extract", P("b.bnk"), "1", "2", "3", "-o", P("out")});
    ASSERT_EQ(ex.status, 0) << ex.err;
    EXPECT_EQ(ReadText(P("out/two.bin")), ReadText(P("two.bin")));
    EXPECT_EQ(ReadText(P("out/three.txt")), "in a folder");
    EXPECT_EQ(ex.out,
              P("out") + "/one.txt\n" + P("out") + "/two.bin\n" + P("out") + "/three.txt\n");

    auto cat = RunPw({"cat", P("b.bnk"), "2"});
    EXPECT_EQ(cat.status, 0);
    EXPECT_EQ(cat.out, ReadText(P("two.bin")));

    // --password-stdin reads the password line from standard input, here the text Run writes to
    // .stdin.
    auto viaStdin = Run({"cat", P("b.bnk"), "1", "--password-stdin"}, "secret\n");
    EXPECT_EQ(viaStdin.out, "first file\n");
}

// A file added here gets a real icon image, not the blank one that the program shows as broken.
TEST_F(Cli, AddedFilesCarryAnIconImage) {
    MakeBankWithTwoFiles();
    const std::string bank = ReadText(P("b.bnk"));
    // The icon lies 976 bytes into a file's record. The first record starts right after the
    // 32936-byte header, which is the size of an empty bank, as CreateLeavesAnExistingPathAlone
    // shows.
    const std::size_t icon = 32936 + 976;
    const std::string dir = bank.substr(icon, 9);
    EXPECT_EQ(dir, std::string("\0\0\1\0\1\0\x20\x20\x10", 9)) << "one 32 x 32, 16-colour image";
    // A 512-byte span past the image's headers must hold both 0xFF and zero bytes; a blank image
    // would lack one of them.
    const std::string colours = bank.substr(icon + 6 + 16 + 40 + 64, 512);
    EXPECT_NE(colours.find('\xff'), std::string::npos) << "white pixels";
    EXPECT_NE(colours.find('\0'), std::string::npos) << "black pixels";
    // The second record starts after the first record (1748 bytes) and one.txt's 16 stored bytes.
    // The comparison shows both added files carry the same 766-byte icon.
    EXPECT_EQ(bank.substr(icon, 766), bank.substr(32936 + 1748 + 16 + 976, 766));
}

TEST_F(Cli, ExitStatuses) {
    MakeBankWithTwoFiles();
    // 40000 bytes is more than a bank header, so the file is refused for what it holds, not for
    // being short.
    WriteText(P("notabank"), std::string(40000, 'x'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stderrHas;
    };
    // The statuses these cases show are 2 for usage errors, 3 for a file that is not a bank or a
    // wrong password, and 1 for a failed operation. Only the last five cases give a password file.
    const std::vector<Case> cases = {
        {{}, 2, "Usage"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"ls"}, 2, "wrong number of arguments"},
        {{"ls", P("b.bnk"), "--bogus"}, 2, "unknown option"},
        {{"create", P("x.bnk"), "--cipher", "rot13", "--password-file", P("pw")},
         2,
         "unknown cipher"},
        {{"ls", P("notabank"), "--password-file", P("pw")}, 3, "not a Cofferlane bank"},
        {{"ls", P("b.bnk"), "--password-file", P("bad")}, 3, "wrong password"},
        {{"extract", P("b.bnk"), "9", "--password-file", P("pw")}, 1, "no file with bank index 9"},
        {{"add", P("b.bnk"), P("nope"), "--password-file", P("pw")},
         1,
         "Error whilst Adding a file to the bank"},
        {{"ls", P("missing.bnk"), "--password-file", P("pw")},
         1,
         "Error whilst Reading Bank Header"},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        EXPECT_EQ(r.status, c.status) << all << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << all << r.err;
    }
    // The failed add and the wrong password left their marks only where they should.
    auto info = RunPw({"info", P("b.bnk"), "--json"});
    EXPECT_NE(info.out.find("\"file_count\": 2"), std::string::npos) << info.out;
    // Exactly one wrong attempt was logged, from the bad case; the usage errors and the failed add
    // on b.bnk logged none. The wrong text is stored neither in the log nor anywhere in the bank
    // file.
    EXPECT_NE(info.out.find("\"attempt_count\": 1"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("secreT"), std::string::npos);
    EXPECT_EQ(ReadText(P("b.bnk")).find("secreT"), std::string::npos);
}

TEST_F(Cli, IntegrityWarningStillWritesTheOutput) {
    MakeBankWithTwoFiles();
    std::string bank = ReadText(P("b.bnk"));
    // The offset walks the layout: the 32936-byte header, one.txt's 1748-byte record and 16 stored
    // bytes, two.bin's record, then 30000 bytes into two.bin's data.
    bank[32936 + 1748 + 16 + 1748 + 30000] ^= 0x10;  // inside two.bin's data
    WriteText(P("b.bnk"), bank);
    auto ex = RunPw({"extract", P("b.bnk"), "2", "-o", dir});
    // Status 4 is a failed data check, yet the output is still produced in full: all 70000 bytes,
    // written over the source two.bin in the scratch folder.
    EXPECT_EQ(ex.status, 4);
    EXPECT_NE(ex.err.find("POSSIBLE SECURITY BREACH"), std::string::npos);
    EXPECT_EQ(ReadText(P("two.bin")).size(), 70000u) << "target still written";
    auto verify = RunPw({"verify", P("b.bnk")});
    EXPECT_EQ(verify.status, 4);
    EXPECT_NE(verify.out.find("file 2: CRC mismatch"), std::string::npos);
    EXPECT_EQ(ReadText(P("b.bnk")), bank) << "verify writes nothing";
}

TEST_F(Cli, ChangingCommands) {
    MakeBankWithTwoFiles();
    WriteText(P("three.txt"), "3");
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("three.txt")}).status, 0);
    // crc records the full-file CRC after the third add. Any later change leaves it stale, as
    // full_crc_valid shows below.
    ASSERT_EQ(RunPw({"crc", P("b.bnk")}).status, 0);
    EXPECT_EQ(RunPw({"verify", P("b.bnk")}).out.find("full-file CRC good") != std::string::npos,
              true);

    ASSERT_EQ(RunPw({"rename", P("b.bnk"), "3", "renamed.txt"}).status, 0);
    ASSERT_EQ(RunPw({"comment", P("b.bnk"), "3", "note"}).status, 0);
    ASSERT_EQ(RunPw({"rm", P("b.bnk"), "1", "2"}).status, 0);  // as listed before the call
    auto json = RunPw({"ls", P("b.bnk"), "--json"});
    // After files 1 and 2 are deleted, the renamed third file is listed as index 1 even before any
    // re-index.
    EXPECT_NE(json.out.find("\"index\": 1, \"name\": \"renamed.txt\""), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"comment\": \"note\""), std::string::npos);
    auto info = RunPw({"info", P("b.bnk"), "--json"});
    // Deleted files keep their bytes in the bank until a re-index, which needs_reindex reports.
    EXPECT_NE(info.out.find("\"needs_reindex\": true"), std::string::npos);
    EXPECT_NE(info.out.find("\"full_crc_valid\": false"), std::string::npos);

    const auto before = std::filesystem::file_size(P("b.bnk"));
    ASSERT_EQ(RunPw({"reindex", P("b.bnk")}).status, 0);
    // The re-index drops the two deleted files: two 1748-byte records plus their stored data, 16
    // bytes for one.txt's 11 and 70008 for two.bin's 70000.
    EXPECT_EQ(std::filesystem::file_size(P("b.bnk")), before - 2 * 1748 - 16 - 70008);
    EXPECT_EQ(RunPw({"cat", P("b.bnk"), "1"}).out, "3");

    ASSERT_EQ(RunPw({"mkdir", P("b.bnk"), "Box"}).status, 0);
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("one.txt"), "--folder", "Box"}).status, 0);
    // A folder that holds a file is refused with status 1 and a pointer to --force. With --force,
    // the folder and its file go, leaving only renamed.txt.
    auto rmdir = RunPw({"rmdir", P("b.bnk"), "Box"});
    EXPECT_EQ(rmdir.status, 1);
    EXPECT_NE(rmdir.err.find("--force"), std::string::npos);
    EXPECT_EQ(RunPw({"rmdir", P("b.bnk"), "Box", "--force"}).status, 0);
    EXPECT_NE(RunPw({"info", P("b.bnk"), "--json"}).out.find("\"file_count\": 1"),
              std::string::npos);
}

TEST_F(Cli, MvMovesFilesBetweenFoldersAllOrNone) {
    MakeBank({{"one.txt", "one"}, {"two.txt", "two"}, {"three.txt", "three"}});
    ASSERT_EQ(RunPw({"mkdir", P("b.bnk"), "Work"}).status, 0);
    // Collects each entry's folder in listing order. 11 is the length of "folder": " (key, colon,
    // space and opening quote), so at then points at the value, which runs to the next quote. The
    // root's single backslash appears as two characters in the JSON text.
    const auto folders = [&] {
        std::string where;
        const auto json = RunPw({"ls", P("b.bnk"), "--all", "--json"});
        for (std::size_t at = 0; (at = json.out.find("\"folder\": \"", at)) != std::string::npos;)
            at += 11, where += json.out.substr(at, json.out.find('"', at) - at) + ";";
        return where;
    };
    const auto mv = RunPw({"mv", P("b.bnk"), "1", "3", "Work"});
    ASSERT_EQ(mv.status, 0) << mv.err;
    EXPECT_EQ(mv.out, "");
    // Files 1 and 3 moved to Work, and file 2 stayed at the root.
    EXPECT_EQ(folders(), "Work;\\\\;Work;");
    EXPECT_EQ(RunPw({"cat", P("b.bnk"), "3"}).out, "three") << "the data is untouched";

    // Refusals: the status, the message, and no byte of the bank changed.
    const std::string before = ReadText(P("b.bnk"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stderrHas;
    };
    // The second case names one good index and one bad, so nothing may move at all. The last case
    // gives no file index, which is a usage error.
    const std::vector<Case> cases = {
        {{"2", "Nowhere"}, 1, "no folder named \"Nowhere\""},
        {{"2", "9", "Work"}, 1, "no file with bank index 9"},
        {{"2", ""}, 2, "the folder name is empty"},
        {{"Work"}, 2, "wrong number of arguments"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"mv", P("b.bnk")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunPw(args);
        EXPECT_EQ(r.status, c.status) << c.args.front() << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << c.args.front() << r.err;
    }
    // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing the whole binary bank.
    EXPECT_TRUE(ReadText(P("b.bnk")) == before);

    // Both spellings of the root.
    ASSERT_EQ(RunPw({"mv", P("b.bnk"), "1", "/"}).status, 0);
    ASSERT_EQ(RunPw({"mv", P("b.bnk"), "3", "\\"}).status, 0);
    // After both spellings, all three files are at the root, stored as a single backslash.
    EXPECT_EQ(folders(), "\\\\;\\\\;\\\\;");
    const auto verify = RunPw({"verify", P("b.bnk")});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

TEST_F(Cli, ASecondProcessMeetsFileInUse) {
    MakeBankWithTwoFiles();
    const std::string before = ReadText(P("b.bnk"));
    // The lock is held on a read-only descriptor, since flock needs no write access. It stands for
    // another program holding the bank.
    const int fd = ::open(P("b.bnk").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto r = RunPw({"add", P("b.bnk"), P("one.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("File is being used by another application"), std::string::npos) << r.err;
    // The refusal is a single line and leaves the bank as it was; once the lock is released, the
    // same add succeeds.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    ::close(fd);
    EXPECT_EQ(ReadText(P("b.bnk")), before);
    EXPECT_EQ(RunPw({"add", P("b.bnk"), P("one.txt")}).status, 0);
}

TEST_F(Cli, ANameFromTheBankCannotLeaveTheTargetFolder) {
    MakeBankWithTwoFiles();
    // rename stores the path-like name as given; only extraction decides where it lands.
    ASSERT_EQ(RunPw({"rename", P("b.bnk"), "1", "../../escape.txt"}).status, 0);
    std::filesystem::create_directories(P("a/b/out"));
    // Extraction uses only the last part of the name, so neither folder above out receives the
    // file.
    auto r = RunPw({"extract", P("b.bnk"), "1", "-o", P("a/b/out")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(P("a/b/out/escape.txt")), "first file\n");
    EXPECT_FALSE(std::filesystem::exists(P("escape.txt")));
    EXPECT_FALSE(std::filesystem::exists(P("a/escape.txt")));
}

// rm, rename, comment, extract and cat take hold of the files they name when they open the
// bank. Here another process changes the bank just before each command acts: deleting file 1
// makes index 2 name what was file 3, and the command must stop with status 5 and leave the
// bank as the other process left it. A header broken in between is a damaged bank: status 3.
TEST_F(Cli, AnotherProcessChangingTheBankInBetween) {
    MakeBank({{"one.txt", "one"}, {"two.txt", "two"}, {"three.txt", "three"}});
    const std::string fixture = ReadText(P("b.bnk"));
    // This runs in a separate process, so from the traced command's view file 1 vanishes and
    // indexes 2 and 3 shift down by one.
    const auto deleteFirst = [&] {
        const auto r = RunPw({"rm", P("b.bnk"), "1"});
        ASSERT_EQ(r.status, 0) << r.err;
    };
    // With one bit of the signature flipped, the file no longer opens as a bank. The command must
    // report that as damage (status 3), not as a changed bank.
    const auto breakHeader = [&] {
        std::string bank = ReadText(P("b.bnk"));
        bank[1] ^= 0x20;  // the signature
        WriteText(P("b.bnk"), bank);
    };
    struct Case {
        std::vector<std::string> args;  // BANK stands for the bank
        std::function<void()> meanwhile;
        int status;
        std::string stderrHas;
    };
    const std::string stale = "changed by another process";
    // In the mv case, index 3 no longer exists after the deletion and 2 names the former third;
    // the command must stop either way.
    const std::vector<Case> cases = {
        {{"rm", "BANK", "2"}, deleteFirst, 5, stale},
        {{"rm", "BANK", "3", "2"}, deleteFirst, 5, stale},
        {{"rename", "BANK", "2", "renamed.txt"}, deleteFirst, 5, stale},
        {{"comment", "BANK", "2", "a note"}, deleteFirst, 5, stale},
        {{"mv", "BANK", "3", "2", "/"}, deleteFirst, 5, stale},
        {{"extract", "BANK", "2", "-o", P("out")}, deleteFirst, 5, stale},
        {{"cat", "BANK", "2"}, deleteFirst, 5, stale},
        {{"rm", "BANK", "2"}, breakHeader, 3, "Error whilst"},
        {{"rename", "BANK", "2", "renamed.txt"}, breakHeader, 3, "Error whilst"},
    };
    // Each case runs twice on fresh copies of the fixture: first undisturbed, to count the bank
    // locks, then stopping at the last of them.
    for (const auto& c : cases) {
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        const auto with = [&](const std::string& bank) {
            auto args = c.args;
            for (auto& a : args)
                if (a == "BANK") a = P(bank);
            return args;
        };
        // The same command on an identical copy shows how many times it locks the bank.
        WriteText(P("copy.bnk"), fixture);
        const Traced count = RunTraced(with("copy.bnk"), P("copy.bnk"), 0, {});
        // GTEST_SKIP ends the whole test, not only this case.
        if (!count.possible) GTEST_SKIP() << "ptrace is not permitted here";
        ASSERT_EQ(count.result.status, 0) << all << count.result.err;
        // At least two locks are expected: one when the bank is opened and one when the command
        // acts, which is the moment the change must come before.
        ASSERT_GE(count.bankLocks, 2) << all;
        // The counting extract writes into out; removing it lets the checks below see only what
        // the disturbed run wrote.
        std::filesystem::remove_all(P("out"));

        WriteText(P("b.bnk"), fixture);
        std::string after;
        // after captures the bank as the other process left it, while the command is still
        // stopped. The command must leave exactly those bytes.
        const Traced t = RunTraced(with("b.bnk"), P("b.bnk"), count.bankLocks, [&] {
            c.meanwhile();
            after = ReadText(P("b.bnk"));
        });
        // An empty after means meanwhile never ran, so this run's lock count did not reach the
        // count of the undisturbed run.
        ASSERT_FALSE(after.empty()) << all << ": never stopped before acting";
        EXPECT_EQ(t.result.status, c.status) << all << t.result.err;
        EXPECT_NE(t.result.err.find(c.stderrHas), std::string::npos) << all << t.result.err;
        // One failure line (the engine may add its own status line before it).
        std::size_t failures = 0;
        // Counts each occurrence of the program-name prefix in standard error, stepping one past
        // each match so none is counted twice.
        for (std::size_t at = 0;
             (at = t.result.err.find("cofferlane-cli ", at)) != std::string::npos; ++at)
            ++failures;
        EXPECT_EQ(failures, 1u) << all << t.result.err;
        EXPECT_TRUE(ReadText(P("b.bnk")) == after) << all << ": the bank was changed";
        EXPECT_EQ(t.result.out, "") << all;
        // Neither the file the index used to name nor the one it names now may appear in out.
        EXPECT_FALSE(std::filesystem::exists(P("out/three.txt"))) << all;
        EXPECT_FALSE(std::filesystem::exists(P("out/two.txt"))) << all;
        std::filesystem::remove_all(P("out"));
    }
}

// A new bank over an existing path would lose what is there: refused unless --force.
TEST_F(Cli, CreateLeavesAnExistingPathAlone) {
    MakeBankWithTwoFiles();
    WriteText(P("plain.txt"), "not a bank");
    std::filesystem::create_symlink(P("b.bnk"), P("link.bnk"));
    std::filesystem::create_symlink(P("nowhere"), P("dangling.bnk"));
    std::filesystem::create_directory(P("folder.bnk"));
    const std::string bank = ReadText(P("b.bnk"));
    // symlink_status looks at the name itself, so a link is checked as a link. The dangling link's
    // target must not come into being.
    for (const char* name : {"b.bnk", "plain.txt", "link.bnk", "dangling.bnk", "folder.bnk"}) {
        const auto before = std::filesystem::symlink_status(P(name)).type();
        const auto r = RunPw({"create", P(name)});
        EXPECT_EQ(r.status, 1) << name << r.err;
        EXPECT_NE(r.err.find("already exists"), std::string::npos) << name << r.err;
        EXPECT_EQ(std::filesystem::symlink_status(P(name)).type(), before) << name;
    }
    EXPECT_EQ(ReadText(P("b.bnk")), bank);
    EXPECT_EQ(ReadText(P("plain.txt")), "not a bank");
    EXPECT_FALSE(std::filesystem::exists(P("nowhere")));

    // --force replaces b.bnk with an empty bank of 32936 bytes.
    const auto forced = RunPw({"create", P("b.bnk"), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(std::filesystem::file_size(P("b.bnk")), 32936u);
    EXPECT_NE(RunPw({"info", P("b.bnk"), "--json"}).out.find("\"file_count\": 0"),
              std::string::npos);
}

// Outputs of one extraction never overwrite each other: later ones with a name already
// written get a number, and never the name of a file that exists.
TEST_F(Cli, ExtractNumbersRepeatedNames) {
    MakeBank({{"notes.txt", "a"},
              {"notes.txt", "b"},
              {"notes.txt", "c"},
              {"README", "r1"},
              {"README", "r2"},
              {".profile", "p1"},
              {".profile", "p2"},
              {"archive.tar.gz", "t1"},
              {"archive.tar.gz", "t2"}});
    std::filesystem::create_directory(P("out"));
    WriteText(P("out/notes (2).txt"), "was here before");
    WriteText(P("out/README"), "an older copy");
    // Indexes 1 to 9 in order, then 1 again, so names are claimed in that order.
    const auto r = RunPw(
        {"extract", P("b.bnk"), "1", "2", "3", "4", "5", "6", "7", "8", "9", "1", "-o", P("out")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first output with a name takes it, even over the README already there. Later ones are
    // numbered from (2), skipping the existing notes (2).txt, so b and c get (3) and (4) and the
    // repeated 1 gets (5). The number goes before the last extension, as in archive.tar (2).gz,
    // while a leading-dot name stays whole: .profile (2).
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"notes.txt", "a"},       {"notes (2).txt", "was here before"},
        {"notes (3).txt", "b"},   {"notes (4).txt", "c"},
        {"README", "r1"},         {"README (2)", "r2"},
        {".profile", "p1"},       {".profile (2)", "p2"},
        {"archive.tar.gz", "t1"}, {"archive.tar (2).gz", "t2"},
        {"notes (5).txt", "a"},
    };
    for (const auto& [name, content] : expected)
        EXPECT_EQ(ReadText(P("out/" + name)), content) << name;
    // The eleven names cover the ten outputs plus the untouched notes (2).txt, and nothing else
    // appeared.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(P("out")), {}),
              static_cast<long>(expected.size()));
    // Standard output lists the path actually written, and standard error says when a name was
    // changed.
    EXPECT_NE(r.out.find(P("out/notes (4).txt") + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("written as " + P("out/notes (3).txt")), std::string::npos) << r.err;
}

// Whatever a banked file is called, extracting it never writes over the bank.
TEST_F(Cli, TheBankIsNeverAnExtractionTarget) {
    MakeBankWithTwoFiles();
    std::filesystem::create_directory(P("elsewhere"));
    // A hard link is a second name for the same bank file. As a target it must be caught even
    // though its path differs.
    std::filesystem::create_hard_link(P("b.bnk"), P("elsewhere/hard.bnk"));
    struct Case {
        std::string storedName, outDir;
    };
    // First the stored name equals the bank's own name in its own folder, then the link's name in
    // the link's folder.
    for (const Case& c : {Case{"b.bnk", dir}, Case{"hard.bnk", P("elsewhere")}}) {
        // Each rename changes the bank, so its bytes are read again afterwards for the comparison.
        ASSERT_EQ(RunPw({"rename", P("b.bnk"), "1", c.storedName}).status, 0);
        const std::string bank = ReadText(P("b.bnk"));
        const auto r = RunPw({"extract", P("b.bnk"), "1", "-o", c.outDir});
        EXPECT_EQ(r.status, 1) << c.storedName << r.err;
        EXPECT_NE(r.err.find("is the bank itself"), std::string::npos) << r.err;
        EXPECT_TRUE(ReadText(P("b.bnk")) == bank) << c.storedName << ": the bank was written";
        EXPECT_EQ(r.out, "");
    }
}

// Names, comments and folders come from whoever made the bank: in text output nothing of them
// may reach the terminal as a control character or start a line of its own.
TEST_F(Cli, ControlCharactersInBankTextAreEscaped) {
    MakeBankWithTwoFiles();
    // The name carries a newline, an escape sequence, U+0085 as its UTF-8 pair, and DEL.
    const std::string name = "evil\nname\x1b[2J\xc2\x85\x7f.txt";
    ASSERT_EQ(RunPw({"rename", P("b.bnk"), "1", name}).status, 0);
    ASSERT_EQ(RunPw({"comment", P("b.bnk"), "2", "C:\\new\ta\\b\\"}).status, 0);
    // A carriage return in a folder name would move the cursor back to the start of the line in
    // text output.
    ASSERT_EQ(RunPw({"mkdir", P("b.bnk"), "dir\r"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> has;
    };
    const std::string escapedName = "evil\\nname\\x1b[2J\\u0085\\x7f.txt";
    const std::vector<Case> cases = {
        {{"ls", P("b.bnk")}, {escapedName, "# C:\\\\new\\ta\\b\\\n", "dir\\r/"}},
        {{"ls", P("b.bnk"), "--all"}, {escapedName}},
        {{"info", P("b.bnk")}, {"folder: dir\\r\n"}},
        {{"ls", P("b.bnk"), "--json"},
         {"\"name\": \"evil\\nname\\u001b[2J\\u0085\\u007f.txt\"",
          "\"comment\": \"C:\\\\new\\ta\\\\b\\\\\""}},
        // The name loses its controls on the way to the disk; the folder given keeps them.
        {{"extract", P("b.bnk"), "1", "-o", P("out\x1b\xc2\x9b")},
         {P("out") + "\\x1b\\u009b/evilname[2J.txt\n"}},
    };
    for (const auto& c : cases) {
        const auto r = RunPw(c.args);
        ASSERT_EQ(r.status, 0) << c.args[0] << r.err;
        EXPECT_FALSE(HasControlBytes(r.out)) << c.args[0] << r.out;
        EXPECT_FALSE(HasControlBytes(r.err)) << c.args[0] << r.err;
        for (const auto& text : c.has)
            EXPECT_NE(r.out.find(text), std::string::npos) << c.args[0] << ": " << text << "\n"
                                                           << r.out;
    }
    // The listing has one line per entry: none was forged by a name.
    const auto ls = RunPw({"ls", P("b.bnk")});
    // Three lines: the renamed file, two.bin, and the folder dir\r/. The comment shares its file's
    // line.
    EXPECT_EQ(std::count(ls.out.begin(), ls.out.end(), '\n'), 3) << ls.out;
    // An error line quoting a path from the command line is escaped as well.
    const auto add = RunPw({"add", P("b.bnk"), P("missing\x1b]0;title\x07")});
    EXPECT_EQ(add.status, 1);
    EXPECT_FALSE(HasControlBytes(add.err)) << add.err;
    EXPECT_NE(add.err.find("missing\\x1b]0;title\\x07"), std::string::npos) << add.err;
}

// A password source or a bank that never ends, or never starts, must not hang the command or
// fill its memory; each fails at once with one line naming the problem.
TEST_F(Cli, EndlessOrStuckInputsFailAtOnce) {
    MakeBankWithTwoFiles();
    // A FIFO with no writer would block a reader in open; it must be refused before that.
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    WriteText(P("long"), std::string(5000, 'x'));
    // 1024 bytes plus CRLF: the line ending is not counted toward the limit, so this password is
    // read whole and is merely wrong.
    WriteText(P("exact"), std::string(1024, 'y') + "\r\n");
    const std::string bank = ReadText(P("b.bnk"));
    struct Case {
        std::vector<std::string> args;
        std::string stdinPath;
        int status;
        std::string stderrHas;
    };
    // /dev/zero fails differently by route. As a password file it is not regular; as standard
    // input it is read until more than 1024 bytes arrive with no line end.
    const std::vector<Case> cases = {
        {{"ls", P("b.bnk"), "--password-file", "/dev/zero"}, "", 1, "not a regular file"},
        {{"ls", P("b.bnk"), "--password-file", P("fifo")}, "", 1, "not a regular file"},
        {{"ls", P("b.bnk"), "--password-file", P("long")}, "", 1, "longer than 1024 bytes"},
        {{"ls", P("b.bnk"), "--password-stdin"}, "/dev/zero", 1, "longer than 1024 bytes"},
        {{"ls", P("b.bnk"), "--password-file", P("exact")}, "", 3, "wrong password"},
        {{"ls", P("fifo"), "--password-file", P("pw")}, "", 1, "Not a regular file"},
        {{"add", P("b.bnk"), P("fifo"), "--password-file", P("pw")}, "", 1, "Not a regular file"},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args, "", c.stdinPath);
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        EXPECT_EQ(r.status, c.status) << all << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << all << r.err;
        // Each failure is exactly one line of standard error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << all << r.err;
    }
    auto info = RunPw({"info", P("b.bnk"), "--json"});
    // Only the exact case reached the password check, so one attempt was logged, and by its length
    // rather than its content. The fifo add added nothing.
    EXPECT_NE(info.out.find("\"file_count\": 2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("[1024 characters typed]"), std::string::npos)
        << "the 1024-byte line was read whole, without its line ending: " << info.out;
}

// A wrong password on a bank that cannot be written is refused all the same, but the message
// must not claim that it was recorded.
TEST_F(Cli, AWrongPasswordOnAReadOnlyBankIsNotClaimedAsRecorded) {
    MakeBankWithTwoFiles();
    std::filesystem::create_directory(P("ro"));
    std::filesystem::copy_file(P("b.bnk"), P("ro/b.bnk"));
    const std::string bank = ReadText(P("ro/b.bnk"));
    // Root ignores file modes, so it gets a private read-only mount of ro. Any other user is
    // stopped by making the bank readable by its owner only.
    Setup setup = Setup::ReadOnly;
    if (::geteuid() != 0) {
        std::filesystem::permissions(P("ro/b.bnk"), std::filesystem::perms::owner_read);
        setup = Setup::Plain;
    }
    // Returns the raw wait status as well, so a setup failure (kNoSetup) can be told from the
    // command's statuses.
    const auto run = [&](std::vector<std::string> args) {
        const pid_t pid = Spawn(std::move(args), "", setup, "");
        int st = 0;
        ::waitpid(pid, &st, 0);
        return std::pair(st, Collect(st, ""));
    };
    const auto [st, r] = run({"ls", P("ro/b.bnk"), "--password-file", P("bad")});
    if (WIFEXITED(st) && WEXITSTATUS(st) == kNoSetup)
        GTEST_SKIP() << "no read-only mount for root here";
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("wrong password (the attempt could not be recorded: the bank is "
                         "read-only)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("has been recorded"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(P("ro/b.bnk")), bank);

    // It opens for reading; every change is refused with the reason, before anything is done.
    const auto [lsSt, ls] = run({"ls", P("ro/b.bnk"), "--password-file", P("pw")});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find("one.txt"), std::string::npos);
    WriteText(P("newpw"), "new one\n");
    // Every changing command is refused up front with status 1 and the same message naming the
    // command and the bank.
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"rm", P("ro/b.bnk"), "1"},
          {"rename", P("ro/b.bnk"), "1", "x"},
          {"comment", P("ro/b.bnk"), "1", "x"},
          {"mv", P("ro/b.bnk"), "1", "/"},
          {"mkdir", P("ro/b.bnk"), "x"},
          {"add", P("ro/b.bnk"), P("one.txt")},
          {"crc", P("ro/b.bnk")},
          {"reindex", P("ro/b.bnk")},
          {"passwd", P("ro/b.bnk"), "--new-password-file", P("newpw")}}) {
        std::vector<std::string> args = change;
        args.insert(args.end(), {"--password-file", P("pw")});
        const auto [cst, c] = run(args);
        EXPECT_EQ(c.status, 1) << change[0] << c.err;
        EXPECT_NE(c.err.find("cofferlane-cli " + change[0] + ": " + P("ro/b.bnk") +
                             ": not changed: the bank file cannot be written (it is read-only)"),
                  std::string::npos)
            << c.err;
    }
    // The bank is byte for byte as it was before all the refusals.
    EXPECT_EQ(ReadText(P("ro/b.bnk")), bank);

    // Where it can be written, it is recorded and says so.
    const auto rw = Run({"ls", P("b.bnk"), "--password-file", P("bad")});
    EXPECT_EQ(rw.status, 3);
    EXPECT_NE(rw.err.find("the attempt has been recorded"), std::string::npos) << rw.err;
}

// -o DIR: a link to a folder is a folder; a missing folder is made, owner-only, but not its
// missing parents.
TEST_F(Cli, ExtractOutputFolder) {
    MakeBankWithTwoFiles();
    std::filesystem::create_directory(P("real"));
    std::filesystem::create_directory_symlink(P("real"), P("link"));
    std::filesystem::create_symlink(P("one.txt"), P("filelink"));
    struct Case {
        std::string outDir;
        int status;
        std::string written;  // where one.txt must appear
    };
    // A link to a folder counts as the folder, with or without a trailing slash. A missing folder
    // is made only when its parent exists. A link to a file, or a file itself, is refused.
    const std::vector<Case> cases = {
        {P("link"), 0, P("real/one.txt")},
        {P("link") + "/", 0, P("real/one.txt")},
        {P("new"), 0, P("new/one.txt")},
        {P("missing/new"), 1, ""},
        {P("filelink"), 1, ""},
        {P("one.txt"), 1, ""},
    };
    for (const auto& c : cases) {
        const auto r = RunPw({"extract", P("b.bnk"), "1", "-o", c.outDir});
        EXPECT_EQ(r.status, c.status) << c.outDir << r.err;
        if (!c.written.empty()) {
            EXPECT_EQ(ReadText(c.written), "first file\n") << c.outDir;
        }
    }
    // The folder extract made is owner-only: only the owner's read, write and execute bits are
    // set.
    EXPECT_EQ(std::filesystem::status(P("new")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists(P("missing")));
    // one.txt was given as -o, and the refusal wrote nothing into it.
    EXPECT_EQ(ReadText(P("one.txt")), "first file\n");
}

TEST_F(Cli, WipePurgeAndHelp) {
    WriteText(P("victim"), std::string(1000, 'v'));
    // wipe needs no password; on a name that no longer exists it fails with status 1.
    EXPECT_EQ(Run({"wipe", P("victim")}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(P("victim")));
    EXPECT_EQ(Run({"wipe", P("victim")}).status, 1);

    // This folder lies under XDG_RUNTIME_DIR as set in SetUp, which is where purge finds the files
    // it reports.
    std::filesystem::create_directory(P("cofferlane"));
    std::filesystem::permissions(P("cofferlane"), std::filesystem::perms::owner_all);
    WriteText(P("cofferlane/BNKleft.tmp"), "left behind");
    // The copies of a program that was killed, with what programs make beside them.
    std::filesystem::create_directories(P("cofferlane/open-77/autosave"));
    WriteText(P("cofferlane/open-77/notes.txt"), "plaintext");
    WriteText(P("cofferlane/open-77/autosave/notes.txt~"), "plaintext");
    // purge removes the left-over file and the whole open-77 folder, naming each on standard
    // output, with its summary on standard error.
    auto purge = Run({"purge"});
    EXPECT_EQ(purge.status, 0) << purge.err;
    EXPECT_NE(purge.err.find("Temporary Files Purged"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(P("cofferlane/BNKleft.tmp")));
    EXPECT_FALSE(std::filesystem::exists(P("cofferlane/open-77")));
    EXPECT_NE(purge.out.find("wiped " + P("cofferlane/BNKleft.tmp") + "\n"), std::string::npos)
        << purge.out;
    EXPECT_NE(purge.out.find("wiped " + P("cofferlane/open-77") + "\n"), std::string::npos)
        << purge.out;
    // Something that cannot be wiped is named, and the purge fails.
    std::filesystem::create_directory(P("cofferlane/not-ours"));
    const auto left = Run({"purge"});
    // A folder it did not make is left in place and reported on standard output, and the summary
    // message is withheld.
    EXPECT_EQ(left.status, 1);
    EXPECT_NE(left.out.find("left " + P("cofferlane/not-ours") +
                            ": a folder that Cofferlane did not make\n"),
              std::string::npos)
        << left.out;
    EXPECT_EQ(left.err.find("Temporary Files Purged"), std::string::npos) << left.err;

    EXPECT_EQ(Run({"--help"}).status, 0);
    // Each command's help exits 0 and names the command in its usage text.
    for (const char* cmd :
         {"create", "add", "ls", "extract", "cat", "rm", "rename", "comment", "mkdir", "rmdir",
          "mv", "reindex", "passwd", "crc", "verify", "info", "wipe", "purge"}) {
        auto h = Run({cmd, "--help"});
        EXPECT_EQ(h.status, 0) << cmd;
        EXPECT_NE(h.out.find(std::string("cofferlane-cli ") + cmd), std::string::npos) << cmd;
    }
}

TEST_F(Cli, PasswdReencryptsUnderTheNewPasswordAndCipher) {
    MakeBankWithTwoFiles();
    ASSERT_EQ(RunPw({"mkdir", P("b.bnk"), "Work"}).status, 0);
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("one.txt"), "--folder", "Work"}).status, 0);
    ASSERT_EQ(RunPw({"comment", P("b.bnk"), "2", "a note"}).status, 0);
    // The listing but for the data CRCs, which change with the key.
    const auto listing = [](std::string json) {
        const std::string key = "\"crc\": ";
        for (auto at = json.find(key); at != std::string::npos; at = json.find(key, at))
            json.erase(at, json.find_first_not_of("0123456789", at + key.size()) - at);
        return json;
    };
    const std::string listed = listing(RunPw({"ls", P("b.bnk"), "--all", "--json"}).out);
    // The new password contains a non-ASCII character.
    WriteText(P("newpw"), "n\xC3\xA9w one\n");

    // After des in ofb mode, the old password must fail with status 3.
    auto r = RunPw({"passwd", P("b.bnk"), "--cipher", "des", "--mode", "ofb", "--new-password-file",
                    P("newpw")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunPw({"ls", P("b.bnk")}).status, 3) << "the old password no longer opens it";
    const std::vector<std::string> newPw = {"--password-file", P("newpw")};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), newPw.begin(), newPw.end());
        return Run(std::move(args));
    };
    // Names, folders, comments and sizes survive; only the CRCs differ.
    EXPECT_EQ(listing(with({"ls", P("b.bnk"), "--all", "--json"}).out), listed);
    EXPECT_EQ(with({"cat", P("b.bnk"), "2"}).out, ReadText(P("two.bin")));
    EXPECT_EQ(with({"cat", P("b.bnk"), "3"}).out, "first file\n");
    // des in ofb mode shows cipher code 114.
    EXPECT_NE(with({"info", P("b.bnk"), "--json"}).out.find("\"cipher_code\": 114"),
              std::string::npos);

    // Cipher and mode each default to the bank's own.
    WriteText(P("third"), "third\n");
    // With only --mode given, the cipher stays des and the code moves from 114 to 112.
    ASSERT_EQ(
        with({"passwd", P("b.bnk"), "--mode", "cfb", "--new-password-file", P("third")}).status, 0);
    auto info = Run({"info", P("b.bnk"), "--json", "--password-file", P("third")});
    EXPECT_NE(info.out.find("\"cipher_code\": 112"), std::string::npos) << info.out;
    EXPECT_EQ(Run({"cat", P("b.bnk"), "2", "--password-file", P("third")}).out,
              ReadText(P("two.bin")));
}

TEST_F(Cli, PasswdRefusalsLeaveTheBankAsItWas) {
    MakeBankWithTwoFiles();
    WriteText(P("newpw"), "new one\n");
    WriteText(P("emptypw"), "\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stderrHas;
    };
    // Each refusal comes before the bank is rewritten. The fourth case has no new-password option
    // and no terminal to ask on.
    const std::vector<Case> cases = {
        {{"--password-file", P("bad"), "--new-password-file", P("newpw")}, 3, "wrong password"},
        {{"--password-file", P("pw"), "--new-password-file", P("emptypw")}, 1, "empty"},
        {{"--password-file", P("pw"), "--new-password-file", P("missing")},
         1,
         "cannot read the password file"},
        {{"--password-file", P("pw")}, 1, "no terminal to ask for the new password"},
        {{"--password-file", P("pw"), "--new-password-file", P("newpw"), "--mode", "xts"},
         2,
         "unknown mode"},
        {{"--password-file", P("pw"), "--new-password-file", P("newpw"), "--cipher", "aes"},
         2,
         "unknown cipher"},
    };
    for (const auto& c : cases) {
        std::string all = "passwd ";
        for (const auto& a : c.args) all += a + " ";
        const std::string before = ReadText(P("b.bnk"));
        std::vector<std::string> args = {"passwd", P("b.bnk")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        EXPECT_EQ(r.status, c.status) << all << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << all << r.err;
        if (c.status != 3) {  // a wrong password is recorded in the bank
            EXPECT_EQ(ReadText(P("b.bnk")), before) << all;
        }
        // After every case, the recorded wrong password included, the old password still opens the
        // bank and its data is whole.
        EXPECT_EQ(RunPw({"cat", P("b.bnk"), "2"}).out, ReadText(P("two.bin"))) << all;
    }
    // No case let the new password take effect.
    EXPECT_EQ(Run({"ls", P("b.bnk"), "--password-file", P("newpw")}).status, 3);
}

TEST_F(Cli, PasswdAsksForTheNewPasswordTwiceOnTheTerminal) {
    MakeBankWithTwoFiles();
    const std::string before = ReadText(P("b.bnk"));
    // Two different answers end with status 1 and the bank unchanged. The check that no typed text
    // was shown proves echo was off at both prompts.
    auto differ = RunOnTerminal({"passwd", P("b.bnk"), "--password-file", P("pw")},
                                {"typed once", "typed twice"});
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_NE(differ.out.find("New password: "), std::string::npos) << differ.out;
    EXPECT_NE(differ.out.find("New password again: "), std::string::npos) << differ.out;
    EXPECT_NE(differ.err.find("the two passwords differ"), std::string::npos) << differ.err;
    EXPECT_EQ(differ.out.find("typed"), std::string::npos) << "no echo";
    EXPECT_EQ(ReadText(P("b.bnk")), before);

    auto same = RunOnTerminal({"passwd", P("b.bnk"), "--password-file", P("pw")},
                              {"typed twice", "typed twice"});
    ASSERT_EQ(same.status, 0) << same.err;
    // The typed line without its newline is the password, just as a password file's first line is.
    WriteText(P("typed"), "typed twice\n");
    EXPECT_EQ(Run({"cat", P("b.bnk"), "2", "--password-file", P("typed")}).out,
              ReadText(P("two.bin")));
}

// recover: a bank whose header is gone gives back its files into a new bank, with their names,
// folders and comments; one whose data is damaged gives back the rest, says which is lost and
// exits 3. The damaged bank is never written.
TEST_F(Cli, RecoverGivesBackWhatADamagedBankStillHolds) {
    MakeBankWithTwoFiles();
    ASSERT_EQ(RunPw({"mkdir", P("b.bnk"), "Work"}).status, 0);
    WriteText(P("three.txt"), "in a folder");
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("three.txt"), "--folder", "Work"}).status, 0);
    // The comment on file 1 must survive the lost header, as the listing of the new bank checks
    // below.
    ASSERT_EQ(RunPw({"comment", P("b.bnk"), "1", "the first"}).status, 0);

    std::string bank = ReadText(P("b.bnk"));
    // Zeroing the whole 32936-byte header leaves only records and data; the exact report below
    // lists all three files, numbered in bank order.
    std::fill_n(bank.begin(), 32936, '\0');
    WriteText(P("zeroed.bnk"), bank);
    auto r = RunPw({"recover", P("zeroed.bnk"), "--output", P("new.bnk")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 files found: 3 recovered into " + P("new.bnk") +
                         ", 0 lost\n"
                         "\n"
                         "recovered as 1: one.txt, 11 bytes\n"
                         "recovered as 2: two.bin, 70000 bytes\n"
                         "recovered as 3: three.txt (folder Work), 11 bytes\n"
                         "The bank header could not be read: the cipher was found by trying the "
                         "password on the files and the folders were rebuilt from them; the bank "
                         "comment and the wrong-password log are lost.\n");
    EXPECT_EQ(ReadText(P("zeroed.bnk")), bank);
    const auto ls = RunPw({"ls", P("new.bnk"), "--all", "--json"});
    EXPECT_NE(ls.out.find("\"folder\": \"Work\""), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("\"comment\": \"the first\""), std::string::npos) << ls.out;
    EXPECT_EQ(RunPw({"verify", P("new.bnk")}).status, 0);
    EXPECT_EQ(RunPw({"cat", P("new.bnk"), "2"}).out, ReadText(P("two.bin")));

    bank = ReadText(P("b.bnk"));
    bank[32936 + 1748 + 16 + 1748 + 30000] ^= 0x10;  // inside two.bin's data
    WriteText(P("flipped.bnk"), bank);
    r = RunPw({"recover", P("flipped.bnk"), "-o", P("rest.bnk")});
    EXPECT_EQ(r.status, 3) << r.err;
    // 34700 is the second record's position, 32936 + 1748 + 16, and 70008 is two.bin's 70000 bytes
    // as stored.
    EXPECT_NE(r.out.find("lost: two.bin (bank index 2, record at byte 34700), 70008 bytes stored: "
                         "its data fails its CRC check\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("3 files found: 2 recovered into " + P("rest.bnk") + ", 1 lost\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadText(P("flipped.bnk")), bank);
    const auto rest = RunPw({"ls", P("rest.bnk"), "--all"});
    EXPECT_NE(rest.out.find("one.txt"), std::string::npos) << rest.out;
    EXPECT_EQ(rest.out.find("two.bin"), std::string::npos) << rest.out;
}

TEST_F(Cli, RecoverRefusalsWriteNothing) {
    MakeBankWithTwoFiles();
    std::string bank = ReadText(P("b.bnk"));
    std::fill_n(bank.begin(), 32936, '\0');
    WriteText(P("zeroed.bnk"), bank);
    const std::string intact = ReadText(P("b.bnk"));
    WriteText(P("taken.bnk"), "someone's file");
    WriteText(P("notabank"), std::string(40000, 'x'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stderrHas;
    };
    // The first case lacks -o, a usage error with status 2. The wrong password fails on both the
    // intact and the zeroed bank, and neither is written.
    const std::vector<Case> cases = {
        {{"recover", P("b.bnk"), "--password-file", P("bad")}, 2, "needs --output"},
        // A wrong password is not recorded in the bank: it is not written at all.
        {{"recover", P("b.bnk"), "-o", P("new.bnk"), "--password-file", P("bad")},
         3,
         "fits this bank under no cipher"},
        {{"recover", P("zeroed.bnk"), "-o", P("new.bnk"), "--password-file", P("bad")},
         3,
         "fits this bank under no cipher"},
        {{"recover", P("notabank"), "-o", P("new.bnk"), "--password-file", P("pw")},
         1,
         "no banked file could be recovered"},
        // Refused before the password is asked for (there is none here to give).
        {{"recover", P("b.bnk"), "-o", P("taken.bnk")}, 1, "already exists"},
    };
    for (const auto& c : cases) {
        const auto r = Run(c.args);
        std::string all;
        for (const auto& a : c.args) all += a + " ";
        EXPECT_EQ(r.status, c.status) << all << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << all << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << all << r.err;
        // No case may leave new.bnk behind, not even in part.
        EXPECT_FALSE(std::filesystem::exists(P("new.bnk"))) << all;
    }
    EXPECT_EQ(ReadText(P("b.bnk")), intact);
    EXPECT_EQ(ReadText(P("zeroed.bnk")), bank);
    EXPECT_EQ(ReadText(P("taken.bnk")), "someone's file");
}

// Reading is all recover needs: a damaged bank on a read-only mount is recovered from.
TEST_F(Cli, RecoverReadsABankItCannotWrite) {
    MakeBankWithTwoFiles();
    std::filesystem::create_directory(P("ro"));
    std::string bank = ReadText(P("b.bnk"));
    std::fill_n(bank.begin(), 32936, '\0');
    WriteText(P("ro/b.bnk"), bank);
    Setup setup = Setup::ReadOnly;
    // For a non-root user, ro is made read and search only, so neither the bank nor its folder is
    // writable. Its mode is restored after the run so the scratch folder can be removed.
    if (::geteuid() != 0) {
        std::filesystem::permissions(
            P("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        setup = Setup::Plain;
    }
    const pid_t pid = Spawn(
        {"recover", P("ro/b.bnk"), "-o", P("new.bnk"), "--password-file", P("pw")}, "", setup, "");
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (WIFEXITED(st) && WEXITSTATUS(st) == kNoSetup)
        GTEST_SKIP() << "no read-only mount for root here";
    const Result r = Collect(st, "");
    std::filesystem::permissions(P("ro"), std::filesystem::perms::owner_all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadText(P("ro/b.bnk")), bank);
    EXPECT_EQ(RunPw({"cat", P("new.bnk"), "1"}).out, "first file\n");
}

// What a command prints must reach its output: a full disk makes it a failure, not a success.
TEST_F(Cli, AFailedWriteToStandardOutputIsAFailure) {
    MakeBankWithTwoFiles();
    std::filesystem::create_directory(P("out"));
    std::filesystem::create_directory(P("cofferlane"));
    std::filesystem::permissions(P("cofferlane"), std::filesystem::perms::owner_all);
    WriteText(P("cofferlane/BNKleft.tmp"), "for purge to report");
    // /dev/full can be opened but fails every write with ENOSPC. Spawn opens it without creating
    // or truncating it.
    m_stdout = "/dev/full";
    const std::vector<std::vector<std::string>> commands = {
        {"ls", P("b.bnk")},
        {"ls", P("b.bnk"), "--json"},
        {"info", P("b.bnk")},
        {"info", P("b.bnk"), "--json"},
        {"crc", P("b.bnk")},
        {"verify", P("b.bnk")},
        {"extract", P("b.bnk"), "1", "-o", P("out")},
        {"cat", P("b.bnk"), "2"},
        {"purge"},
        {"--help"},
        {"ls", "--help"},
    };
    for (const auto& c : commands) {
        std::vector<std::string> args = c;
        // The password option is added only where a bank follows the command, so purge and both
        // help forms get none.
        if (c.size() > 1 && c[1] != "--help") args.insert(args.end(), {"--password-file", P("pw")});
        const auto r = Run(args);
        EXPECT_EQ(r.status, 1) << c[0] << " " << (c.size() > 1 ? c[1] : "") << "\n" << r.err;
        // Each command must exit 1 and report ENOSPC's error text on standard error, which still
        // goes to its capture file.
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << c[0] << r.err;
    }
    // Cleared so that any later spawn in this test writes to its own capture file again.
    m_stdout.clear();
}

// What a file is, is told before any password is asked: here there is no terminal and no
// password option, so asking would fail with another message.
TEST_F(Cli, AFileIsCheckedBeforeAnyPasswordIsAsked) {
    MakeBankWithTwoFiles();
    const std::string bank = ReadText(P("b.bnk"));
    // A PDF-like start, random bytes, an empty file, a cut header and a missing file must each be
    // judged before any password is sought.
    WriteText(P("renamed.pdf.bnk"), "%PDF-1.4\n" + Random(5000, 7));
    WriteText(P("random.bnk"), Random(40000, 8));
    WriteText(P("truncated.bnk"), bank.substr(0, 10000));
    WriteText(P("empty.bnk"), "");
    const struct {
        std::string file;
        int status;
        std::string says;
    } cases[] = {
        {P("renamed.pdf.bnk"), 3, ": not a Cofferlane bank\n"},
        {P("random.bnk"), 3, ": not a Cofferlane bank\n"},
        {P("empty.bnk"), 3, ": not a Cofferlane bank\n"},
        {P("truncated.bnk"), 3, ": damaged: the header is cut short (10000 of 32936 bytes)\n"},
        {P("missing.bnk"), 1, ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"ls", "rm"}) {
            std::vector<std::string> args = {command, c.file};
            // rm needs an index, which is given so that only the file's state can fail it.
            if (std::string(command) == "rm") args.push_back("1");
            const auto r = Run(args);
            EXPECT_EQ(r.status, c.status) << command << " " << c.file << r.err;
            EXPECT_NE(r.err.find(c.file + c.says), std::string::npos) << c.file << r.err;
            // No message may mention a password, as it would if the command asked first with no
            // terminal to ask on.
            EXPECT_EQ(r.err.find("password"), std::string::npos) << "asked first: " << r.err;
        }
    }
}

// An option that takes a value, given twice, is refused: which one was meant cannot be told.
TEST_F(Cli, AValueOptionGivenTwiceIsRefused) {
    MakeBankWithTwoFiles();
    const std::string bank = ReadText(P("b.bnk"));
    // Both the separate and the = spellings count, and even the same value given twice is refused.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls", P("b.bnk"), "--password-file", P("bad"), "--password-file",
                                   P("pw")},
          {"ls", P("b.bnk"), "--password-file=" + P("pw"), "--password-file=" + P("pw")},
          {"extract", P("b.bnk"), "1", "-o", P("a"), "-o", P("b"), "--password-file", P("pw")}}) {
        const auto r = Run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(" given twice"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadText(P("b.bnk")), bank) << "no attempt was recorded";
}

// rm --reindex deletes first; a re-index that then fails says that the files are gone and
// only their space is still taken.
TEST_F(Cli, RmWhoseReindexFailsSaysTheFilesWereDeleted) {
    MakeBankWithTwoFiles();
    WriteText(P("three.txt"), "third");
    ASSERT_EQ(RunPw({"add", P("b.bnk"), P("three.txt")}).status, 0);
    // File 3's record claims more data than the bank holds: a re-index refuses it.
    std::string bank = ReadText(P("b.bnk"));
    std::uint32_t third = 0;
    // A 4-byte value at 524 + 8 in the header is read in host byte order as the third record's
    // position, and the byte 972 + 3 into that record is set to 0x40.
    std::memcpy(&third, bank.data() + 524 + 8, 4);
    bank[third + 972 + 3] = 0x40;
    WriteText(P("b.bnk"), bank);
    // rm --reindex deletes file 1 first. The re-index then meets the altered record, which after
    // the deletion is banked file 2.
    const auto r = RunPw({"rm", P("b.bnk"), "1", "--reindex"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cofferlane-cli rm: banked file 1 deleted, but the re-index failed: "
                         "Error whilst Re-indexing bank: " +
                         P("b.bnk") + ": Banked file 2 is damaged"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("their bytes stay in the bank until a re-index succeeds"),
              std::string::npos)
        << r.err;
    const auto info = RunPw({"info", P("b.bnk"), "--json"});
    // The deletion stands: two files remain and a re-index is still needed.
    EXPECT_NE(info.out.find("\"file_count\": 2"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"needs_reindex\": true"), std::string::npos) << info.out;
}

// An interrupt at the password prompt ends the command as it would, but gives the terminal its
// echo back first.
TEST_F(Cli, AnInterruptAtThePasswordPromptGivesTheTerminalItsEchoBack) {
    MakeBankWithTwoFiles();
    // Each signal gets its own terminal and its own child.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master) | ::unlockpt(master), 0);
        m_terminal = ::ptsname(master);
        const int slave = ::open(m_terminal.c_str(), O_RDWR | O_NOCTTY);
        const pid_t pid = Spawn({"ls", P("b.bnk")}, "", Setup::Terminal, ".tty");
        std::string shown;
        termios t{};
        bool silent = false;
        // Waits up to about 5 seconds (500 polls of 10 ms) for the prompt to appear and for echo
        // to be off on the slave side.
        for (int i = 0; i < 500 && !silent; ++i) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[64];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) shown.append(buf, static_cast<std::size_t>(n));
            }
            silent = shown.find("Password: ") != std::string::npos && ::tcgetattr(slave, &t) == 0 &&
                     (t.c_lflag & ECHO) == 0;
        }
        ASSERT_TRUE(silent) << "the prompt did not turn echo off: " << shown;
        // With the terminal's default settings, the line discipline turns byte 0x03 into SIGINT
        // for the foreground group, as a real Ctrl-C would.
        if (sig == SIGINT)
            ASSERT_EQ(::write(master, "\x03", 1), 1);  // Ctrl-C as the user types it
        else
            ::kill(pid, sig);
        int st = 0;
        ::waitpid(pid, &st, 0);
        // The command must die by that same signal rather than exit with a status, and echo must
        // be back on afterwards.
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig;
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        EXPECT_NE(t.c_lflag & ECHO, 0u) << "echo left off after signal " << sig;
        ::close(slave);
        ::close(master);
    }
}

// A new password or a re-index replaces the bank with a new file: it keeps the bank's mode,
// and its owner and group where the command may give them; another name of the bank (a hard
// link) keeps the old bank whole instead of being overwritten.
TEST_F(Cli, PasswdAndReindexKeepModeOwnerAndOtherNames) {
    MakeBankWithTwoFiles();
    WriteText(P("newpw"), "new one\n");
    // Mode 0640 and, as root, owner 1234 and group 5678 are set first, so a replacement made fresh
    // would show different values.
    ASSERT_EQ(::chmod(P("b.bnk").c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(P("b.bnk").c_str(), 1234, 5678), 0);
    }
    const auto expectKept = [&](const std::string& what) {
        struct stat st {};
        ASSERT_EQ(::stat(P("b.bnk").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
        if (root) {
            EXPECT_EQ(st.st_uid, 1234u) << what;
            EXPECT_EQ(st.st_gid, 5678u) << what;
        }
    };
    // A deletion gives the re-index something to drop.
    ASSERT_EQ(RunPw({"rm", P("b.bnk"), "1"}).status, 0);
    const auto re = RunPw({"reindex", P("b.bnk")});
    ASSERT_EQ(re.status, 0) << re.err;
    expectKept("reindex");

    // backup.bnk is a second name for the re-indexed bank. passwd must leave it holding the old
    // bytes, which still open with the old password.
    ASSERT_EQ(::link(P("b.bnk").c_str(), P("backup.bnk").c_str()), 0);
    const std::string old = ReadText(P("b.bnk"));
    const auto pw = RunPw({"passwd", P("b.bnk"), "--new-password-file", P("newpw")});
    ASSERT_EQ(pw.status, 0) << pw.err;
    expectKept("passwd");
    EXPECT_NE(pw.err.find("The old bank's bytes were not overwritten: another name (a hard link) "
                          "still reaches its bytes"),
              std::string::npos)
        << pw.err;
    EXPECT_EQ(ReadText(P("backup.bnk")), old) << "the other name's bank was overwritten";
    EXPECT_EQ(RunPw({"cat", P("backup.bnk"), "1"}).out, ReadText(P("two.bin")));
    EXPECT_EQ(Run({"cat", P("b.bnk"), "1", "--password-file", P("newpw")}).out,
              ReadText(P("two.bin")));
}

// A user who may write a shared bank but not give files away: the new bank is theirs, and the
// command says so.
TEST_F(Cli, PasswdSaysWhenTheOwnerCannotBeKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    // 0711 lets the other user pass through the scratch folder. shared gets a second chmod to 0777
    // because mkdir's mode is cut by the umask, and that user must be able to make the new file
    // there.
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(P("shared").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(P("shared").c_str(), 0777), 0);
    ASSERT_EQ(RunPw({"create", P("shared/b.bnk")}).status, 0);
    WriteText(P("shared/pw"), "secret\n");
    WriteText(P("shared/newpw"), "new one\n");
    ASSERT_EQ(::chmod(P("shared/pw").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(P("shared/newpw").c_str(), 0644), 0);
    // The bank belongs to user 1234 and to kOtherGroup with mode 0664, so the other user may write
    // it through the group.
    ASSERT_EQ(::chown(P("shared/b.bnk").c_str(), 1234, kOtherGroup), 0);
    ASSERT_EQ(::chmod(P("shared/b.bnk").c_str(), 0664), 0);
    const pid_t pid = Spawn({"passwd", P("shared/b.bnk"), "--password-file", P("shared/pw"),
                             "--new-password-file", P("shared/newpw")},
                            "", Setup::AsUser, ".other");
    int st = 0;
    ::waitpid(pid, &st, 0);
    const Result r = Collect(st, ".other");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat s {};
    ASSERT_EQ(::stat(P("shared/b.bnk").c_str(), &s), 0);
    // The replacement belongs to the user who ran passwd, while group and mode are kept. The
    // message names both the new owner and the one that could not be restored.
    EXPECT_EQ(s.st_uid, kOtherUser);
    EXPECT_EQ(s.st_gid, kOtherGroup) << "the group was the user's to keep";
    EXPECT_EQ(s.st_mode & 07777, 0664u);
    EXPECT_NE(r.err.find("now belongs to user 4321, group 4321: it could not be given back to "
                         "user 1234, group 4321 (not permitted)"),
              std::string::npos)
        << r.err;
}

// A wipe never destroys what another name still reaches.
TEST_F(Cli, WipeLeavesAFileThatAnotherNameReaches) {
    WriteText(P("victim"), std::string(1000, 'v'));
    // The hard link gives the file a second name. wipe must refuse with status 1 and leave the
    // bytes under both names whole.
    ASSERT_EQ(::link(P("victim").c_str(), P("other").c_str()), 0);
    const auto r = Run({"wipe", P("victim")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(P("victim") + " was not wiped: another name (a hard link) still "
                                       "reaches its bytes"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadText(P("victim")), std::string(1000, 'v'));
    EXPECT_EQ(ReadText(P("other")), std::string(1000, 'v'));
}

// New banks are Blowfish in CBC mode unless asked otherwise.
TEST_F(Cli, NewBanksAreBlowfishCbcByDefault) {
    ASSERT_EQ(RunPw({"create", P("b.bnk")}).status, 0);
    const auto info = RunPw({"info", P("b.bnk"), "--json"});
    // A bank made with default options reports cipher code 88, named blowfish-cbc.
    EXPECT_NE(info.out.find("\"cipher_code\": 88, \"cipher\": \"blowfish-cbc\""), std::string::npos)
        << info.out;
}

}  // namespace
