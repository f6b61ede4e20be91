/*
 * Appends each engine event to its own list in call order. Progress windows are only counted at
 * begin and end; steps and pending-event processing are ignored.
 */
#include "RecordingEvents.h"

namespace cofferlane::test {

void RecordingEvents::CurrentOperation(std::string_view operation) {
    m_operations.emplace_back(operation);
}

void RecordingEvents::LogMessage(std::string_view line) {
    m_logs.emplace_back(line);
}

void RecordingEvents::StatusMessage(std::string_view text) {
    m_statuses.emplace_back(text);
}

void RecordingEvents::Warning(std::string_view caption, std::string_view text, MessageIcon) {
    m_warnings.push_back({std::string(caption), std::string(text)});
}

void RecordingEvents::ProgressBegin(ProgressWindow, std::string_view) {
    ++m_progressBegun;
}

void RecordingEvents::ProgressEnd(ProgressWindow) {
    ++m_progressEnded;
}

// Gives an empty string until the engine has named an operation.
std::string RecordingEvents::LastOperation() const {
    return m_operations.empty() ? std::string() : m_operations.back();
}

}  // namespace cofferlane::test
