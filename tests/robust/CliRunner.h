#pragma once
// Runs cofferlane-cli as a child process: arguments, extra environment (for the fault shim),
// standard output and error captured, the exit status or the signal that ended it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace cofferlane::robust {

struct CliResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

class CliRunner {
  public:
    // passwordFile is passed as --password-file to every command that takes a password.
    CliRunner(std::string workDir, std::string passwordFile);

    // Extra environment entries ("NAME=value") for the next runs.
    void SetEnv(std::vector<std::string> env) { m_env = std::move(env); }
    // Preloads the fault shim with COFFERLANE_FAULT=spec (empty: no shim).
    void Fault(const std::string& spec);

    // Runs to the end.
    [[nodiscard]] CliResult Run(const std::vector<std::string>& args) const;
    // Starts without waiting; Wait collects the result.
    [[nodiscard]] pid_t Start(const std::vector<std::string>& args, int slot) const;
    [[nodiscard]] CliResult Wait(pid_t pid, int slot) const;

  private:
    std::string m_dir;
    std::string m_passwordFile;
    std::vector<std::string> m_env;
};

}  // namespace cofferlane::robust
