#include "ErrorReporter.h"

#include "BankController.h"
#include "CofferlaneApplication.h"
#include "ProgressWindows.h"
#include "QtText.h"
#include "Questions.h"
#include "bank/BankIoError.h"
#include "dialogs/TErrorForm.h"

namespace cofferlane {

ErrorReporter::ErrorReporter(BankController& controller, ProgressWindows& progress, Questions& ask,
                             QWidget& window)
    : m_progress(progress), m_ask(ask), m_window(window) {
    connect(&controller, &BankController::failed, this,
            [this](const QString& operation, std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    // A job names itself: the step of the engine's that failed is part of it.
                    Report(operation, e);
                } catch (...) {
                    ShowError(QStringLiteral("Error whilst ") + operation);
                }
            });
    connect(&controller.Events(), &WorkerEvents::warning, this,
            [this](const QString& caption, const QString& text, int icon) {
                Warning(caption, text, static_cast<MessageIcon>(icon));
            });
    CofferlaneApplication::SetExceptionHandler(
        [this](const std::exception& e) { HandleAppException(e); });
}

ErrorReporter::~ErrorReporter() {
    CofferlaneApplication::SetExceptionHandler({});
}

void ErrorReporter::CreateErrorForm() {
    m_errorForm = new TErrorForm(&m_window);
}

QString ErrorReporter::ErrorReport(const QString& operation, const std::exception& error) {
    // Every error of the engine's that means "in use" carries the sharing-conflict cause, so
    // the engine's report explains it; so does any other error with that cause.
    const auto* io = dynamic_cast<const BankIoError*>(&error);
    const std::string path =
        io != nullptr ? DisplayPath(FromStd(io->Path())).toStdString() : std::string();
    const BankIoError named(io != nullptr ? io->Kind() : IoErrorKind::Other,
                            operation.toStdString(), path, error.what());
    return FromStd(named.Report());
}

void ErrorReporter::HandleAppException(const std::exception& error) {
    // An error that says what was being done is believed over the step last begun: that step
    // may have ended long ago, and the failure may come from somewhere that never names one.
    const auto* io = dynamic_cast<const BankIoError*>(&error);
    Report(
        io != nullptr && !io->Operation().empty() ? FromStd(io->Operation()) : m_currentOperation,
        error);
}

void ErrorReporter::Report(const QString& operation, const std::exception& error) {
    m_progress.CloseAll();
    ShowError(ErrorReport(operation, error));
}

void ErrorReporter::ShowError(const QString& text) {
    if (m_errorForm == nullptr) CreateErrorForm();
    m_errorForm->SetMessage(text);
    m_errorForm->exec();
}

void ErrorReporter::Warning(const QString& caption, const QString& text, MessageIcon icon) {
    m_ask.Tell(caption, text,
               icon == MessageIcon::Information ? Questions::Icon::Information
               : icon == MessageIcon::Error     ? Questions::Icon::Critical
                                                : Questions::Icon::Warning);
}

}  // namespace cofferlane
