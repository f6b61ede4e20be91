#include "Password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace cofferlane::cli {
namespace {

constexpr std::size_t kTooLong = static_cast<std::size_t>(-1);

// Room for the longest password and its "\r\n".
using LineBuffer = std::array<char, kMaxPasswordBytes + 2>;

ssize_t ReadSome(int fd, char* into, std::size_t n, const std::string& what) {
    while (true) {
        const ssize_t got = ::read(fd, into, n);
        if (got >= 0) return got;
        if (errno != EINTR) throw PasswordError("cannot read the password from " + what);
    }
}

// Fills `buf` from fd until a line ending, the end of input or a full buffer; returns the
// number of bytes read. `exact`: take no byte past the line ending, for input that another
// reader may go on with after us (a shared pipe).
std::size_t Fill(int fd, LineBuffer& buf, bool exact, const std::string& what) {
    std::size_t have = 0;
    while (have < buf.size()) {
        const ssize_t got = ReadSome(fd, buf.data() + have, exact ? 1 : buf.size() - have, what);
        if (got == 0) break;
        const std::size_t before = have;
        have += static_cast<std::size_t>(got);
        if (std::memchr(buf.data() + before, '\n', have - before)) break;
    }
    return have;
}

// The first line in buf[0, have) without its line ending; kTooLong in `length` when the
// buffer filled up without one.
std::size_t LineLength(const LineBuffer& buf, std::size_t have, std::size_t& consumed) {
    const void* nl = std::memchr(buf.data(), '\n', have);
    std::size_t length;
    if (nl) {
        length = static_cast<std::size_t>(static_cast<const char*>(nl) - buf.data());
        consumed = length + 1;
    } else {
        if (have == buf.size()) return kTooLong;
        length = have;
        consumed = have;
    }
    if (length > 0 && buf[length - 1] == '\r') --length;
    return length > kMaxPasswordBytes ? kTooLong : length;
}

SecureString FirstLine(int fd, const std::string& what) {
    struct stat st {};
    const bool seekable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A pipe may be read by the next command after us: it is read a byte at a time (a bounded
    // number of reads), everything else in blocks.
    const bool exact = !seekable && !::isatty(fd);
    LineBuffer buf{};
    const std::size_t have = Fill(fd, buf, exact, what);
    std::size_t consumed = 0;
    const std::size_t length = LineLength(buf, have, consumed);
    // Give back what was read past the line, so the rest stays for whoever reads next.
    if (seekable && consumed < have)
        (void)::lseek(fd, -static_cast<off_t>(have - consumed), SEEK_CUR);
    SecureString line;
    if (length != kTooLong) line.assign(buf.data(), length);
    ::explicit_bzero(buf.data(), buf.size());
    if (length == kTooLong)
        throw PasswordError("the first line of " + what + " is longer than " +
                            std::to_string(kMaxPasswordBytes) + " bytes; it is not a password");
    return line;
}

// A pipe handed over by the shell (such as <(command), or /dev/stdin of a pipeline) rather
// than a FIFO with a name in a folder, which may never get a writer.
bool IsAnonymousPipe(int fd) {
    char link[64];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
    return n > 5 && std::string_view(link, static_cast<std::size_t>(n)).rfind("pipe:", 0) == 0;
}

SecureString FromFile(const std::string& path) {
    const std::string what = "the password file " + path;
    // Not blocking in open: a FIFO without a writer would hold it forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw PasswordError("cannot read " + what + ": " + std::strerror(errno));
    struct stat st {};
    const bool fine =
        ::fstat(fd, &st) == 0 &&
        (S_ISREG(st.st_mode) || (S_ISFIFO(st.st_mode) && IsAnonymousPipe(fd)) || ::isatty(fd));
    if (!fine) {
        ::close(fd);
        throw PasswordError(what +
                            " is not a regular file (a named pipe, device or socket); "
                            "use a file, a pipe from the shell or --password-stdin");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    try {
        SecureString pw = FirstLine(fd, what);
        ::close(fd);
        return pw;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// The terminal's settings from before the prompt turned echo off, for a signal that arrives
// meanwhile: a Ctrl-C must not leave the user's terminal without echo.
volatile std::sig_atomic_t g_echoOff = 0;
int g_tty = -1;
termios g_saved{};
termios g_quiet{};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void RestoreEchoAndResend(int sig) {
    const int saved = errno;
    if (g_echoOff) {
        ::tcsetattr(g_tty, TCSAFLUSH, &g_saved);
        (void)!::write(g_tty, "\n", 1);
    }
    // The signal does what it would have done: end the process, or stop it (Ctrl-Z).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    // Continued after a stop: back to the prompt as it was.
    struct sigaction again {};
    again.sa_handler = RestoreEchoAndResend;
    ::sigemptyset(&again.sa_mask);
    ::sigaction(sig, &again, nullptr);
    if (g_echoOff) ::tcsetattr(g_tty, TCSAFLUSH, &g_quiet);
    errno = saved;
}

SecureString Prompt(int tty, const std::string& prompt) {
    (void)!::write(tty, prompt.data(), prompt.size());
    termios old{};
    const bool haveTerm = ::tcgetattr(tty, &old) == 0;
    struct sigaction before[std::size(kPromptSignals)] = {};
    if (haveTerm) {
        g_tty = tty;
        g_saved = old;
        g_quiet = old;
        g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        struct sigaction act {};
        act.sa_handler = RestoreEchoAndResend;
        ::sigemptyset(&act.sa_mask);
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &act, &before[i]);
        g_echoOff = 1;
        ::tcsetattr(tty, TCSAFLUSH, &g_quiet);
    }
    struct Restore {
        int tty;
        bool haveTerm;
        termios old;
        struct sigaction* before;
        ~Restore() {
            if (haveTerm) {
                ::tcsetattr(tty, TCSAFLUSH, &old);
                g_echoOff = 0;
                for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
                    ::sigaction(kPromptSignals[i], &before[i], nullptr);
            }
            (void)!::write(tty, "\n", 1);
        }
    } restore{tty, haveTerm, old, before};
    return FirstLine(tty, "the terminal");
}

}  // namespace

SecureString ReadPassword(const PasswordSource& source, bool confirm, std::string_view label) {
    if (source.file) return FromFile(*source.file);
    if (source.fromStdin) return FirstLine(STDIN_FILENO, "standard input");
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        throw PasswordError(
            "no terminal to ask for the password: use --password-file or --password-stdin");
    try {
        SecureString pw = Prompt(tty, std::string(label) + ": ");
        if (confirm && Prompt(tty, std::string(label) + " again: ") != pw)
            throw PasswordError("the two passwords differ");
        ::close(tty);
        return pw;
    } catch (...) {
        ::close(tty);
        throw;
    }
}

}  // namespace cofferlane::cli
