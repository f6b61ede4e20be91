// Banked files opened with the desktop's program: a fake program is set up as the default for
// plain text in the suite's own XDG data folder (a desktop entry whose command records the
// path it was given and, when asked to, rewrites the file by a rename as many editors save).
// The desktop's launcher (xdg-open) finds it there. Banks are read back through a fresh
// engine, the copies through the file system.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "CommandFixture.h"
#include "OpenedFiles.h"
#include "OpenedFilesWindow.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/housekeeping/CopyFolders.h"

class TestOpenFiles : public QObject, protected CommandFixture {
    Q_OBJECT

    QString m_log;   // one line per path the fake program was given
    QString m_mode;  // "keep" or "rewrite:<text>"

    static QString Runtime() { return qEnvironmentVariable("XDG_RUNTIME_DIR") + "/cofferlane"; }

    // Sets up the fake program as the default for text/plain.
    void InstallFakeProgram() {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        QDir().mkpath(data + "/applications");
        m_log = Path("launched.log");
        m_mode = Path("mode");
        const QString script = Path("fake-editor.sh");
        WriteFile(
            script,
            QString("#!/bin/sh\n"
                    "printf '%s\\n' \"$1\" >> '%1'\n"
                    "mode=$(cat '%2' 2>/dev/null)\n"
                    "case \"$mode\" in rewrite:*)\n"
                    "  printf '%s' \"${mode#rewrite:}\" > \"$1.new\" && mv \"$1.new\" \"$1\";;\n"
                    "esac\n")
                .arg(m_log, m_mode)
                .toUtf8());
        QFile::setPermissions(
            script, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        WriteFile(data + "/applications/cofferlane-test-editor.desktop",
                  QString("[Desktop Entry]\nType=Application\nName=Test Editor\nExec=%1 %f\n"
                          "MimeType=text/plain;\n")
                      .arg(script)
                      .toUtf8());
        WriteFile(data + "/applications/mimeapps.list",
                  "[Default Applications]\ntext/plain=cofferlane-test-editor.desktop\n");
        WriteFile(m_mode, "keep");
    }

    QStringList Launched() const {
        return QString::fromUtf8(ReadFile(m_log)).split('\n', Qt::SkipEmptyParts);
    }

    // Opens the banked file shown as `caption`, answering the confirmation with `yes`.
    bool OpenItem(const QString& caption, bool yes = true) {
        SelectCaptions({caption});
        m_ask.yesNo.push_back(yes);
        return Trigger("Open1");
    }

    OpenedFiles& Copies() { return Parts().Opened(); }

    static QStringList CopyFolders() {
        return QDir(Runtime()).entryList({"open-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

  private slots:
    void initTestCase() {
        // The launcher's generic path: no desktop session of the machine running the tests.
        for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                              "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
            qunsetenv(v);
        // The launcher looks up the type's program only for a graphical session, and falls
        // back on a web browser, which must not be one of the machine's.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":cofferlane-none");
        qputenv("BROWSER", "cofferlane-no-browser");
        if (QStandardPaths::findExecutable("xdg-open").isEmpty())
            QSKIP("xdg-open is not installed (scripts/install-deps installs xdg-utils)");
    }
    void init() {
        Begin();
        InstallFakeProgram();
    }
    void cleanup() { End(); }

    void theCopyIsOwnerOnlyInItsOwnFolderUnderItsPlainName() {
        // Two files of one name, from two folders.
        const QString bank = MakeBank({{"notes.txt", "first notes\n"}});
        {
            NullBankEvents quiet;
            BankEngine engine(quiet);
            Bank b;
            QCOMPARE(engine.OpenBank(b, bank.toStdString(), kPassword.toStdString()).status,
                     OpenStatus::Opened);
            QDir().mkpath(Path("other"));
            WriteFile(Path("other/notes.txt"), "second notes\n");
            QVERIFY(engine.AddFile(b, Path("other/notes.txt").toStdString(), "\\"));
        }
        QVERIFY(Open(bank));
        Copies().SetSettleTime(20);

        // Declined: nothing is written.
        QVERIFY(OpenItem("notes.txt", false));
        QVERIFY(CopyFolders().isEmpty());
        QCOMPARE(m_ask.Texts("yesno").last(), Parts().Preferences().Lang()[20]);

        Form().ListView()->ClearSelection();
        Form().ListView()->Select(0, false);
        m_ask.yesNo.push_back(true);
        QVERIFY(Trigger("Open1"));
        Form().ListView()->ClearSelection();
        Form().ListView()->Select(1, false);
        m_ask.yesNo.push_back(true);
        QVERIFY(Trigger("Open1"));
        QTRY_COMPARE(Launched().size(), 2);

        QCOMPARE(Copies().Copies().size(), 2u);
        QStringList contents;
        for (const QString& path : Launched()) {
            const QFileInfo file(path);
            QCOMPARE(file.fileName(), QString("notes.txt"));
            QCOMPARE(QFileInfo(file.absolutePath()).absolutePath(),
                     QDir(Runtime()).canonicalPath());
            QVERIFY(QFileInfo(file.absolutePath()).fileName().startsWith("open-"));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(file.absolutePath()).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0700u);
            contents << QString::fromUtf8(ReadFile(path));
        }
        QVERIFY(Launched()[0] != Launched()[1]);
        contents.sort();
        QCOMPARE(contents, QStringList({"first notes\n", "second notes\n"}));
        QVERIFY(Parts().OpenedWindow().isVisible());
        QCOMPARE(Parts().OpenedWindow().List()->count(), 2);

        // Close and wipe: the copy and its folder go; the other stays.
        Parts().OpenedWindow().List()->setCurrentRow(0);
        const QString first = QString::fromStdString(Copies().Copies()[0].path);
        QTest::mouseClick(Parts().OpenedWindow().CloseButton(), Qt::LeftButton);
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(!QFileInfo::exists(QFileInfo(first).absolutePath()));
        QCOMPARE(CopyFolders().size(), 1);
        QVERIFY2(m_ask.Texts("yesnocancel").isEmpty(), "an unchanged copy is not asked about");
    }

    void aRewrittenCopyIsAskedAboutAndSavedIntoTheBank() {
        const QString bank = MakeBank({{"a.txt", "before\n"}, {"notes.txt", "old text\n"}});
        {
            Opened set(bank);
            QCOMPARE(set.engine.SetFileComment(set.bank, set.files[1].ref, "keep this comment"),
                     ChangeResult::Done);
        }
        QVERIFY(Open(bank));
        Copies().SetSettleTime(20);
        WriteFile(m_mode, "rewrite:new text, saved by rename");
        m_ask.yesNo.push_back(true);  // save the changes
        QVERIFY(OpenItem("notes.txt"));
        const QString question = "'notes.txt' was changed. Save the changes into the bank?";
        QTRY_VERIFY(m_ask.Texts("yesno").contains(question));
        QVERIFY(Settle(Parts()));

        Opened check(bank);
        QCOMPARE(check.Names(), QStringList({"a.txt", "notes.txt"}));
        QCOMPARE(check.Data(2), QByteArray("new text, saved by rename"));
        QCOMPARE(check.files[1].record.Comment, std::string("keep this comment"));
        QCOMPARE(check.Data(1), QByteArray("before\n"));
        QVERIFY(!Copies().Copies()[0].Changed());

        // A second edit, declined: not asked again for the same bytes, asked once more when
        // the copy is closed, and Cancel there keeps it.
        const QString path = QString::fromStdString(Copies().Copies()[0].path);
        m_ask.yesNo.push_back(false);
        WriteFile(path + ".tmp", "third version\n");
        QVERIFY(QFile::rename(path, path + ".old") && QFile::rename(path + ".tmp", path));
        QTRY_COMPARE(m_ask.Texts("yesno").count(question), 2);
        QVERIFY(Copies().Copies()[0].Changed());
        Copies().CheckNow();
        QCOMPARE(m_ask.Texts("yesno").count(question), 2);
        m_ask.yesNoCancel.push_back(std::nullopt);
        Copies().Close(0);
        QCOMPARE(Copies().Copies().size(), 1u);
        m_ask.yesNoCancel.push_back(true);
        Copies().Close(0);
        QVERIFY(Settle(Parts()));
        QVERIFY(Copies().Copies().empty());
        QVERIFY(CopyFolders().isEmpty());
        QCOMPARE(Opened(bank).Data(2), QByteArray("third version\n"));
    }

    // Every way the bank goes wipes the copies; a changed one is asked about first.
    void copiesAreWipedWhenTheBankGoes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("nested");  // the program made a folder beside the copy
        for (const char* how : {"another bank", "new bank", "lock", "exit"}) {
            QTest::newRow(how) << QString(how) << false << false;
            QTest::newRow((QByteArray(how) + ", changed").constData())
                << QString(how) << true << false;
        }
        for (const char* how : {"exit", "close and wipe"})
            QTest::newRow((QByteArray(how) + ", a folder inside").constData())
                << QString(how) << false << true;
    }
    void copiesAreWipedWhenTheBankGoes() {
        QFETCH(QString, how);
        QFETCH(bool, changed);
        QFETCH(bool, nested);
        const QString bank = MakeBank({{"notes.txt", "old text\n"}});
        const QString other = Path("other.bnk");
        QVERIFY(QFile::copy(bank, other));
        QVERIFY(Open(bank));
        Copies().SetSettleTime(100000);  // no question while the test edits
        QVERIFY(OpenItem("notes.txt"));
        QTRY_COMPARE(Launched().size(), 1);
        const QString path = Launched()[0];
        if (nested) {
            // As editors make lock files and autosave folders, a link among them.
            const QString inner = QFileInfo(path).absolutePath() + "/.autosave/deeper";
            QVERIFY(QDir().mkpath(inner));
            WriteFile(inner + "/notes.txt~", "old text\n");
            QVERIFY(QFile::link(Path("src"), inner + "/../elsewhere"));
        }
        if (changed) {
            WriteFile(path, "edited, not saved\n");
            // Cancel first: the bank stays open and so does the copy.
            m_ask.yesNoCancel.push_back(std::nullopt);
            m_ask.passwords.push_back(kPassword);
            Form().OpenBank(other);
            QVERIFY(Settle(Parts()));
            QCOMPARE(Parts().Controller().Path(), bank);
            QVERIFY(QFileInfo::exists(path));
            m_ask.passwords.clear();
            m_ask.yesNoCancel.push_back(true);  // then save
        }
        if (how == "another bank") {
            m_ask.passwords.push_back(kPassword);
            Form().OpenBank(other);
        } else if (how == "new bank") {
            m_ask.saveFiles.push_back(Path("made.bnk"));
            m_ask.newBanks.push_back(Questions::NewBankChoice{88, SecureString("new one")});
            QVERIFY(Trigger("FileNewItem"));
        } else if (how == "lock") {
            m_ask.passwords.push_back(QString());  // the password asked after: Cancel
            QVERIFY(Parts().Commands().Lock().Lock());
        } else if (how == "close and wipe") {
            Copies().Close(0);
        } else {
            Form().close();
        }
        QVERIFY(Settle(Parts()));
        QTRY_VERIFY(!QFileInfo::exists(path));
        QVERIFY(CopyFolders().isEmpty());
        QTRY_VERIFY(m_ask.AllUsed());
        if (how == "exit") {
            QTRY_VERIFY(!Form().isVisible());
        } else if (how == "close and wipe") {
            QVERIFY(Copies().Copies().empty());
        } else {
            QVERIFY(Parts().Controller().Path() != bank);
        }
        if (nested) QVERIFY(QFileInfo::exists(Path("src/notes.txt")));  // the link not followed
        if (changed)
            QCOMPARE(Opened(bank).Data(1), QByteArray("edited, not saved\n"));
        else
            QCOMPARE(Opened(bank).Data(1), QByteArray("old text\n"));
    }

    void aTypeWithoutAProgramIsWipedAtOnceAndTold() {
        const QString bank = MakeBank({{"data.cofferlane-unknown", Pattern(500, 3)}});
        QVERIFY(Open(bank));
        // Opening without asking: no confirmation.
        Parts().Preferences().SettingsValues().runAssociatedProgram = true;
        SelectCaptions({"data.cofferlane-unknown"});
        QVERIFY(Trigger("Open1"));
        QVERIFY(m_ask.Texts("yesno").isEmpty());
        QTRY_COMPARE(m_ask.Texts("tell").size(), 1);
        QVERIFY(m_ask.Texts("tell")[0].startsWith("'data.cofferlane-unknown' could not be opened"));
        QVERIFY(Copies().Copies().empty());
        QVERIFY(CopyFolders().isEmpty());
    }

    // Edits in a copy outlive a run that was killed before they were saved: the note kept
    // beside the copy lets the next start offer them to the bank before any sweep.
    void aChangedCopyOfAKilledRunIsOfferedAtTheNextStart_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("saved into its bank") << "save";
        QTest::newRow("declined") << "discard";
        QTest::newRow("the password not given") << "cancel";
        QTest::newRow("unchanged") << "unchanged";
    }
    void aChangedCopyOfAKilledRunIsOfferedAtTheNextStart() {
        QFETCH(QString, answer);
        const QString bank = MakeBank({{"a.txt", "alpha\n"}, {"notes.txt", "old text\n"}});
        QVERIFY(Open(bank));
        Copies().SetSettleTime(100000);  // no question while the test edits
        QVERIFY(OpenItem("notes.txt"));
        QTRY_COMPARE(Launched().size(), 1);
        const QString path = Launched()[0];
        const std::string folder = QFileInfo(path).absolutePath().toStdString();
        const std::optional<CopyNote> note = ReadCopyNote(DefaultFileSystem(), folder);
        QVERIFY(note);
        QCOMPARE(QString::fromStdString(note->bank), QFileInfo(bank).absoluteFilePath());
        const auto banked = [&bank](const QString& name) {
            Opened o(bank);
            return o.files.at(static_cast<std::size_t>(o.Names().indexOf(name)));
        };
        QCOMPARE(note->fingerprint, banked("notes.txt").ref.fingerprint);
        QCOMPARE(note->name, std::string("notes.txt"));
        const QByteArray noteBytes =
            ReadFile(QString::fromStdString(folder + "/" + std::string(kCopyNoteName)));
        QVERIFY(!noteBytes.contains(kPassword.toUtf8()));
        if (answer != "unchanged") WriteFile(path, "edited before the kill\n");

        // What a killed run leaves: the folder as it was, held by nobody.
        const QString left = Runtime() + "/open-killed";
        QVERIFY(QDir().mkpath(left));
        for (const QString& name : QDir(QFileInfo(path).absolutePath())
                                       .entryList(QDir::Files | QDir::Hidden | QDir::System))
            QVERIFY(QFile::copy(QFileInfo(path).absolutePath() + "/" + name, left + "/" + name));
        m_program->SetQuestions(nullptr);
        m_program.reset();  // its own copy is wiped; the killed run's is not its to wipe
        QVERIFY(QFileInfo::exists(left + "/notes.txt"));

        const qsizetype askedBefore = m_ask.Texts("yesno").size();
        if (answer != "unchanged") m_ask.yesNo.push_back(answer != "discard");
        if (answer == "save") m_ask.passwords.push_back(kPassword);
        if (answer == "cancel") m_ask.passwords.push_back(QString());
        (void)Form();
        QVERIFY(Settle(Parts()));
        QTRY_VERIFY(m_ask.AllUsed());
        QVERIFY(Settle(Parts()));
        const QStringList offered = m_ask.Texts("yesno").mid(askedBefore);
        QCOMPARE(offered.size(), answer == "unchanged" ? 0 : 1);
        if (!offered.isEmpty())
            QVERIFY2(offered[0].contains(QFileInfo(bank).absoluteFilePath()),
                     qPrintable(offered[0]));
        QCOMPARE(QFileInfo::exists(left + "/notes.txt"), answer == "cancel");
        const auto data = [&bank](const QString& name) {
            Opened o(bank);
            return o.Data(o.files.at(static_cast<std::size_t>(o.Names().indexOf(name))).bankIndex);
        };
        QCOMPARE(data("notes.txt"),
                 answer == "save" ? QByteArray("edited before the kill\n") : "old text\n");
        QCOMPARE(data("a.txt"), QByteArray("alpha\n"));
        if (answer == "cancel") {
            QVERIFY(Form().StatusLine()->Messenger().Text().contains("kept in"));
            // Kept for the next start, not wiped by this run's own sweeps.
            Parts().Session().SweepLeftoverCopies();
            QVERIFY(QFileInfo::exists(left + "/notes.txt"));
            QVERIFY(QDir(left).removeRecursively());
        }
    }

    // SIGTERM, SIGINT, SIGHUP: the program ends as File > Exit does, asking nothing; the
    // changed copy is kept, with its note, for the next start.
    void aSignalEndsTheProgramWithoutQuestions_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void aSignalEndsTheProgramWithoutQuestions() {
        QFETCH(int, signal);
        const QString bank = MakeBank({{"a.txt", "alpha\n"}, {"notes.txt", "old text\n"}});
        QVERIFY(Open(bank));
        Copies().SetSettleTime(100000);
        QVERIFY(OpenItem("notes.txt"));
        QVERIFY(OpenItem("a.txt"));
        QTRY_COMPARE(Launched().size(), 2);
        const bool notesFirst = Launched()[0].endsWith("/notes.txt");
        const QString changed = Launched()[notesFirst ? 0 : 1];
        const QString unchanged = Launched()[notesFirst ? 1 : 0];
        WriteFile(changed, "edited, then the session ended\n");
        const qsizetype asked = m_ask.asked.size();

        QVERIFY(::raise(signal) == 0);
        QTRY_VERIFY(!Form().isVisible());
        QVERIFY(Settle(Parts()));
        QCOMPARE(m_ask.asked.size(), asked);  // nothing asked
        QVERIFY(!Parts().Controller().IsOpen());
        QVERIFY(!QFileInfo::exists(QFileInfo(unchanged).absolutePath()));
        QCOMPARE(ReadFile(changed), QByteArray("edited, then the session ended\n"));
        QVERIFY(ChangedCopy(DefaultFileSystem(), QFileInfo(changed).absolutePath().toStdString()));
        QCOMPARE(Opened(bank).Names().size(), 2);
        QVERIFY(QDir(QFileInfo(changed).absolutePath()).removeRecursively());
    }

    void leftoversOfAKilledProgramAreSweptAtTheNextStart() {
        QVERIFY(QDir().mkpath(Runtime() + "/open-1/"));
        QVERIFY(QDir().mkpath(Runtime() + "/drag-2/"));
        QVERIFY(QDir().mkpath(Runtime() + "/open-3/"));
        WriteFile(Runtime() + "/open-1/left.txt", "left behind");
        WriteFile(Runtime() + "/drag-2/dragged.txt", "left behind");
        WriteFile(Runtime() + "/open-3/live.txt", "another program's open copy");
        // Another process holds open-3 as a running program holds its folders.
        QProcess holder;
        // (--close: the lock stays with flock itself, not with the command it waits for.)
        holder.start("flock", {"--exclusive", "--close", Runtime() + "/open-3", "sleep", "20"});
        QVERIFY(holder.waitForStarted());
        const auto heldByOther = [] {
            const int fd = ::open(QFile::encodeName(Runtime() + "/open-3").constData(),
                                  O_RDONLY | O_DIRECTORY);
            const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (fd >= 0) ::close(fd);
            return held;
        };
        QTRY_VERIFY(heldByOther());

        (void)Form();
        QVERIFY(!QFileInfo::exists(Runtime() + "/open-1"));
        QVERIFY(!QFileInfo::exists(Runtime() + "/drag-2"));
        QCOMPARE(ReadFile(Runtime() + "/open-3/live.txt"),
                 QByteArray("another program's open copy"));

        // Killed: its folder goes at the next sweep.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        Parts().Session().SweepLeftoverCopies();
        QVERIFY(!QFileInfo::exists(Runtime() + "/open-3"));
    }
};

COFFERLANE_GUI_TEST_MAIN(TestOpenFiles)
#include "TestOpenFiles.moc"
