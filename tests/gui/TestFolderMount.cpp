// File > Open as Folder on the real main window: the open bank mounted under the runtime
// folder and handed to the file manager, files read and written through it by this process
// with the list following, the window's own commands still reaching the bank, and the folder
// gone before the bank is locked or the program ends (a file still open for writing asked
// about first). Where FUSE cannot be used, the command says why; the tests that mount skip.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <fstream>
#include <string>

#include "CommandFixture.h"
#include "FolderMount.h"

namespace {

bool MountedAt(const QString& folder) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    const std::string needle = " " + QFile::encodeName(folder).toStdString() + " ";
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos &&
            line.find("fuse.cofferlane") != std::string::npos)
            return true;
    return false;
}

}  // namespace

class TestFolderMount : public QObject, protected CommandFixture {
    Q_OBJECT

    QStringList m_launched;

    FolderMount& Folder() { return Parts().Session().Folder(); }

    // The program with the file manager replaced by a list of what it was given.
    ProgramParts& Program() {
        ProgramParts& form = Parts();
        Folder().SetLauncher(
            [this](const QString& path, const std::function<void()>&) { m_launched << path; });
        return form;
    }

    bool MountNow() {
        if (!Form().ActionNamed("OpenAsFolderMenu")->isEnabled()) return false;
        Form().ActionNamed("OpenAsFolderMenu")->trigger();
        return QTest::qWaitFor([&] { return Folder().Mounted() || !Folder().Active(); }, 20000) &&
               Folder().Mounted();
    }

    static QString Expected() {
        return QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + "/cofferlane/vault";
    }

  private slots:
    void init() {
        Begin();
        m_launched.clear();
    }
    void cleanup() { End(); }

    void enabledWithAnOpenBankAndInTheTrayMenu() {
        ProgramParts& form = Program();
        QAction* menu = form.Window().ActionNamed("OpenAsFolderMenu");
        QVERIFY(menu != nullptr);
        QVERIFY(!menu->isEnabled());
        QAction* tray = form.Tray().OpenAsFolder1();
        QVERIFY(form.Tray().TarPopup()->actions().contains(tray));
        QVERIFY(!tray->isEnabled());
        QVERIFY(Open(MakeBank({{"a.txt", "a"}})));
        QVERIFY(menu->isEnabled() && tray->isEnabled());
    }

    void saysPlainlyWhenFuseIsMissing() {
        Program();
        QVERIFY(Open(MakeBank({{"a.txt", "a"}})));
        Folder().SetFuseCheck([] { return QStringLiteral("no /dev/fuse in this test"); });
        Form().ActionNamed("OpenAsFolderMenu")->trigger();
        QCOMPARE(m_ask.Texts("tell"), QStringList{"no /dev/fuse in this test"});
        QVERIFY(!Folder().Active());
        QVERIFY(m_launched.isEmpty());
        QVERIFY(!QFileInfo::exists(Expected()));
    }

