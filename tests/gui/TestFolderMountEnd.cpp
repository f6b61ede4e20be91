// How Open as Folder ends when nobody can be asked: a signal (a log-out, a kill, Ctrl-C) while
// a program holds a file of the folder open for writing stores that file as it stands,
// unmounts and ends the program without a question. Skipped where FUSE cannot be used.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QTest>
#include <fstream>
#include <string>

#include "CommandFixture.h"
#include "FolderMount.h"

class TestFolderMountEnd : public QObject, protected CommandFixture {
    Q_OBJECT

    FolderMount& Folder() { return Parts().Session().Folder(); }

  private slots:
    void init() { Begin(); }
    void cleanup() { End(); }

    void aSignalStoresWhatIsOpenForWritingAndEndsWithoutQuestions_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void aSignalStoresWhatIsOpenForWritingAndEndsWithoutQuestions() {
        if (const QString why = FolderMount::FuseMissing(); !why.isEmpty())
            QSKIP(qPrintable("FUSE tests skipped: " + why));
        QFETCH(int, signal);
        const QString bank = MakeBank({{"a.txt", "a"}});
        Folder().SetLauncher([](const QString&, const std::function<void()>&) {});
        QVERIFY(Open(bank));
        Form().ActionNamed("OpenAsFolderMenu")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return Folder().Mounted() || !Folder().Active(); }, 20000));
        QVERIFY(Folder().Mounted());
        const QString at = Folder().MountPoint();
        const int fd = ::open(QFile::encodeName(at + "/draft.txt").constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "half", 4), ssize_t{4});
        const qsizetype asked = m_ask.asked.size();

        QVERIFY(::raise(signal) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!Form().isVisible(), 20000);
        QVERIFY(Settle(Parts()));
        ::close(fd);
        QCOMPARE(m_ask.asked.size(), asked);  // nothing asked
        QVERIFY(!Folder().Active());

        Opened check(bank);
        QVERIFY(check.Ok());
        QCOMPARE(check.Names(), QStringList({"a.txt", "draft.txt"}));
        QCOMPARE(check.Data(2), QByteArray("half"));
    }
};

COFFERLANE_GUI_TEST_MAIN(TestFolderMountEnd)
#include "TestFolderMountEnd.moc"
