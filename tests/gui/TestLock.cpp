// File > Lock on the real main window: the bank closed and forgotten, its password asked again,
// the bank back in its folder after the right one, and left locked by Cancel; the idle timer
// that locks it when the program is not used.

#include <QAction>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <atomic>

#include "BankController.h"
#include "BankListView.h"
#include "CommandFixture.h"

class TestLock : public QObject, protected CommandFixture {
    Q_OBJECT

    // A bank with a file at the root and one in "Folder", opened in the window and showing
    // "Folder".
    QString OpenInFolder() {
        const QString bank = MakeBank({{"top.txt", "top"}}, {"Folder"});
        {
            Opened o(bank);
            const std::string inner = Source("inner.txt", "inner").toStdString();
            if (!o.engine.AddFiles(o.bank, std::span(&inner, 1), "Folder").added) return {};
        }
        if (!Open(bank)) return {};
        Parts().Browse().ShowFolder("Folder");
        return bank;
    }

    bool Enabled(const char* action) { return Form().ActionNamed(action)->isEnabled(); }

  private slots:
    void init() { Begin(); }
    void cleanup() { End(); }

    void lockForgetsTheBankAndTheRightPasswordShowsItAgainInItsFolder() {
        const QString bank = OpenInFolder();
        QVERIFY(!bank.isEmpty());
        QCOMPARE(Form().ListView()->Count(), 1);
        QVERIFY(Enabled("LockMenu"));
        QCOMPARE(Form().ActionNamed("LockMenu")->shortcut(), QKeySequence("Ctrl+L"));

        m_ask.passwords.push_back(kPassword);
        QVERIFY(Parts().Commands().Lock().Lock());
        // Locked: nothing of the bank is left in the window, and its commands are off until
        // the password has been given again.
        QVERIFY(!Parts().Controller().IsOpen());
        QVERIFY(Parts().Controller().Header().BankPath.empty());
        QVERIFY(Parts().Controller().Entries().empty());
        QCOMPARE(Form().ListView()->Count(), 0);
        QVERIFY(!Form().windowTitle().contains("vault"));
        for (const char* command :
             {"VuvazizuMenu", "NewFolderMenu", "BankPropertiesMenu", "ReIndexMenu", "LockMenu"})
            QVERIFY2(!Enabled(command), command);
        QCOMPARE(m_ask.Texts("password"), QStringList{bank});  // asked once the window is drawn

        QTRY_COMPARE(m_ask.Texts("password"), QStringList({bank, bank}));
        QVERIFY(Settle(Parts()));
        QVERIFY(Parts().Controller().IsOpen());
        QCOMPARE(Form().CurrentFolder(), QString("Folder"));
        QCOMPARE(Form().ListView()->Count(), 1);
        QVERIFY(Row("inner.txt") >= 0);
        QVERIFY(Enabled("VuvazizuMenu") && Enabled("LockMenu"));
    }

    void cancelLeavesItLockedAndAWrongPasswordIsAskedAgain_data() {
        QTest::addColumn<QStringList>("answers");  // a null entry cancels
        QTest::addColumn<bool>("open");
        QTest::newRow("cancel") << QStringList{QString()} << false;
        QTest::newRow("wrong, then cancel") << QStringList{"wrong", QString()} << false;
        QTest::newRow("wrong, then right") << QStringList{"wrong", kPassword} << true;
    }
    void cancelLeavesItLockedAndAWrongPasswordIsAskedAgain() {
        QFETCH(QStringList, answers);
        QFETCH(bool, open);
        const QString bank = OpenInFolder();
        QVERIFY(!bank.isEmpty());
        for (const QString& a : answers) m_ask.passwords.push_back(a);
        if (open) m_ask.yesNo.push_back(false);  // the wrong one is offered for viewing
        QVERIFY(Parts().Commands().Lock().Lock());
        QTRY_COMPARE(m_ask.Texts("password").size(), qsizetype{1} + answers.size());
        QVERIFY(Settle(Parts()));
        QVERIFY(m_ask.AllUsed());
        QCOMPARE(Parts().Controller().IsOpen(), open);
        QCOMPARE(Form().ListView()->Count(), open ? 1 : 0);
        if (!open) {
            QCOMPARE(Form().StatusLine()->Messenger().Text(),
                     QString("Bank locked: open it again to see its files"));
            QVERIFY(!Enabled("LockMenu"));
        }
        // The wrong password was recorded in the bank, as any other.
        Opened after(bank);
        QVERIFY(after.Ok());
        QCOMPARE(int{after.bank.header.AttemptCount}, int(answers.count("wrong")));
    }

    void lockWaitsForNoJobAndNeedsAnOpenBank() {
        QVERIFY(!Parts().Commands().Lock().Lock());  // nothing to lock
        QVERIFY(!Enabled("LockMenu"));
        const QString bank = OpenInFolder();
        QVERIFY(!bank.isEmpty());
        std::atomic<bool> release{false};
        QVERIFY(Parts().Controller().Run("Holding the bank", [&](BankEngine&, Bank&) {
            while (!release) QThread::msleep(1);
        }));
        QVERIFY(!Enabled("LockMenu"));
        QVERIFY(!Parts().Commands().Lock().Lock());
        QCOMPARE(Form().StatusLine()->Messenger().Text(),
                 QString("The bank cannot be locked while an operation is running"));
        Parts().Idle().IdleTimerTimer();  // the idle lock too leaves a working bank alone
        release = true;
        QVERIFY(Settle(Parts()));
        QVERIFY(Parts().Controller().IsOpen());
        QCOMPARE(Form().ListView()->Count(), 1);
        QCOMPARE(m_ask.Texts("password"), QStringList{bank});
    }

    void theIdleTimerLocksAnOpenBankAndInputPutsItOff() {
        ProgramParts& form = Parts();
        QVERIFY(!form.Idle().IdleTimer()->isActive());  // off unless the setting asks for it
        const QString bank = OpenInFolder();
        QVERIFY(!bank.isEmpty());

        // Input restarts the count: after a key press the whole interval is left again.
        const int hour = 60 * 60 * 1000;
        form.Idle().SetInterval(hour);
        QTest::qWait(1000);
        const int before = form.Idle().IdleTimer()->remainingTime();
        QVERIFY(before <= hour - 1000);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        QApplication::sendEvent(form.Window().ListView(), &key);
        QVERIFY(form.Idle().IdleTimer()->remainingTime() > before);
        QVERIFY(form.Controller().IsOpen());

        // Unused for the interval: locked, and the password asked.
        m_ask.passwords.push_back(QString());
        form.Idle().SetInterval(20);
        QTRY_VERIFY(!form.Controller().IsOpen());
        QTRY_COMPARE(m_ask.Texts("password"), QStringList({bank, bank}));
        QVERIFY(Settle(form));
        QCOMPARE(form.Window().ListView()->Count(), 0);
        // Still locked at the next firing, with nothing more asked.
        form.Idle().IdleTimerTimer();
        QCOMPARE(m_ask.Texts("password"), QStringList({bank, bank}));
    }
};

COFFERLANE_GUI_TEST_MAIN(TestLock)
#include "TestLock.moc"
