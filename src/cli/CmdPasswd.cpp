#include <fcntl.h>
#include <unistd.h>

#include "Cli.h"

namespace cofferlane::cli {

int CmdPasswd(Context& ctx) {
    const std::string& path = ctx.args.positional.at(0);
    const auto* cipher = ctx.args.Value("--cipher");
    const auto* mode = ctx.args.Value("--mode");
    // Names, and where the new password comes from, are checked before any password is read.
    (void)CipherCodeOf(cipher ? *cipher : "blowfish", mode ? *mode : "cbc");
    PasswordSource source;
    if (const auto* f = ctx.args.Value("--new-password-file")) {
        source.file = *f;
    } else if (const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC); tty >= 0) {
        ::close(tty);
    } else {
        throw PasswordError("no terminal to ask for the new password: use --new-password-file");
    }
    Bank bank;
    ctx.Open(bank, path, /*change=*/true);
    // Cipher and mode each default to the bank's own, so "--mode ofb" alone keeps the cipher.
    const std::string current = CipherName(bank.header.CipherCode);
    const std::string currentCipher = current.substr(0, current.find('-'));
    const std::string currentMode = current.substr(current.find('-') + 1);
    const std::uint16_t code =
        CipherCodeOf(cipher ? *cipher : currentCipher, mode ? *mode : currentMode);

    const SecureString pw = ReadPassword(source, /*confirm=*/true, "New password");
    if (pw.empty()) throw Failed("the new password is empty; the password was not changed");
    ctx.engine.ChangePassword(bank, std::string_view(pw.data(), pw.size()), code);
    return ctx.Finish();
}

}  // namespace cofferlane::cli
