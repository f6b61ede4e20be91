#pragma once
// What went wrong, told to the user: an exception that reached the program's handler, a job
// that failed on the worker, and the warnings the engine raises while it works. A failure
// closes the progress windows first (a copying window holds the main window disabled) and
// then shows "Error whilst " + the operation under way + the cause in the error window.

#include <QObject>
#include <QString>
#include <exception>

#include "bank/BankEvents.h"

class QWidget;

namespace cofferlane {

class BankController;
class ProgressWindows;
class Questions;
class TErrorForm;

class ErrorReporter : public QObject {
    Q_OBJECT
  public:
    // Installs itself as the application's exception handler for as long as it lives.
    ErrorReporter(BankController& controller, ProgressWindows& progress, Questions& ask,
                  QWidget& window);
    ~ErrorReporter() override;

    // The error window, made once with the first windows of the start sequence.
    void CreateErrorForm();
    [[nodiscard]] TErrorForm* ErrorForm() const { return m_errorForm; }

    // The error window's text. The engine's own error builds it, with the operation the
    // program was at in place of the one the error carries.
    [[nodiscard]] static QString ErrorReport(const QString& operation, const std::exception& error);

    // Reports an error met outside a job: named by the operation it carries, else by the step
    // under way (CurrentOperation).
    void HandleAppException(const std::exception& error);
    void ShowError(const QString& text);
    // The step under way, named by a report of an error that carries no operation of its own;
    // cleared (empty) when the step is over.
    void CurrentOperation(const QString& operation) { m_currentOperation = operation; }
    [[nodiscard]] QString CurrentOperationText() const { return m_currentOperation; }

  private:
    void Report(const QString& operation, const std::exception& error);
    void Warning(const QString& caption, const QString& text, MessageIcon icon);

    ProgressWindows& m_progress;
    Questions& m_ask;
    QWidget& m_window;
    TErrorForm* m_errorForm = nullptr;
    QString m_currentOperation;
};

}  // namespace cofferlane
