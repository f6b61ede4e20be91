// The X server goes away under the program (it died, or the session ended): Qt's X11 platform
// then ends the process with exit(1) from its event loop, and no close runs. The program, run
// here on an X server of the test's own (Xvfb, on a free display), opens a banked file; the
// server is killed; an unchanged copy must be gone when the process has ended, and a changed
// one kept with its note for the next start. Skipped when Xvfb is not installed.
//
// The same executable is the program under test: started with --driver it opens the bank and
// the file on the display it is given and waits in its event loop.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "BankController.h"
#include "BankListView.h"
#include "CofferlaneApplication.h"
#include "OpenedFiles.h"
#include "ScriptedQuestions.h"
#include "TMainForm.h"
#include "bank/BankEngine.h"
#include "program/ProgramParts.h"
#include "program/StartSequence.h"

using namespace cofferlane;

namespace {

const char* const kPassword = "lost display";

// The program's side: argv is exe --driver DIR changed|unchanged. Prints "ready" once the copy
// is open (and changed, when asked), then runs until the display goes.
int Driver(int argc, char** argv) {
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const bool change = std::strcmp(argv[3], "changed") == 0;
    CofferlaneApplication app(argc, argv);
    InitResources();
    AppPaths::SetConfigDirOverride(dir);
    ScriptedQuestions ask;
    ask.passwords.push_back(kPassword);
    ProgramParts form;
    form.SetQuestions(&ask);
    form.Window().show();
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return !form.Controller().Busy(); }, 20000);
    };
    form.Window().OpenBank(dir + "/vault.bnk");
    if (!settled() || !form.Controller().IsOpen()) return 10;
    form.Window().ListView()->Select(0);
    form.Window().ActionNamed("Open1")->trigger();
    if (!settled() || form.Opened().Copies().size() != 1) return 11;
    const QString copy = QString::fromStdString(form.Opened().Copies().front().path);
    if (change) {
        QFile file(copy);
        if (!file.open(QIODevice::Append) || file.write(" and more") <= 0) return 12;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

QStringList CopyFolders(const QString& runtime) {
    QStringList found;
    QDirIterator it(runtime + "/cofferlane", {"open-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) found << it.next();
    return found;
}

}  // namespace

class TestXServerLoss : public QObject {
    Q_OBJECT

  private slots:
    void copiesAreDealtWithWhenTheDisplayGoes_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("an unchanged copy is wiped") << false;
        QTest::newRow("a changed copy is kept for the next start") << true;
    }
    void copiesAreDealtWithWhenTheDisplayGoes() {
        QFETCH(bool, changed);
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) QSKIP("Xvfb is not installed");
        QTemporaryDir dir;
        for (const char* sub : {"bin", "config", "runtime"}) QVERIFY(QDir(dir.path()).mkdir(sub));
        QVERIFY(QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner |
                                                                   QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner));
        {
            NullBankEvents quiet;
            BankEngine engine(quiet);
            Bank bank;
            bank.InitNew(dir.filePath("vault.bnk").toStdString(), 88, kPassword);
            QVERIFY(engine.CreateBank(bank));
            QFile source(dir.filePath("notes.txt"));
            QVERIFY(source.open(QIODevice::WriteOnly));
            source.write("private notes");
            source.close();
            const std::vector<std::string> sources{source.fileName().toStdString()};
            QVERIFY(engine.AddFiles(bank, sources, "\\").added);
        }
        // No question before the file opens, and a desktop launcher that opens nothing.
        QFile ini(dir.filePath("Cofferlane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Internal]\nCheck Association=0\nRun Associated Program=1\n");
        ini.close();
        QFile launcher(dir.filePath("bin/xdg-open"));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("#!/bin/sh\nexit 0\n");
        launcher.close();
        QVERIFY(launcher.setPermissions(launcher.permissions() | QFileDevice::ExeOwner));

        QProcess server;
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(server.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return server.canReadLine(); }, 20000));
        const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        // Qt ends the program with exit(1) from inside its event loop when the display goes, so
        // nothing is torn down and what the libraries hold (fontconfig's caches) is still
        // allocated at exit: in a sanitizer build the leak check would call that a failure.
        // Memory errors in the exit path are still caught.
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "detect_leaks=0");
        env.insert("PATH", dir.filePath("bin") + ":" + env.value("PATH"));
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(),
                      {"--driver", dir.path(), changed ? "changed" : "unchanged"});
        QVERIFY(program.waitForStarted());
        const bool ready = QTest::qWaitFor(
            [&] { return program.canReadLine() || program.state() == QProcess::NotRunning; },
            60000);
        const QByteArray line = program.readLine().trimmed();
        if (!ready || line != "ready") {
            server.kill();
            program.kill();
            program.waitForFinished();
            server.waitForFinished();
            QFAIL(qPrintable("the program did not get ready: exit " +
                             QString::number(program.exitCode()) + " " +
                             QString::fromLocal8Bit(program.readAllStandardError())));
        }
        const QStringList before = CopyFolders(dir.filePath("runtime"));
        QCOMPARE(before.size(), 1);

        server.kill();
        QVERIFY(server.waitForFinished(10000));
        QVERIFY(program.waitForFinished(30000));
        // Qt's own way out when the display is lost, not a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);

        const QStringList after = CopyFolders(dir.filePath("runtime"));
        if (!changed) {
            QCOMPARE(after, QStringList());
            return;
        }
        QCOMPARE(after, before);
        QCOMPARE(ReadFile(after[0] + "/notes.txt"), QByteArray("private notes and more"));
        QVERIFY(QFile::exists(after[0] + "/.cofferlane-copy"));
    }

  private:
    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--driver") == 0) return Driver(argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
    TestXServerLoss test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestXServerLoss.moc"
