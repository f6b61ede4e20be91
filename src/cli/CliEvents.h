#pragma once
// How cofferlane-cli reports what the engine says: status lines and warnings on stderr, a
// progress bar on stderr only when it is a terminal, log lines dropped.

#include <string>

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

  private:
    void ClearBar();
    std::string m_operation;
    std::string m_caption;
    bool m_quiet;
    bool m_tty;
    bool m_barShown = false;
    bool m_integrity = false;
};

}  // namespace cofferlane::cli
