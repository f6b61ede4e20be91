// The notification-area icon against a real host: an X server of its own (Xvfb, on a free
// display) first without a tray, then with an XEmbed tray (trayer) on it. Without the host
// there is no icon and the window is never hidden; with it the icon is embedded, a left click
// hides and shows the window and a right click opens the icon's menu. The session bus is
// pointed at nothing, so that a StatusNotifier host of the desktop the test runs on is not
// used instead. Skipped when Xvfb, trayer or xdotool is not installed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "GuiTestMain.h"
#include "TMainForm.h"
#include "TTrayIcon.h"

using namespace cofferlane;

namespace {

// A program run for the test; it ends with the test, or with the test process if that dies.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // `keepFd` is handed to the program as descriptor 3.
    bool Start(const std::vector<std::string>& args, int keepFd = -1) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(1);
            const int null = ::open("/dev/null", O_RDWR);
            if (keepFd >= 0) ::dup2(keepFd, 3);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return m_pid > 0;
    }

    void Stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            ::usleep(100 * 1000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

  private:
    pid_t m_pid = -1;
};

std::string Program(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

// The X server and, once asked for, the tray on it.
struct Host {
    std::string xvfb = Program("Xvfb");
    std::string trayer = Program("trayer");
    std::string xdotool = Program("xdotool");
    Child server;
    Child tray;
    std::string display;

    [[nodiscard]] QString Missing() const {
        QStringList missing;
        if (xvfb.empty()) missing << "Xvfb";
        if (trayer.empty()) missing << "trayer";
        if (xdotool.empty()) missing << "xdotool";
        return missing.join(", ");
    }

    // Xvfb chooses a free display itself and writes its number to descriptor 3.
    bool StartServer() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        const bool started = server.Start(
            {xvfb, "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (started && ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }

    bool StartTray() {
        return tray.Start({trayer, "--edge", "top", "--align", "right", "--widthtype", "request",
                           "--height", "32", "--transparent", "false"});
    }
};

Host* g_host = nullptr;

}  // namespace

class TestTrayHost : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    std::unique_ptr<ProgramParts> MakeForm() {
        WriteFile(m_dir->filePath("Cofferlane.ini"), "[Internal]\nCheck Association=0\n");
        return StartProgram();
    }

    // A real click of the X server's pointer.
    static bool Click(QPoint at, int button) {
        return QProcess::execute(QString::fromStdString(g_host->xdotool),
                                 {"mousemove", QString::number(at.x()), QString::number(at.y()),
                                  "click", QString::number(button)}) == 0;
    }

    // Clicks the icon where the host shows it now until `done` holds: a click that reaches the
    // host before it has laid its icons out is lost, and is given again.
    static bool ClickIcon(TTrayIcon* icon, int button, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!Click(icon->Geometry().center(), button)) return false;
            if (QTest::qWaitFor(done, 4000)) return true;
        }
        return false;
    }

  private slots:
    void initTestCase() {
        if (!g_host->Missing().isEmpty()) QSKIP(qPrintable("not installed: " + g_host->Missing()));
        QVERIFY2(!g_host->display.empty(), "Xvfb did not start");
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        AppPaths::SetConfigDirOverride(m_dir->path());
    }

    void withoutAHostThereIsNoIconAndTheWindowIsNeverHidden() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        auto form = MakeForm();
        QVERIFY(form->Tray().TrayIcon1() == nullptr);
        QVERIFY(form->Window().findChildren<QSystemTrayIcon*>().isEmpty());
        form->Tray().HideToTray();
        QVERIFY(form->Window().isVisible());
        emit form->Tray().TarPopup()->aboutToShow();
        QVERIFY(!form->Window().ActionNamed("Hide1")->isVisible());
        form->Window().showMinimized();
        QTRY_VERIFY(form->Window().isMinimized());
        QVERIFY(form->Window().isVisible());
    }

    void withAHostTheIconIsShownAndItsClicksAct() {
        QVERIFY(g_host->StartTray());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);
        auto form = MakeForm();
        TTrayIcon* icon = form->Tray().TrayIcon1();
        QVERIFY(icon != nullptr);
        QVERIFY(icon->Active());
        QCOMPARE(icon->ToolTip(), QString("Cofferlane - your files, banked"));
        // Embedded by the host: it has a place on the screen, and keeps it once the host has
        // laid its icons out.
        QTRY_VERIFY_WITH_TIMEOUT(!icon->Geometry().isEmpty(), 20000);
        QRect settled;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QRect now = icon->Geometry();
                const bool same = now == settled;
                settled = now;
                return same;
            }(),
            20000);

        const int apart = QApplication::doubleClickInterval() + 200;  // two single clicks
        QVERIFY(ClickIcon(icon, 1, [&] { return !form->Window().isVisible(); }));
        QTest::qWait(apart);
        QVERIFY(ClickIcon(icon, 1, [&] { return form->Window().isVisible(); }));
        QTest::qWait(apart);

        QVERIFY(ClickIcon(icon, 3, [&] { return form->Tray().TarPopup()->isVisible(); }));
        QVERIFY(form->Window().ActionNamed("Hide1")->isVisible());
        QVERIFY(!form->Window().ActionNamed("Show1")->isVisible());
        form->Tray().TarPopup()->close();

        // Hide from the menu; a minimise is still a minimise, not a hide.
        form->Window().ActionNamed("Hide1")->trigger();
        QVERIFY(!form->Window().isVisible());
        form->Window().ActionNamed("Show1")->trigger();
        QVERIFY(form->Window().isVisible());
        form->Window().showMinimized();
        QTRY_VERIFY(form->Window().isMinimized());
        QVERIFY(form->Window().isVisible());
    }
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    for (const char* sub : {"/config", "/data", "/runtime"})
        ::mkdir((root + sub).constData(), 0700);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    // No session bus: the icon goes to the tray of our own server, never to the desktop's.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").constData(), 1);

    Host host;
    g_host = &host;
    if (host.Missing().isEmpty() && host.StartServer()) {
        ::setenv("DISPLAY", host.display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // only to report the skip
    }
    int status = 0;
    {
        CofferlaneApplication app(argc, argv);
        InitResources();
        UseIconTheme();
        TestTrayHost test;
        status = QTest::qExec(&test, argc, argv);
    }
    host.tray.Stop();
    host.server.Stop();
    return status;
}

#include "TestTrayHost.moc"
