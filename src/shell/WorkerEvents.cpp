#include "WorkerEvents.h"

#include "QtText.h"

namespace cofferlane {

QString WorkerEvents::Operation() const {
    const std::lock_guard lock(m_mutex);
    return m_operation;
}

void WorkerEvents::CurrentOperation(std::string_view operation) {
    const std::lock_guard lock(m_mutex);
    m_operation = FromStd(operation);
}

void WorkerEvents::LogMessage(std::string_view) {
    // Trace lines are dropped: the message log stays empty.
}

void WorkerEvents::StatusMessage(std::string_view text) {
    emit status(FromStd(text));
}

void WorkerEvents::Warning(std::string_view caption, std::string_view text, MessageIcon icon) {
    // Queued, not waited for: the worker never blocks on the window, so the window may always
    // wait for the worker.
    emit warning(FromStd(caption), FromStd(text), static_cast<int>(icon));
}

void WorkerEvents::ProgressBegin(ProgressWindow window, std::string_view caption) {
    m_lastPercent.store(-1);
    emit progressBegin(static_cast<int>(window), FromStd(caption));
}

void WorkerEvents::ProgressStep(ProgressWindow window, int percent) {
    ThrowIfCancelled();
    // One signal per visible change, not one per chunk.
    if (m_lastPercent.exchange(percent) != percent)
        emit progressStep(static_cast<int>(window), percent);
}

void WorkerEvents::ProgressEnd(ProgressWindow window) {
    emit progressEnd(static_cast<int>(window));
}

void WorkerEvents::ProcessPending() {
    ThrowIfCancelled();
}

void WorkerEvents::ThrowIfCancelled() {
    if (!m_cancel.load(std::memory_order_relaxed)) return;
    m_stopped.store(true);
    throw OperationCancelled();
}

}  // namespace cofferlane
