#include "CliEvents.h"

#include <unistd.h>

#include <cstdio>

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
    ClearBar();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void CliEvents::Warning(std::string_view caption, std::string_view text, MessageIcon) {
    ClearBar();
    if (caption == "POSSIBLE SECURITY BREACH") m_integrity = true;
    std::string line(text);
    for (char& c : line)
        if (c == '\n') c = ' ';
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(caption.size()), caption.data(),
                 line.c_str());
}

void CliEvents::ProgressBegin(ProgressWindow, std::string_view caption) {
    m_caption = caption;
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
