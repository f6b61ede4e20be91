#pragma once
// The engine's events as they arise on the worker thread. Each one crosses to the GUI thread
// as a queued signal; nothing here touches a widget. The per-chunk calls (ProgressStep,
// ProcessPending) are where a requested cancel stops the operation: they throw
// OperationCancelled, and the engine undoes what it had begun.

#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "bank/BankEvents.h"

namespace cofferlane {

class OperationCancelled : public std::runtime_error {
  public:
    OperationCancelled() : std::runtime_error("Cancelled by the user") {}
};

class WorkerEvents : public QObject, public BankEvents {
    Q_OBJECT
  public:
    explicit WorkerEvents(QObject* parent = nullptr) : QObject(parent) {}

    // From the GUI thread.
    void RequestCancel() noexcept { m_cancel.store(true); }
    void Arm() noexcept {
        m_cancel.store(false);
        m_stopped.store(false);
        m_lastPercent.store(-1);
    }
    [[nodiscard]] bool CancelRequested() const noexcept { return m_cancel.load(); }
    // A cancel actually stopped the engine (it threw at a per-chunk call). A cancel requested
    // after the engine's last such call stops nothing: the operation completed.
    [[nodiscard]] bool Stopped() const noexcept { return m_stopped.load(); }
    [[nodiscard]] QString Operation() const;

    // BankEvents, called on the worker thread.
    void CurrentOperation(std::string_view operation) override;
    void LogMessage(std::string_view line) override;
    void StatusMessage(std::string_view text) override;
    void Warning(std::string_view caption, std::string_view text, MessageIcon icon) override;
    void ProgressBegin(ProgressWindow window, std::string_view caption) override;
    void ProgressStep(ProgressWindow window, int percent) override;
    void ProgressEnd(ProgressWindow window) override;
    void ProcessPending() override;

  signals:
    void status(const QString& text);
    void warning(const QString& caption, const QString& text, int icon);
    void progressBegin(int window, const QString& caption);
    void progressStep(int window, int percent);
    void progressEnd(int window);

  private:
    void ThrowIfCancelled();

    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_lastPercent{-1};
    mutable std::mutex m_mutex;
    QString m_operation;
};

}  // namespace cofferlane
