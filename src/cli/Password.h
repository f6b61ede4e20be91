#pragma once
// Where a command's password comes from: --password-file F (its first line), --password-stdin
// (the first line of standard input), or the terminal without echo. Never an argument.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cipher/SecureMemory.h"

namespace cofferlane::cli {

struct PasswordSource {
    std::optional<std::string> file;
    bool fromStdin = false;
};

// The longest password line read, in bytes (without its line ending). A source that goes on
// longer is refused rather than read to its end: /dev/zero or a runaway pipe must not hang the
// command or fill its memory.
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// Why no password could be read (exit 1); the text is for the user.
struct PasswordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws PasswordError when no password can be read.
// confirm: on a terminal, ask twice and require the same text. label: what the terminal
// prompt asks for ("Password", "New password").
[[nodiscard]] SecureString ReadPassword(const PasswordSource& source, bool confirm,
                                        std::string_view label = "Password");

}  // namespace cofferlane::cli
