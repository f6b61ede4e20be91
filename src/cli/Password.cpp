#include "Password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace cofferlane::cli {
namespace {

// Reads one line from fd without stdio buffering, so nothing else of the input is consumed.
SecureString ReadLine(int fd) {
    SecureString line;
    char c;
    while (true) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) throw std::runtime_error("cannot read the password");
        if (n == 0 || c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

SecureString Prompt(int tty, const char* prompt) {
    (void)!::write(tty, prompt, std::char_traits<char>::length(prompt));
    termios old{};
    const bool haveTerm = ::tcgetattr(tty, &old) == 0;
    if (haveTerm) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    SecureString pw = ReadLine(tty);
    if (haveTerm) ::tcsetattr(tty, TCSAFLUSH, &old);
    (void)!::write(tty, "\n", 1);
    return pw;
}

}  // namespace

SecureString ReadPassword(const PasswordSource& source, bool confirm) {
    if (source.file) {
        const int fd = ::open(source.file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot read the password file " + *source.file);
        SecureString pw = ReadLine(fd);
        ::close(fd);
        return pw;
    }
    if (source.fromStdin) return ReadLine(STDIN_FILENO);
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        throw std::runtime_error(
            "no terminal to ask for the password: use --password-file or --password-stdin");
    SecureString pw = Prompt(tty, "Password: ");
    if (confirm) {
        const SecureString again = Prompt(tty, "Password again: ");
        if (again != pw) {
            ::close(tty);
            throw std::runtime_error("the two passwords differ");
        }
    }
    ::close(tty);
    return pw;
}

}  // namespace cofferlane::cli
