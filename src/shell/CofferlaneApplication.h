#pragma once
// The application object. Any exception that escapes an event handler is passed to the
// installed handler (the main window's error report) instead of ending the program.

#include <QApplication>
#include <exception>
#include <functional>

namespace cofferlane {

class CofferlaneApplication : public QApplication {
    Q_OBJECT
  public:
    using ExceptionHandler = std::function<void(const std::exception&)>;

    CofferlaneApplication(int& argc, char** argv);

    static void SetExceptionHandler(ExceptionHandler handler);
    // Reports an exception through the installed handler (or stderr when there is none).
    static void Report(const std::exception& error);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace cofferlane
