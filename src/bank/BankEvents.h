#pragma once
// How the engine speaks to whoever drives it. The desktop program implements this with its
// windows, cofferlane-cli with stderr, and the tests with a recorder that keeps every call.
// Nothing in the engine shows a window or prints: it calls these.

#include <cstdint>
#include <string_view>

namespace cofferlane {

// The progress and wait windows an operation shows while it works.
enum class ProgressWindow {
    Adding,      // copying into the bank (progress bar)
    Extracting,  // copying out of the bank (progress bar)
    ReIndexing,  // rewriting the bank (progress bar)
    Status,      // full-file CRC and list rebuilding (progress bar, caption set by the caller)
    Sealing,     // "please wait" while a whole file is sealed (no bar)
    Unsealing,   // "please wait" while a whole file is unsealed (no bar)
};

enum class MessageIcon { Information, Exclamation, Error };

class BankEvents {
  public:
    virtual ~BankEvents() = default;

    // The name of the running operation ("Reading Bank Header"), for error reports.
    virtual void CurrentOperation(std::string_view operation) = 0;
    // Trace lines ("========== AddFile(x)"); the program discards them unless logging.
    virtual void LogMessage(std::string_view line) = 0;
    // The status line of the main window.
    virtual void StatusMessage(std::string_view text) = 0;
    // A message box with an OK button (e.g. "POSSIBLE SECURITY BREACH").
    virtual void Warning(std::string_view caption, std::string_view text, MessageIcon icon) = 0;

    // Progress windows: Begin shows one, Step sets its bar (0..100), End hides it.
    // End is called on every path, errors included.
    virtual void ProgressBegin(ProgressWindow window, std::string_view caption) = 0;
    virtual void ProgressStep(ProgressWindow window, int percent) = 0;
    virtual void ProgressEnd(ProgressWindow window) = 0;

    // Lets pending window messages run (repaints, a cancel button) during long loops.
    virtual void ProcessPending() = 0;
};

// Discards everything; for callers that want no reports.
class NullBankEvents : public BankEvents {
  public:
    void CurrentOperation(std::string_view) override {}
    void LogMessage(std::string_view) override {}
    void StatusMessage(std::string_view) override {}
    void Warning(std::string_view, std::string_view, MessageIcon) override {}
    void ProgressBegin(ProgressWindow, std::string_view) override {}
    void ProgressStep(ProgressWindow, int) override {}
    void ProgressEnd(ProgressWindow) override {}
    void ProcessPending() override {}
};

}  // namespace cofferlane
