#pragma once
// The engine's view of its caller's BankEvents: forwards every call and remembers the step
// the engine last announced, so that an input/output error can be tagged with the step that
// was running when it failed rather than the one its file was opened for.

#include <string>
#include <string_view>

#include "bank/BankEvents.h"
#include "bank/BankIoError.h"

namespace cofferlane {

class StepEvents : public BankEvents {
  public:
    explicit StepEvents(BankEvents& to) : m_to(to) {}

    [[nodiscard]] const std::string& Current() const noexcept { return m_current; }
    [[nodiscard]] BankEvents& Caller() noexcept { return m_to; }

    // The error with the running step in place of the one it names, when it names one of the
    // engine's own steps; an error of the caller's own (a sink that failed) keeps its words.
    [[nodiscard]] BankIoError Tag(const BankIoError& e) const;

    void CurrentOperation(std::string_view operation) override {
        m_current.assign(operation);
        m_to.CurrentOperation(operation);
    }
    void LogMessage(std::string_view line) override { m_to.LogMessage(line); }
    void StatusMessage(std::string_view text) override { m_to.StatusMessage(text); }
    void Warning(std::string_view caption, std::string_view text, MessageIcon icon) override {
        m_to.Warning(caption, text, icon);
    }
    void ProgressBegin(ProgressWindow window, std::string_view caption) override {
        m_to.ProgressBegin(window, caption);
    }
    void ProgressStep(ProgressWindow window, int percent) override {
        m_to.ProgressStep(window, percent);
    }
    void ProgressEnd(ProgressWindow window) override { m_to.ProgressEnd(window); }
    void ProcessPending() override { m_to.ProcessPending(); }

  private:
    BankEvents& m_to;
    std::string m_current;
};

// Runs one public engine routine; a BankIoError leaving it carries the step that failed.
template <class Body>
auto StepTagged(StepEvents& steps, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const BankIoError& e) {
        throw steps.Tag(e);
    }
}

}  // namespace cofferlane
