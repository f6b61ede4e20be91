#pragma once
// How cofferlane-cli reports what the engine says: status lines and warnings on stderr, a
// progress bar on stderr only when it is a terminal, log lines dropped.

#include <string>
#include <vector>

#include "bank/BankEvents.h"

namespace cofferlane::cli {

class CliEvents : public BankEvents {
  public:
    explicit CliEvents(bool quiet);

    void CurrentOperation(std::string_view operation) override { m_operation = operation; }
    void LogMessage(std::string_view) override {}
    void StatusMessage(std::string_view text) override;
    void Warning(std::string_view caption, std::string_view text, MessageIcon icon) override;
    void ProgressBegin(ProgressWindow window, std::string_view caption) override;
    void ProgressStep(ProgressWindow window, int percent) override;
    void ProgressEnd(ProgressWindow window) override;
    void ProcessPending() override {}

    [[nodiscard]] const std::string& Operation() const { return m_operation; }
    // A "POSSIBLE SECURITY BREACH" warning was shown (exit status 4).
    [[nodiscard]] bool IntegrityWarning() const { return m_integrity; }
    void FlagIntegrity() { m_integrity = true; }
    // While held, status lines are kept instead of printed: a command that reports a failure
    // itself drops them (one line per failure), one that succeeds releases them.
    void HoldStatus() { m_holding = true; }
    void ReleaseStatus();
    void DropStatus() {
        m_holding = false;
        m_held.clear();
    }

  private:
    void ClearBar();
    std::string m_operation;
    std::string m_caption;
    bool m_quiet;
    bool m_tty;
    bool m_barShown = false;
    bool m_integrity = false;
    bool m_holding = false;
    std::vector<std::string> m_held;
};

}  // namespace cofferlane::cli
