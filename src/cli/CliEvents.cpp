#include "CliEvents.h"

#include <unistd.h>

#include <cstdio>

#include "Cli.h"

namespace cofferlane::cli {

CliEvents::CliEvents(bool quiet) : m_quiet(quiet), m_tty(::isatty(STDERR_FILENO) == 1) {}

void CliEvents::ClearBar() {
    if (m_barShown) {
        std::fputs("\r\033[K", stderr);
        m_barShown = false;
    }
}

void CliEvents::StatusMessage(std::string_view text) {
    if (m_quiet) return;
    if (m_holding) {
        m_held.emplace_back(text);
        return;
    }
    ClearBar();
    // Status lines quote names and paths from the bank and from the disk.
    std::fprintf(stderr, "%s\n", Printable(text).c_str());
}

void CliEvents::ReleaseStatus() {
    m_holding = false;
    std::vector<std::string> held;
    held.swap(m_held);
    for (const auto& text : held) StatusMessage(text);
}

void CliEvents::Warning(std::string_view caption, std::string_view text, MessageIcon) {
    ClearBar();
    if (caption == "POSSIBLE SECURITY BREACH") m_integrity = true;
    // The engine breaks its warnings into lines for a message box; here they share one line,
    // and whatever else they carry is escaped.
    std::string line(text);
    for (char& c : line)
        if (c == '\n') c = ' ';
    std::fprintf(stderr, "%s: %s\n", Printable(caption).c_str(), Printable(line).c_str());
}

void CliEvents::ProgressBegin(ProgressWindow, std::string_view caption) {
    m_caption = Printable(caption);
}

void CliEvents::ProgressStep(ProgressWindow, int percent) {
    if (!m_tty || m_quiet) return;
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%% %s", filled, "##############################",
                 30 - filled, "", percent, m_caption.c_str());
    std::fflush(stderr);
    m_barShown = true;
}

void CliEvents::ProgressEnd(ProgressWindow) {
    ClearBar();
}

}  // namespace cofferlane::cli