    void mountsShowsChangesBothWaysAndLockUnmounts() {
        if (const QString why = FolderMount::FuseMissing(); !why.isEmpty())
            QSKIP(qPrintable("FUSE tests skipped: " + why));
        const QByteArray big = Pattern(300000, 1);
        const QString bank = MakeBank({{"big.bin", big}, {"small.txt", "small"}}, {"Work"});
        Program();
        QVERIFY(Open(bank));
        QVERIFY(MountNow());

        const QString at = Folder().MountPoint();
        QCOMPARE(at, Expected());
        QVERIFY(MountedAt(at));
        QCOMPARE(m_launched, QStringList{at});
        QVERIFY(Form().StatusLine()->Messenger().Text().contains("mounted at " + at));
        QCOMPARE(ReadFile(at + "/big.bin"), big);
        QVERIFY(QFileInfo(at + "/Work").isDir());

        // Written by a program through the folder: the list follows.
        WriteFile(at + "/Work/new.txt", "written through the folder");
        Parts().Browse().ShowFolder("Work");
        QTRY_VERIFY_WITH_TIMEOUT(Row("new.txt") >= 0, 10000);

        // The window's own command reaches the held bank, and the folder shows its work.
        m_ask.openFiles.push_back({Source("added.txt", "added by the window")});
        QVERIFY(Trigger("VuvazizuMenu"));
        QVERIFY(Row("added.txt") >= 0);
        QCOMPARE(ReadFile(at + "/Work/added.txt"), QByteArray("added by the window"));

        // A second Open as Folder opens the folder again.
        Form().ActionNamed("OpenAsFolderMenu")->trigger();
        QCOMPARE(m_launched, QStringList({at, at}));
        QVERIFY(Folder().Mounted());

        m_ask.passwords.push_back(QString());  // the unlock question after the lock
        QVERIFY(Parts().Commands().Lock().Lock());
        QTRY_VERIFY_WITH_TIMEOUT(!Folder().Active() && !Parts().Controller().IsOpen(), 20000);
        QVERIFY(!MountedAt(at));
        QVERIFY(!QFileInfo::exists(at));
        QTRY_COMPARE(m_ask.Texts("password").size(), 2);  // the open, then the unlock
        QVERIFY(Settle(Parts()));

        Opened check(bank);
        QVERIFY(check.Ok());
        QCOMPARE(check.Names(), QStringList({"big.bin", "small.txt", "new.txt", "added.txt"}));
        QCOMPARE(check.Data(3), QByteArray("written through the folder"));
        QCOMPARE(check.Data(1), big);
    }

    void openingAnotherBankUnmountsFirst() {
        if (const QString why = FolderMount::FuseMissing(); !why.isEmpty())
            QSKIP(qPrintable("FUSE tests skipped: " + why));
        const QString first = MakeBank({{"a.txt", "a"}});
        const QString second = Path("second.bnk");
        QVERIFY(QFile::rename(first, second));
        const QString bank = MakeBank({{"b.txt", "b"}});
        Program();
        QVERIFY(Open(second));
        QVERIFY(MountNow());
        const QString at = Folder().MountPoint();
        QCOMPARE(QFileInfo(at).fileName(), QString("second"));
        // The unmount comes first, the password question and the open after it.
        m_ask.passwords.push_back(kPassword);
        Form().OpenBank(bank);
        QTRY_VERIFY_WITH_TIMEOUT(
            Parts().Controller().Path() == bank && !Parts().Controller().Busy(), 20000);
        QVERIFY(!Folder().Active());
        QVERIFY(!MountedAt(at));
        QCOMPARE(Parts().Controller().Path(), bank);
        QVERIFY(Row("b.txt") >= 0);
    }

    void aFileOpenForWritingIsAskedAboutBeforeTheExit() {
        if (const QString why = FolderMount::FuseMissing(); !why.isEmpty())
            QSKIP(qPrintable("FUSE tests skipped: " + why));
        const QString bank = MakeBank({{"a.txt", "a"}});
        Program();
        QVERIFY(Open(bank));
        QVERIFY(MountNow());
        const QString at = Folder().MountPoint();
        const int fd = ::open(QFile::encodeName(at + "/draft.txt").constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "half", 4), ssize_t{4});

        // No: the folder stays mounted and the program stays open.
        m_ask.yesNo.push_back(false);
        QVERIFY(!Form().close());
        QTest::qWait(200);
        QVERIFY(Form().isVisible());
        QVERIFY(Folder().Mounted());
        QCOMPARE(m_ask.Texts("yesno").size(), 1);
        QVERIFY(m_ask.Texts("yesno").first().contains("draft.txt"));

        // Yes: stored as it stands, unmounted, and the window closes.
        m_ask.yesNo.push_back(true);
        Form().close();
        QTRY_VERIFY_WITH_TIMEOUT(!Form().isVisible(), 20000);
        QVERIFY(!Folder().Active());
        QVERIFY(!MountedAt(at));
        ::close(fd);

        Opened check(bank);
        QVERIFY(check.Ok());
        QCOMPARE(check.Names(), QStringList({"a.txt", "draft.txt"}));
        QCOMPARE(check.Data(2), QByteArray("half"));
    }
};

COFFERLANE_GUI_TEST_MAIN(TestFolderMount)
#include "TestFolderMount.moc"
