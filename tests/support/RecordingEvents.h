#pragma once
// The engine's events as a test sees them: every call is kept, so a test can assert "the CRC
// warning was shown once" or "the last operation named was the one in the error".

#include <string>
#include <string_view>
#include <vector>

#include "bank/BankEvents.h"

namespace cofferlane::test {

class RecordingEvents : public BankEvents {
  public:
    struct WarningCall {
        std::string caption;
        std::string text;
    };

    void CurrentOperation(std::string_view operation) override;
    void LogMessage(std::string_view line) override;
    void StatusMessage(std::string_view text) override;
    void Warning(std::string_view caption, std::string_view text, MessageIcon icon) override;
    void ProgressBegin(ProgressWindow window, std::string_view caption) override;
    void ProgressStep(ProgressWindow, int) override {}
    void ProgressEnd(ProgressWindow window) override;
    void ProcessPending() override {}

    [[nodiscard]] const std::vector<std::string>& Operations() const { return m_operations; }
    // The operation running when the engine last said; empty before it named one.
    [[nodiscard]] std::string LastOperation() const;
    [[nodiscard]] const std::vector<std::string>& Logs() const { return m_logs; }
    [[nodiscard]] const std::vector<std::string>& Statuses() const { return m_statuses; }
    [[nodiscard]] const std::vector<WarningCall>& Warnings() const { return m_warnings; }
    // Forgets the warnings so far, for a test that runs several cases on one recorder.
    void ClearWarnings() { m_warnings.clear(); }
    [[nodiscard]] int ProgressBegun() const { return m_progressBegun; }
    [[nodiscard]] int ProgressEnded() const { return m_progressEnded; }

  private:
    std::vector<std::string> m_operations;
    std::vector<std::string> m_logs;
    std::vector<std::string> m_statuses;
    std::vector<WarningCall> m_warnings;
    int m_progressBegun = 0;
    int m_progressEnded = 0;
};

}  // namespace cofferlane::test
