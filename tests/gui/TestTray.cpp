// The notification-area icon's menu and tooltip, and the window where there is no notification
// area (as on the offscreen platform): no icon, and nothing hides the window into one.

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include "CommandFixture.h"
#include "ModalScript.h"
#include "TTrayIcon.h"
#include "TrayPresence.h"
#include "dialogs/TAboutForm.h"

class TestTray : public QObject, protected CommandFixture {
    Q_OBJECT

    QAction* Item(const char* name) { return Form().ActionNamed(QString::fromLatin1(name)); }

  private slots:
    // Qt runs init and cleanup around every test function and every data row, so each case starts
    // from a fresh Begin and is torn down by End even when a check fails.
    void init() { Begin(); }
    void cleanup() { End(); }

    // The limit is 62 characters: longer text keeps 59 and gains "...", so 70 'a's become 59 'a's
    // plus three dots, 62 in all. The last row shows the count is in characters, not bytes: 62
    // euro signs are 186 bytes in UTF-8 and are still kept.
    void aLongToolTipIsCut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString sixtyTwo = QString(62, u'x');
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("short") << "Cofferlane"
                               << "Cofferlane";
        QTest::newRow("62, kept") << sixtyTwo << sixtyTwo;
        QTest::newRow("63, cut") << sixtyTwo + "y" << QString(59, u'x') + "...";
        QTest::newRow("70, cut") << QString(70, u'a') << QString(59, u'a') + "...";
        QTest::newRow("62 beyond Latin-1, kept")
            << QString(62, QChar(0x20AC)) << QString(62, QChar(0x20AC));
    }
    // The static helper and the icon's setter are both checked, so that the setter cannot store
    // text the helper would have cut.
    void aLongToolTipIsCut() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TTrayIcon::FitToolTip(text), shown);
        TTrayIcon icon;  // the icon's own setter keeps to the rule
        icon.SetToolTip(text);
        QCOMPARE(icon.ToolTip(), shown);
    }

    void theMenuHoldsItsItemsInOrder() {
        QMenu* menu = Parts().Tray().TarPopup();
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->objectName(), QString("TarPopup"));
        QStringList texts;
        // Separators are left out, so adding or moving one does not break the order check; each
        // entry pairs the object name with the visible text, ampersand included.
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->objectName() + '=' + a->text();
        QCOMPARE(texts, QStringList({"NewCofferlaneWindow1=New Cofferlane Window",
                                     "ScrambleFile1=Scramble File", "Close1=Close Cofferlane",
                                     "AboutCofferlane1=About Cofferlane", "Show1=Show",
                                     "Hide1=Hide", "Lock1=Lock", "OpenAsFolder1=Open as Folder",
                                     "OpenFilesView=&Open Files..."}));
        QCOMPARE(menu->defaultAction(), Item("NewCofferlaneWindow1"));
    }

    void theItemsDoTheirCommands() {
        QStringList started;
        // The starter records the program instead of launching it, and returns true as a
        // successful start.
        Parts().Tray().SetProcessStarter([&](const QString& program) {
            started << program;
            return true;
        });
        Item("NewCofferlaneWindow1")->trigger();
        QCOMPARE(started, QStringList{QCoreApplication::applicationFilePath()});

        // Scramble File and Lock are the window's own commands, enabled by the same rules.
        QVERIFY(!Item("ScrambleFile1")->isEnabled());
        QVERIFY(!Item("Lock1")->isEnabled());
        const QString bank = MakeBank({{"a.txt", "a"}});
        QVERIFY(Open(bank));
        QVERIFY(Item("ScrambleFile1")->isEnabled());
        QVERIFY(Item("Lock1")->isEnabled());
        // An empty entry answers the next file question with nothing, as a cancel, so triggering
        // returns without scrambling anything.
        m_ask.openFiles.push_back({});
        Item("ScrambleFile1")->trigger();  // the file dialog, cancelled
        QCOMPARE(m_ask.asked.back().kind, QString("open"));

        ModalScript about;
        bool aboutShown = false;
        // The callback returns false for any widget that is not the about box, leaving it alone;
        // accepting the box ends its modal loop, so trigger returns.
        about.Then([&](QWidget* w) {
            auto* box = qobject_cast<TAboutForm*>(w);
            if (box == nullptr) return false;
            aboutShown = box->isModal();
            box->accept();
            return true;
        });
        Item("AboutCofferlane1")->trigger();
        QVERIFY(aboutShown);

        // An empty answer is queued before Lock. QTRY then waits until two password questions,
        // both naming the bank, have been recorded.
        m_ask.passwords.push_back(QString());
        Item("Lock1")->trigger();
        QVERIFY(!Parts().Controller().IsOpen());
        QTRY_COMPARE(m_ask.Texts("password"), QStringList({bank, bank}));
        // Settle waits for the parts' pending work before the next item is triggered.
        QVERIFY(Settle(Parts()));

        Item("Close1")->trigger();  // the normal exit, closing work included
        QVERIFY(Settle(Parts()));
        QTRY_VERIFY(!Form().isVisible());
    }

    void withoutANotificationAreaTheWindowIsNeverHidden() {
        // The case only means something where Qt reports no notification area, such as the
        // offscreen platform.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this platform has a notification area");
        ProgramParts& form = Parts();
        QVERIFY(form.Tray().TrayIcon1() == nullptr);
        QVERIFY(form.Window().findChildren<QSystemTrayIcon*>().isEmpty());

        // Emitting aboutToShow runs the menu's refresh of item visibility without opening the menu
        // on screen.
        emit form.Tray().TarPopup()->aboutToShow();
        QVERIFY(!Item("Hide1")->isVisible());
        // Hide is invisible here, and neither triggering it nor calling HideToTray directly may
        // hide the window.
        Item("Hide1")->trigger();
        QVERIFY(form.Window().isVisible());
        form.Tray().HideToTray();
        QVERIFY(form.Window().isVisible());

        // A minimised window stays a minimised window, one click away on the task bar.
        form.Window().showMinimized();
        QTRY_VERIFY(form.Window().isMinimized());
        QVERIFY(form.Window().isVisible());
        // The refresh is run again after minimising, so Show's visibility reflects the minimised
        // state.
        emit form.Tray().TarPopup()->aboutToShow();
        QVERIFY(Item("Show1")->isVisible());
        Item("Show1")->trigger();
        QTRY_VERIFY(!form.Window().isMinimized());
        QVERIFY(form.Window().isVisible());
    }
};

COFFERLANE_GUI_TEST_MAIN(TestTray)
#include "TestTray.moc"
