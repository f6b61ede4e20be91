#pragma once
// Where a command's password comes from: --password-file F (its first line), --password-stdin
// (the first line of standard input), or the terminal without echo. Never an argument.

#include <optional>
#include <string>

#include "cipher/SecureMemory.h"

namespace cofferlane::cli {

struct PasswordSource {
    std::optional<std::string> file;
    bool fromStdin = false;
};

// Throws std::runtime_error with a message for the user when no password can be read.
// confirm: on a terminal, ask twice and require the same text.
[[nodiscard]] SecureString ReadPassword(const PasswordSource& source, bool confirm);

}  // namespace cofferlane::cli
