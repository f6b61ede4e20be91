/*
 * Runs cofferlane-cli as a forked child with stdin from /dev/null and stdout and stderr sent to
 * per-slot files in the work directory, then reaps it and reads those files back. Start builds the
 * arguments and an environment in which entries set through SetEnv or Fault replace inherited ones
 * of the same name. Wait collects the status and output and deletes the capture files. Run always
 * uses slot 0, so children started at the same time need distinct slots.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "RobustSupport.h"

extern char** environ;

namespace cofferlane::robust {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TakesPassword(const std::string& command) {
    // Every other command, including an empty-string one, gets --password-file appended.
    return command != "wipe" && command != "purge";
}

}  // namespace

CliRunner::CliRunner(std::string workDir, std::string passwordFile)
    : m_dir(std::move(workDir)), m_passwordFile(std::move(passwordFile)) {}

void CliRunner::Fault(const std::string& spec) {
    if (spec.empty()) {
        m_env.clear();
        return;
    }
    // The sanitizer runtimes must come first in a sanitized build; the shim has none.
    m_env = {"LD_PRELOAD=" + ShimPath(), "COFFERLANE_FAULT=" + spec,
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

pid_t CliRunner::Start(const std::vector<std::string>& args, int slot) const {
    std::vector<std::string> argv = {CliPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!args.empty() && TakesPassword(args[0])) {
        argv.push_back("--password-file");
        argv.push_back(m_passwordFile);
    }
    argv.push_back("--quiet");
    const std::string outPath = m_dir + "/.cli-out-" + std::to_string(slot);
    const std::string errPath = m_dir + "/.cli-err-" + std::to_string(slot);

    std::vector<std::string> envStore;
    // Our entries replace inherited ones of the same name (getenv takes the first).
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=' so that an entry FOO=... is not replaced by a FOOBAR=... entry.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& mine : m_env) replaced |= mine.rfind(name, 0) == 0;
        if (!replaced) envStore.push_back(entry);
    }
    for (const auto& e : m_env) envStore.push_back(e);
    std::vector<char*> envp;
    // These pointers point into envStore's strings, which stay alive and unchanged until the fork
    // below.
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The parent sees 125 as the exit code when a redirection could not be opened, and 127
        // when execve fails.
        if (in < 0 || out < 0 || err < 0) ::_exit(125);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(cargv[0], cargv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

CliResult CliRunner::Wait(pid_t pid, int slot) const {
    CliResult r;
    int status = 0;
    // Waiting is retried until waitpid succeeds, for example after an interrupted call.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // After a signal, exitCode stays -1 and only signal is set; on a normal exit, signal stays 0.
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    const std::string outPath = m_dir + "/.cli-out-" + std::to_string(slot);
    const std::string errPath = m_dir + "/.cli-err-" + std::to_string(slot);
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return r;
}

CliResult CliRunner::Run(const std::vector<std::string>& args) const {
    return Wait(Start(args, 0), 0);
}

}  // namespace cofferlane::robust
