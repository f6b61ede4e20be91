#pragma once
// main() of a GUI suite: private XDG folders, the offscreen platform, the program's icon
// theme and application object, then the Qt Test run. The suites reach the main window's
// parts through the program's assembly, so their headers come with it.

#include <sys/stat.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "AppPreferences.h"
#include "BankBrowser.h"
#include "BankController.h"
#include "BankSession.h"
#include "CofferlaneApplication.h"
#include "DialogQuestions.h"
#include "ErrorReporter.h"
#include "FileDrag.h"
#include "IdleLock.h"
#include "OpenedFiles.h"
#include "OpenedFilesWindow.h"
#include "ProgressWindows.h"
#include "TMainForm.h"
#include "TStatusLine.h"
#include "TrayPresence.h"
#include "commands/CommandSet.h"
#include "commands/LockCommand.h"
#include "dialogs/ProgressDialog.h"
#include "program/ProgramParts.h"
#include "program/StartSequence.h"

// A whole file; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Shows a window and lets its deferred start-up steps run.
inline void ShowNow(QWidget& window) {
    window.show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

inline void ShowNow(cofferlane::ProgramParts& program) {
    ShowNow(program.Window());
}

// The program as the start sequence builds it, its main window shown, with its questions
// answered by `ask` when given (the INI file is the caller's).
inline std::unique_ptr<cofferlane::ProgramParts> StartProgram(
    cofferlane::Questions* ask = nullptr) {
    auto program = std::make_unique<cofferlane::ProgramParts>();
    if (ask) program->SetQuestions(ask);
    ShowNow(*program);
    return program;
}

// Waits until the program's bank controller has finished its jobs (the completions, and the
// questions they ask, run meanwhile).
[[nodiscard]] inline bool Settle(const cofferlane::ProgramParts& program, int timeoutMs = 20000) {
    return QTest::qWaitFor([&] { return !program.Controller().Busy(); }, timeoutMs);
}

#define COFFERLANE_GUI_TEST_MAIN(TestClass)                              \
    int main(int argc, char** argv) {                                    \
        QTemporaryDir home;                                              \
        const QByteArray root = home.path().toUtf8();                    \
        for (const char* sub : {"/config", "/data", "/runtime"})         \
            ::mkdir((root + sub).constData(), 0700);                     \
        ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);  \
        ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);      \
        ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1); \
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);                     \
        cofferlane::CofferlaneApplication app(argc, argv);               \
        cofferlane::InitResources();                                     \
        cofferlane::UseIconTheme();                                      \
        TestClass test;                                                  \
        return QTest::qExec(&test, argc, argv);                          \
    }
