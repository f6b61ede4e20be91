// cofferlane-cli mount: the bank as a folder, served in the foreground until the folder is
// unmounted or the command is told to stop.

#include <signal.h>

#include <atomic>
#include <cstdio>

#include "Cli.h"
#include "GenericIcon.h"
#include "bank/BankIoError.h"
#include "mount/BankMount.h"
#include "mount/HeldBank.h"

namespace cofferlane::cli {
namespace {

std::atomic<mount::BankMount*> g_mount{nullptr};

extern "C" void OnStopSignal(int) {
    if (mount::BankMount* m = g_mount.load()) m->Stop();
}

// SIGINT, SIGTERM and SIGHUP stop the mount for as long as one is served.
class StopSignals {
  public:
    explicit StopSignals(mount::BankMount& m) {
        g_mount = &m;
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        for (std::size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &m_old[i]);
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], &m_old[i], nullptr);
        g_mount = nullptr;
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[3]{};
};

// What the engine says while the bank is mounted: warnings on stderr, and nothing of each
// file's progress or success (a copy of a thousand files would print a thousand lines).
class MountEvents : public BankEvents {
  public:
    void CurrentOperation(std::string_view) override {}
    void LogMessage(std::string_view) override {}
    void StatusMessage(std::string_view) override {}
    void Warning(std::string_view caption, std::string_view text, MessageIcon) override {
        std::string line(caption);
        line += ": ";
        line += text;
        for (char& c : line)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "cofferlane-cli mount: %s\n", Printable(line).c_str());
    }
    void ProgressBegin(ProgressWindow, std::string_view) override {}
    void ProgressStep(ProgressWindow, int) override {}
    void ProgressEnd(ProgressWindow) override {}
    void ProcessPending() override {}
};

}  // namespace

int CmdMount(Context& ctx) {
    const auto& pos = ctx.args.positional;
    const std::string& bankPath = pos.at(0);
    Bank bank;
    ctx.Open(bank, bankPath);
    // From here until the unmount no other process changes the bank (a read-only mount lets
    // other readers in). The header is read again under that lock.
    mount::HeldBank held(DefaultFileSystem(), bankPath, /*exclusive=*/true);
    MountEvents events;
    BankEngine engine(events, held.Files());
    if (engine.ReadHeader(bank) != HeaderStatus::Ok)
        throw Refused(bankPath + ": the bank file is damaged");
    // A bank that can only be read would take new files and lose them at the unmount.
    const bool readOnly = ctx.args.Has("--read-only") || bank.readOnly != ReadOnly::No;
    if (readOnly && held.Exclusive()) held.Share();
    const std::string why = bank.readOnly == ReadOnly::No
                                ? std::string()
                                : ", because " + std::string(ReadOnlyText(bank.readOnly));

    mount::DirectExecutor executor(engine, bank);
    mount::MountOptions options;
    options.mountPoint = pos.at(1);
    options.readOnly = readOnly;
    options.bankPath = bankPath;
    options.icons = [](const std::string&) { return GenericDocumentIcon(); };
    options.report = [](std::string_view line) {
        std::fprintf(stderr, "cofferlane-cli mount: %s\n", Printable(line).c_str());
    };
    mount::BankMount m(executor, std::move(options));
    const StopSignals signals(m);
    try {
        m.Mount();
    } catch (const mount::MountError& e) {
        throw Failed(e.what());
    }
    std::printf("Mounted %s at %s%s; unmount with: fusermount3 -u %s\n",
                Printable(bankPath).c_str(), Printable(m.MountPoint()).c_str(),
                readOnly ? (" (read-only" + why + ")").c_str() : "",
                Printable(m.MountPoint()).c_str());
    std::fflush(stdout);
    m.Serve();
    std::printf("Unmounted %s\n", Printable(m.MountPoint()).c_str());
    const std::vector<std::string> lost = m.NotStored();
    if (lost.empty()) return ctx.Finish();
    std::string names;
    for (const std::string& path : lost) names += (names.empty() ? "" : ", ") + path.substr(1);
    throw Failed(std::to_string(lost.size()) +
                 (lost.size() == 1 ? " file written through the folder is"
                                   : " files written through the folder are") +
                 " not in the bank (they could not be stored): " + names);
}

}  // namespace cofferlane::cli
