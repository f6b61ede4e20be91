// The Preferences dialog on the real main window, opened from its Tools menu item, and the
// settings table under it: what the dialog shows, what OK and Cancel leave in the INI file and
// in the settings, the limits, the refusals, the association button and the language list.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <functional>
#include <memory>

#include "AppPaths.h"
#include "FileAssociation.h"
#include "GuiTestMain.h"
#include "IniFile.h"
#include "ModalScript.h"
#include "ScriptedQuestions.h"
#include "SettingsTable.h"
#include "TMainForm.h"
#include "Tpreferences.h"
#include "dialogs/THelpWindow.h"

using namespace cofferlane;

namespace {

// Each test writes a fresh INI into a temporary config directory, starts the program on it through
// Start, and drives the Preferences dialog with WithDialog, which triggers the action named N10
// and runs a callback on the dialog once it is up modally. Results are checked three ways: by
// rereading the INI with IniFile, by comparing Snapshot, which reads every SettingsTable row
// through the store, and by looking at the timers and settings the running program uses.
// ScriptedQuestions answers and records every question the program asks, and cleanup fails any
// test that drew an unplanned one. The last tests check the settings table itself and that loading
// then saving gives back the same INI.
QByteArray English() {
    return AppPaths::LanguagePath("english.lng").toUtf8();
}

// The check boxes and the INI keys they stand for.
const struct {
    // Object name of the QCheckBox in the dialog, looked up with findChild.
    const char* control;
    // INI section and key the box is saved under; the tests read them back with IniFile::ReadBool
    // to compare the file with the dialog.
    const char* section;
    const char* key;
} kChecks[] = {
    {"ToODir", "DeSkrambling", "To Original Dir"},
    {"SFH", "Internal", "Show Hints"},
    {"runass", "Internal", "Run Associated Program"},
    {"CheckAss", "Internal", "Check Association"},
    {"AnimateStatusC", "Internal", "Animate Status Messages"},
    {"ShowSplashScreen", "Internal", "Show Splash Screen"},
    {"SWP", "Position", "Save Position"},
    {"SWWH", "Position", "Save Size"},
    {"AdvMess", "Internal", "Advanced Messages"},
    {"ShowAtt", "Bank", "Show Attempts"},
    {"Thumbnails", "Internal", "Extract Thumbnails"},
};

// Finds a dialog child by object name and type; as with findChild, the result is null when no
// child matches both.
template <class T = QWidget>
T* Control(QWidget& dialog, const char* name) {
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

// The fixture is rebuilt for each test function: init gives every test its own temporary directory
// and its own question script, and cleanup tears the program down and checks the script.
class TestPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Scripted answers handed to the program; its asked list and its unexpected count are what the
    // tests and cleanup inspect.
    ScriptedQuestions m_ask;
    // Owned here so cleanup can detach the questions from the program before destroying it.
    std::unique_ptr<ProgramParts> m_program;

    // This is the program's own INI because init points the AppPaths config directory override at
    // the same temporary directory.
    QString IniPath() const { return m_dir->filePath("Cofferlane.ini"); }

    // The program on an INI of `text` (no association question, the shipped language).
    ProgramParts& Start(const QByteArray& extraInternal = {},
                        const QByteArray& otherSections = {}) {
        // Check Association=0 keeps the program from asking about file association at start, which
        // no test scripts an answer for. extraInternal is appended inside [Internal], so it must
        // end in a newline and come before otherSections, which bring their own section headers.
        WriteFile(IniPath(), "[Internal]\nCheck Association=0\nLanguage Filename=" + English() +
                                 "\n" + extraInternal + otherSections);
        // The program gets m_ask as its source of answers, so every question it asks is recorded
        // there.
        m_program = StartProgram(&m_ask);
        return *m_program;
    }

    // Every setting as the table reads it, to compare before and after.
    std::vector<SettingValue> Snapshot() {
        // One value per table row, in SettingsTable::Rows order, so two snapshots compare element
        // by element with ==.
        std::vector<SettingValue> values;
        SettingsStore store = m_program->Preferences().Store();
        for (const SettingRow& row : SettingsTable::Rows()) values.push_back(store.Get(row));
        return values;
    }

    // Opens Preferences from the Tools menu and lets `act` work on it; `act` closes it.
    bool WithDialog(const std::function<void(Tpreferences&)>& act) {
        // A step returning false is tried again on the next modal window, so anything that is not
        // a Tpreferences is passed over until the dialog comes up.
        ModalScript script;
        bool reached = false;
        script.Then([&](QWidget* w) {
            auto* d = qobject_cast<Tpreferences*>(w);
            if (d == nullptr) return false;
            reached = true;
            act(*d);
            if (d->isVisible()) d->reject();  // a failed check inside `act` must not hang
            return true;
        });
        // The dialog runs modally, so trigger returns only after the step has closed it.
        m_program->Window().ActionNamed("N10")->trigger();
        // reached stays false if no Tpreferences was ever shown, and Done reports whether the
        // script's steps all ran.
        return reached && script.Done();
    }

  private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // Points the program's config directory at the fresh temporary directory, so tests never
        // share an INI.
        AppPaths::SetConfigDirOverride(m_dir->path());
        // Fresh answers for every test, so answers left over from one test cannot feed the next
        // one's questions.
        m_ask = ScriptedQuestions();
    }
    void cleanup() {
        // The questions are detached before the program is destroyed, since m_ask is a member that
        // outlives it.
        if (m_program) m_program->SetQuestions(nullptr);
        m_program.reset();
        // Any question the script had no answer for fails the test here, even when its own checks
        // passed.
        QCOMPARE(m_ask.unexpected, 0);
    }

    // Every check box is set from the INI to a known value and clicked once, the spin boxes,
    // language and re-index choice are changed, and OK must write each change back to the file and
    // put it in force at once.
    void showsTheIniAndOkWritesEveryChangeBack() {
        QByteArray internal, deSkrambling, position, bank;
        // Alternate values, so that neither all-defaults nor all-on passes by chance.
        bool value = true;
        for (const auto& c : kChecks) {
            if (QByteArray(c.key) == "Check Association") continue;  // 0: no question at start
            const QByteArray line = QByteArray(c.key) + (value ? "=1\n" : "=0\n");
            // Routes the line to the buffer of its section; any section not named Internal,
            // DeSkrambling or Position falls to Bank.
            QByteArray& section = QByteArray(c.section) == "Internal"       ? internal
                                  : QByteArray(c.section) == "DeSkrambling" ? deSkrambling
                                  : QByteArray(c.section) == "Position"     ? position
                                                                            : bank;
            section += line;
            value = !value;
        }
        // Splash Delay is stored in milliseconds while the SplashWait box shows seconds, so 7000
        // is expected to show as 7.
        ProgramParts& form =
            Start(internal +
                      "Scrolling Status Message Speed=40\n"
                      "Scrolling Status Message Delay=345\nSplash Delay=7000\n"
                      "Lock After Idle Minutes=15\n",
                  "[DeSkrambling]\n" + deSkrambling + "[Position]\n" + position +
                      "[Bank]\nReIndexNow=0\nReIndexQuit=1\nReIndexNever=0\n" + bank);
        // Read before the dialog opens, so each box can be compared with the file and each key
        // later compared with what OK wrote.
        const IniFile before(IniPath());
        // Another language file, with string 4 of its own.
        const QString french = m_dir->filePath("other.lng");
        // The shipped language file with one phrase replaced; after OK, Lang()[4] holding the
        // replacement proves the new file was loaded, not only stored.
        WriteFile(french, QByteArray(ReadFile(English())).replace("Bank opened", "Banque ouverte"));

        QVERIFY(WithDialog([&](Tpreferences& d) {
            QCOMPARE(d.windowTitle(), QString("Preferences"));
            QCOMPARE(d.size(), QSize(427, 300));
            QCOMPARE(Control<QTabWidget>(d, "PageControl1")->currentIndex(), 0);
            for (const auto& c : kChecks) {
                auto* box = Control<QCheckBox>(d, c.control);
                QVERIFY2(box != nullptr, c.control);
                // The fallback is the opposite of the box's state, so a key missing from the INI
                // fails instead of matching by chance.
                QVERIFY2(box->isChecked() == before.ReadBool(c.section, c.key, !box->isChecked()),
                         c.control);
                // Each box is clicked exactly once, so afterwards every key must read the opposite
                // of before.
                box->click();
            }
            QCOMPARE(Control<QSpinBox>(d, "SSMS")->value(), 40);
            QCOMPARE(Control<QSpinBox>(d, "SSMD")->value(), 345);
            QCOMPARE(Control<QSpinBox>(d, "SplashWait")->value(), 7);
            QCOMPARE(Control<QSpinBox>(d, "LockIdle")->value(), 15);
            // The combo shows the language path exactly as the INI holds it.
            QCOMPARE(Control<QComboBox>(d, "LangCombo")->currentText(), QString(English()));
            QVERIFY(!Control<QRadioButton>(d, "IndexNowR")->isChecked());
            QVERIFY(Control<QRadioButton>(d, "IndexQuitR")->isChecked());
            QVERIFY(!Control<QRadioButton>(d, "IndexNeverR")->isChecked());

            Control<QSpinBox>(d, "SSMS")->setValue(60);
            Control<QSpinBox>(d, "SSMD")->setValue(500);
            // 4 seconds in the box must be stored as 4000 ms.
            Control<QSpinBox>(d, "SplashWait")->setValue(4);
            Control<QSpinBox>(d, "LockIdle")->setValue(30);
            Control<QComboBox>(d, "LangCombo")->setEditText(french);
            // Clicking Never must clear Now and Quit as well, since the three flags are written as
            // separate keys.
            Control<QRadioButton>(d, "IndexNeverR")->click();
            Control<QPushButton>(d, "OKBtn")->click();
        }));

        const IniFile after(IniPath());
        // Every key must now differ from its value before the dialog, with false as the fallback
        // on both reads.
        for (const auto& c : kChecks)
            QVERIFY2(
                after.ReadBool(c.section, c.key, false) != before.ReadBool(c.section, c.key, false),
                c.key);
        QCOMPARE(after.ReadInteger("Internal", "Scrolling Status Message Speed", 0), 60);
        QCOMPARE(after.ReadInteger("Internal", "Scrolling Status Message Delay", 0), 500);
        // The splash delay is written back in milliseconds: 4 seconds times 1000 gives 4000.
        QCOMPARE(after.ReadInteger("Internal", "Splash Delay", 0), 4000);
        QCOMPARE(after.ReadInteger("Internal", "Lock After Idle Minutes", 0), 30);
        QCOMPARE(after.ReadString("Internal", "Language Filename", {}), french);
        QCOMPARE(after.ReadBool("Bank", "ReIndexNow", true), false);
        QCOMPARE(after.ReadBool("Bank", "ReIndexQuit", true), false);
        QCOMPARE(after.ReadBool("Bank", "ReIndexNever", false), true);

        // In force at once, the last two check boxes of the page included.
        const Settings& s = form.Preferences().SettingsValues();
        // The status line's drop timer takes the scrolling speed as its interval, 60 here.
        QCOMPARE(form.Window().StatusLine()->DropMessageTimer()->interval(), 60);
        QCOMPARE(int{s.scrollingDelay}, 500);
        QCOMPARE(s.splashDelay, 4000);
        QCOMPARE(s.lockAfterIdleMinutes, 30);
        // 30 minutes gives 30 * 60 * 1000 = 1800000 ms on the idle timer, and the timer must be
        // running.
        QCOMPARE(form.Idle().IdleTimer()->interval(), 30 * 60 * 1000);
        QVERIFY(form.Idle().IdleTimer()->isActive());
        QCOMPARE(s.animateStatusMessages,
                 after.ReadBool("Internal", "Animate Status Messages", false));
        QCOMPARE(s.extractThumbnails, after.ReadBool("Internal", "Extract Thumbnails", false));
        QCOMPARE(s.showHints, after.ReadBool("Internal", "Show Hints", false));
        QCOMPARE(s.toOriginalDir, after.ReadBool("DeSkrambling", "To Original Dir", false));
        QVERIFY(s.reIndexNever && !s.reIndexNow && !s.reIndexQuit);
        // Index 4 is the string other.lng replaced, so this shows the strings were reloaded from
        // the new file.
        QCOMPARE(form.Preferences().Lang()[4].contains("Banque ouverte"), true);
        // Nothing was asked: a refusal or an association question would show up in this list.
        QVERIFY(m_ask.asked.empty());
    }

    // Every control the dialog offers is changed, then Cancel is pressed; the INI bytes, each
    // setting and the reIndexNow flag must be as before, and the next opening must show the stored
    // values again on the first page.
    void cancelChangesNothing() {
        // 3000 ms shows as 3 in the second opening's SplashWait box.
        ProgramParts& form = Start("Splash Delay=3000\n", "[Bank]\nReIndexNow=1\n");
        QVERIFY(form.Preferences().SettingsValues().reIndexNow);
        const QByteArray ini = ReadFile(IniPath());
        const auto settings = Snapshot();
        // Adding 7 to the current interval makes sure the spin box really changes.
        const int speed = form.Window().StatusLine()->DropMessageTimer()->interval();
        QVERIFY(WithDialog([&](Tpreferences& d) {
            // Clicks every check box the dialog holds, not only those listed in kChecks.
            for (QCheckBox* box : d.findChildren<QCheckBox*>()) box->click();
            Control<QRadioButton>(d, "IndexNeverR")->click();
            Control<QSpinBox>(d, "SSMS")->setValue(speed + 7);
            Control<QSpinBox>(d, "SplashWait")->setValue(9);
            Control<QComboBox>(d, "LangCombo")->setEditText("typed.lng");
            // Leaves the dialog on page 2 so the next opening can be seen to return to page 0.
            Control<QTabWidget>(d, "PageControl1")->setCurrentIndex(2);
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
        // The file is compared byte for byte, so even a rewrite with the same values would fail.
        QCOMPARE(ReadFile(IniPath()), ini);
        QVERIFY(Snapshot() == settings);
        QVERIFY(form.Preferences().SettingsValues().reIndexNow);  // what the delete command goes by
        // The next show starts again from the settings, on the first page.
        QVERIFY(WithDialog([&](Tpreferences& d) {
            QCOMPARE(Control<QTabWidget>(d, "PageControl1")->currentIndex(), 0);
            QVERIFY(Control<QRadioButton>(d, "IndexNowR")->isChecked());
            QVERIFY(!Control<QRadioButton>(d, "IndexNeverR")->isChecked());
            QCOMPARE(Control<QSpinBox>(d, "SplashWait")->value(), 3);
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
    }

    // ReIndexQuit and ReIndexNever are both set in the INI; the dialog shows both checked as
    // stored, a click then leaves exactly one checked, and clicking the checked one again leaves
    // it checked.
    void reIndexRadiosShowTheFlagsAndAClickLeavesOne() {
        Start({}, "[Bank]\nReIndexNow=0\nReIndexQuit=1\nReIndexNever=1\n");
        QVERIFY(WithDialog([&](Tpreferences& d) {
            const QList<QRadioButton*> radios = {Control<QRadioButton>(d, "IndexNowR"),
                                                 Control<QRadioButton>(d, "IndexQuitR"),
                                                 Control<QRadioButton>(d, "IndexNeverR")};
            const auto checked = [&] {
                QString bits;
                // One character per radio in the order Now, Quit, Never, so "011" means Quit and
                // Never checked.
                for (QRadioButton* r : radios) bits += r->isChecked() ? u'1' : u'0';
                return bits;
            };
            QCOMPARE(checked(), QString("011"));  // as stored, both of them
            radios[0]->click();
            QCOMPARE(checked(), QString("100"));
            radios[2]->click();
            QCOMPARE(checked(), QString("001"));
            radios[2]->click();  // a second click does not leave none
            QCOMPARE(checked(), QString("001"));
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
    }

    // Each row gives an INI value outside what its spin box takes, what the box shows, and what OK
    // stores. Splash Delay is in milliseconds and its box in whole seconds: 2500 ms shows as 2 and
    // is saved as 2000, 0 shows as 1 and is saved as 1000, 60000 shows as 10 and is saved as
    // 10000.
    void spinLimits_data() {
        QTest::addColumn<QByteArray>("iniLine");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("saved");
        // A speed of 250 shows and saves as 100; the delay row likewise brings 9000 down to 8000.
        QTest::newRow("speed 250") << QByteArray("Scrolling Status Message Speed=250") << "SSMS"
                                   << 100 << "Scrolling Status Message Speed" << qint64{100};
        QTest::newRow("delay 9000") << QByteArray("Scrolling Status Message Delay=9000") << "SSMD"
                                    << 8000 << "Scrolling Status Message Delay" << qint64{8000};
        QTest::newRow("splash 2500 ms") << QByteArray("Splash Delay=2500") << "SplashWait" << 2
                                        << "Splash Delay" << qint64{2000};
        QTest::newRow("splash 0 ms")
            << QByteArray("Splash Delay=0") << "SplashWait" << 1 << "Splash Delay" << qint64{1000};
        QTest::newRow("splash 60 s") << QByteArray("Splash Delay=60000") << "SplashWait" << 10
                                     << "Splash Delay" << qint64{10000};
    }
    void spinLimits() {
        QFETCH(QByteArray, iniLine);
        QFETCH(QString, control);
        QFETCH(int, shown);
        QFETCH(QString, key);
        QFETCH(qint64, saved);
        Start(iniLine + "\n");
        QVERIFY(WithDialog([&](Tpreferences& d) {
            QCOMPARE(d.findChild<QSpinBox*>(control)->value(), shown);
            Control<QPushButton>(d, "OKBtn")->click();
        }));
        // -1 as the fallback makes a missing key fail instead of matching.
        QCOMPARE(IniFile(IniPath()).ReadInteger("Internal", key, -1), saved);
        // Finds the table row with the same key and checks that the store holds the saved value;
        // std::get throws if the row's value is not a qint64.
        const auto rows = SettingsTable::Rows();
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const SettingRow& r) { return key == r.key; });
        QCOMPARE(std::get<qint64>(m_program->Preferences().Store().Get(*row)), saved);
    }

    // Each row names one value ApplyPreferences must refuse and a phrase that its single message
    // must contain.
    void refusedValuesChangeNothing_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("negative speed") << "speed"
                                        << "Scrolling Status Message Speed";
        QTest::newRow("delay past 65535") << "delay"
                                          << "Scrolling Status Message Delay";
        QTest::newRow("missing language file") << "missing"
                                               << "nowhere.lng";
        QTest::newRow("language file without BEGIN") << "no begin"
                                                     << "has no BEGIN line";
    }
    // Calls ApplyPreferences directly with a valid toOriginalDir flip plus one bad value; the
    // refusal must drop the whole set, so the INI bytes, every setting and the loaded language
    // strings must stay as they were.
    void refusedValuesChangeNothing() {
        QFETCH(QString, what);
        QFETCH(QString, message);
        ProgramParts& form = Start();
        const QByteArray ini = ReadFile(IniPath());
        const auto settings = Snapshot();
        const QString lang4 = form.Preferences().Lang()[4];
        // A language file with no BEGIN line; it is written for every row but only the "no begin"
        // row uses it.
        const QString noBegin = m_dir->filePath("nobegin.lng");
        WriteFile(noBegin, "just text\n");
        SettingChanges values = {{&SettingsTable::Of(&Settings::toOriginalDir),
                                  !form.Preferences().SettingsValues().toOriginalDir}};
        if (what == "speed")
            values.push_back({&SettingsTable::Of(WindowSetting::DropSpeed), qint64{-1}});
        if (what == "delay")
            values.push_back({&SettingsTable::Of(&Settings::scrollingDelay), qint64{65536}});
        if (what == "missing")
            values.push_back(
                {&SettingsTable::Of(&Settings::languageFilename), m_dir->filePath("nowhere.lng")});
        if (what == "no begin")
            values.push_back({&SettingsTable::Of(&Settings::languageFilename), noBegin});
        QVERIFY(!form.Preferences().ApplyPreferences(values));
        // Exactly one message, and it must name what was refused.
        QCOMPARE(m_ask.asked.size(), std::size_t{1});
        QVERIFY2(m_ask.asked[0].text.contains(message), qPrintable(m_ask.asked[0].text));
        QCOMPARE(ReadFile(IniPath()), ini);
        QVERIFY(Snapshot() == settings);
        QCOMPARE(form.Preferences().Lang()[4], lang4);
    }

    // Through the dialog, OK with a language file that does not exist tells the user once and
    // leaves the dialog open; Cancel afterwards must leave the INI and the settings as before, the
    // ToODir click included.
    void aMissingLanguageFileKeepsTheDialogOpen() {
        ProgramParts& form = Start();
        const QByteArray ini = ReadFile(IniPath());
        const auto settings = Snapshot();
        QVERIFY(WithDialog([&](Tpreferences& d) {
            Control<QCheckBox>(d, "ToODir")->click();
            Control<QComboBox>(d, "LangCombo")->setEditText("nowhere.lng");
            Control<QPushButton>(d, "OKBtn")->click();
            QVERIFY(d.isVisible());  // still open, to choose another file
            QCOMPARE(m_ask.Texts("tell").size(), 1);
            QVERIFY(m_ask.Texts("tell")[0].contains("nowhere.lng"));
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
        QCOMPARE(ReadFile(IniPath()), ini);
        QVERIFY(Snapshot() == settings);
        // The language strings already loaded are still in place.
        QVERIFY(!form.Preferences().Lang()[4].isEmpty());
    }

    // A directory named Cofferlane.ini blocks the write; the message must name that directory, and
    // the changed setting still takes effect in memory.
    void aRefusedIniWriteIsReportedAndTheSettingsStay() {
        ProgramParts& form = Start();
        const bool toOriginal = form.Preferences().SettingsValues().toOriginalDir;
        // An INI path that is a folder cannot be written.
        QTemporaryDir blocked;
        QVERIFY(QDir(blocked.path()).mkdir("Cofferlane.ini"));
        // Switched after Start, so the program started on the good INI and only the write made by
        // OK meets the directory.
        AppPaths::SetConfigDirOverride(blocked.path());
        QVERIFY(WithDialog([&](Tpreferences& d) {
            Control<QCheckBox>(d, "ToODir")->click();
            Control<QPushButton>(d, "OKBtn")->click();
        }));
        QCOMPARE(m_ask.Texts("tell").size(), 1);
        QVERIFY2(m_ask.Texts("tell")[0].startsWith("Unable to write to " + blocked.path()),
                 qPrintable(m_ask.Texts("tell")[0]));
        // The flag is flipped in memory although the file could not be written.
        QCOMPARE(form.Preferences().SettingsValues().toOriginalDir, !toOriginal);
    }

    // The association button writes the desktop entry at once, so Cancel does not undo it; the
    // first time the program confirms with language strings 19 and 18, and an unwritable data root
    // brings the error window instead, with no confirmation.
    void associateButtonWritesAtOnceAndCancelKeepsIt() {
        QTemporaryDir desktop;
        // The association files go under the temporary directory instead of the user's own data
        // and config folders.
        FileAssociation::SetRootsOverride(desktop.filePath("data"), desktop.filePath("config"));
        ProgramParts& form = Start();
        // Nothing is installed under the fresh roots before the click.
        QVERIFY(FileAssociation::InstalledDescription().isEmpty());
        QVERIFY(WithDialog([&](Tpreferences& d) {
            Control<QPushButton>(d, "BitBtn1")->click();
            QCOMPARE(FileAssociation::InstalledDescription(), QString("Cofferlane Bank"));
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
        QCOMPARE(FileAssociation::InstalledDescription(), QString("Cofferlane Bank"));
        QVERIFY(QFile::exists(desktop.filePath("data/applications/cofferlane.desktop")));
        QCOMPARE(m_ask.asked.size(), std::size_t{1});
        QCOMPARE(m_ask.asked[0].caption, form.Preferences().Lang()[19]);
        QCOMPARE(m_ask.asked[0].text, form.Preferences().Lang()[18]);

        // A place that cannot be written: the error window, and the dialog carries on.
        FileAssociation::SetRootsOverride("/proc/no-such-place", desktop.filePath("config"));
        QString report;
        ModalScript errors;
        // AcceptError makes the script close the error window and keep its text in report.
        errors.AcceptError(&report);
        QVERIFY(WithDialog([&](Tpreferences& d) {
            Control<QPushButton>(d, "BitBtn1")->click();
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
        // The roots are reset before the checks, so a failing check does not leave the override in
        // place for later tests.
        FileAssociation::SetRootsOverride({}, {});
        QVERIFY(errors.Done());
        QVERIFY2(report.endsWith("\nError creating system registry entry"), qPrintable(report));
        // Still the one question from the first click.
        QCOMPARE(m_ask.asked.size(), std::size_t{1});  // no confirmation this time
    }

    // Language files are listed from beside the executable and from the cofferlane folder under
    // the generic data location, but not from the current directory; a name found in both places
    // is listed once, and the list is sorted.
    void languageListIsBesideTheProgramAndInTheDataFolderOnly() {
        const QString besideProgram = QDir(AppPaths::ExecutableDir()).filePath("zz-beside.lng");
        const QString dataDir =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath("cofferlane");
        QVERIFY(QDir().mkpath(dataDir));
        QTemporaryDir current;
        const QString before = QDir::currentPath();
        // The current directory moves to a temporary one holding zz-current.lng, so a search of
        // the current directory would list it.
        QVERIFY(QDir::setCurrent(current.path()));
        const QString twiceBeside = QDir(AppPaths::ExecutableDir()).filePath("zz-twice.lng");
        for (const QString& path :
             {besideProgram, twiceBeside, QDir(dataDir).filePath("zz-data.lng"),
              QDir(dataDir).filePath("zz-twice.lng")})
            WriteFile(path, "BEGIN\n");
        WriteFile(current.filePath("zz-current.lng"), "BEGIN\n");
        QStringList items;
        Start();
        const bool opened = WithDialog([&](Tpreferences& d) {
            auto* combo = Control<QComboBox>(d, "LangCombo");
            for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
            QVERIFY(combo->isEditable());
            Control<QPushButton>(d, "CancelBtn")->click();
        });
        // Cleanup comes before every check, since a failing QVERIFY returns from the test at once
        // and would leave the files and the current directory behind.
        QFile::remove(besideProgram);
        QFile::remove(twiceBeside);
        QDir(dataDir).removeRecursively();
        QDir::setCurrent(before);
        QVERIFY(opened);
        QVERIFY2(items.contains("zz-beside.lng"), qPrintable(items.join(',')));
        QVERIFY(items.contains("zz-data.lng"));
        QVERIFY(!items.contains("zz-current.lng"));
        // zz-twice.lng exists in both places and must appear once.
        QCOMPARE(items.count("zz-twice.lng"), 1);
        QStringList sorted = items;
        sorted.sort();
        // The combo's order must equal the same names sorted.
        QCOMPARE(items, sorted);
    }

    // The help window is opened from the main window first; Help in the dialog must still bring it
    // up modally over the dialog on the settings page, and the dialog must still be open once help
    // is closed.
    void helpButtonShowsTheSettingsPageOverTheDialog() {
        ProgramParts& form = Start();
        form.Window().HelpContents();  // already open: it must still come up usable over the dialog
        QString page;
        ModalScript help;
        help.Then([&](QWidget* w) {
            auto* window = qobject_cast<THelpWindow*>(w);
            if (window == nullptr) return false;
            // The browser's source tells which page was shown.
            page = window->findChild<QTextBrowser*>("HelpText")->source().toString();
            window->findChild<QPushButton*>("CloseButton")->click();
            return true;
        });
        bool dialogOpenAfterHelp = false;
        QVERIFY(WithDialog([&](Tpreferences& d) {
            Control<QPushButton>(d, "HelpBtn")->click();  // returns once the help is closed
            dialogOpenAfterHelp = d.isVisible();
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
        QVERIFY(help.Done());
        QVERIFY2(page.endsWith("settings.html"), qPrintable(page));
        QVERIFY(dialogOpenAfterHelp);
        // Closing through its own button leaves the help window hidden.
        QVERIFY(!form.HelpWindow()->isVisible());
    }

    void thumbnailsCarryAPlainWarning() {
        // The warning sits right under the check box, on its page, whichever way it is set.
        Start();
        QVERIFY(WithDialog([&](Tpreferences& d) {
            auto* box = Control<QCheckBox>(d, "Thumbnails");
            auto* warning = Control<QLabel>(d, "ThumbnailsWarning");
            QVERIFY(box && warning);
            // Switching to the page that holds the box makes both widgets visible, so isVisible
            // really tests the label.
            Control<QTabWidget>(d, "PageControl1")->setCurrentWidget(box->parentWidget());
            QVERIFY(warning->isVisible());
            QCOMPARE(warning->parentWidget(), box->parentWidget());
            // The label's top is below the box's top and at most 12 pixels past the box's bottom
            // edge.
            QVERIFY(warning->y() > box->y() && warning->y() < box->geometry().bottom() + 12);
            // The wording is checked by two phrases, so small rewording elsewhere in the text does
            // not fail the test.
            QVERIFY(warning->text().contains("not encrypted"));
            QVERIFY(warning->text().contains("without the password"));
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
    }

    // A status tip sent to a box inside the dialog must end up on the main window's status line
    // after the dialog closes.
    void hintsGoToTheMainStatusLine() {
        ProgramParts& form = Start();
        QVERIFY(WithDialog([&](Tpreferences& d) {
            auto* box = Control<QCheckBox>(d, "SWP");
            // The tooltip and the status tip carry the same text.
            QCOMPARE(box->toolTip(), box->statusTip());
            QStatusTipEvent tip(box->statusTip());
            QCoreApplication::sendEvent(box, &tip);
            Control<QPushButton>(d, "CancelBtn")->click();
        }));
        QCOMPARE(form.Window().StatusLine()->Messenger().Text(),
                 QString("Show Cofferlane in the same position on screen everytime it is run"));
    }

    // For each row, the store's value must hold the alternative matching the row's type, section
    // and key together must be unique ignoring case, and looking the row up by its place must
    // return that very row.
    void everyKeyAndPlaceHasOneRowOfItsType() {
        SettingsStore store = Start().Preferences().Store();
        QSet<QString> keys;
        for (const SettingRow& row : SettingsTable::Rows()) {
            const SettingValue value = store.Get(row);
            // Both alternatives are tested, so a row of any other type must hold neither bool nor
            // qint64.
            QVERIFY2(
                std::holds_alternative<bool>(value) == (row.type == SettingType::Bool) &&
                    std::holds_alternative<qint64>(value) == (row.type == SettingType::Integer),
                row.key);
            const QString name = QString("%1/%2").arg(row.section, row.key).toLower();
            QVERIFY2(!keys.contains(name), qPrintable(name));  // INI keys ignore case
            keys.insert(name);
            // Compares addresses, so Of must return the row itself, not an equal copy.
            QCOMPARE(&SettingsTable::Of(row.place), &row);
        }
    }

    void loadingThenSavingWritesTheSameFile() {
        // Every key with a value other than its default, laid out as the program writes it;
        // but Sort Column, which the alphabetical arrangement excludes (the list work suite
        // restores a sort column).
        const QByteArray text =
            "[View]\nShow Toolbar=0\nShow Statusbar=0\nShow Large Icons=0\nShow Small Icons=0\n"
            "Show List Icons=1\nShow Details=0\nArrange Alphabetically=1\nWindows98 HotTrack=1\n"
            "Sort Column=-1\nSort Descending=1\n"
            "\n[Internal]\nAdvanced Messages=1\nScrolling Status Message Delay=12\n"
            "Scrolling Status Message Speed=33\nNice Scrolling Messages=0\nShow Hints=0\n"
            "Show Splash Screen=0\nShow Notify Icon=0\nSplash Delay=4500\n"
            "Run Associated Program=1\nLanguage Filename=" +
            English() +
            "\nCheck Association=0\nAnimate Status Messages=1\nExtract Thumbnails=1\n"
            "Lock After Idle Minutes=15\n"
            "\n[DeSkrambling]\nTo Original Dir=0\n"
            "\n[Position]\nWidth=610\nHeight=350\nTop=40\nLeft=50\nSave Position=1\nSave Size=1\n"
            "\n[Bank]\nReIndexNow=0\nReIndexQuit=1\nReIndexNever=1\nShow Attempts=0\n"
            "\n[Recent Banks]\nBank 1=/b/1.bnk\nBank 2=/b/2.bnk\nBank 3=/b/3.bnk\nBank 4=/b/4.bnk\n"
            "Bank 5=/b/5.bnk\nBank 6=/b/6.bnk\nBank 7=/b/7.bnk\nBank 8=/b/new%0Aline.bnk\n";
        // The program starts on this text and shows its window; the INI is then deleted, so
        // SaveSettingsToIni must write a whole new file that matches byte for byte.
        WriteFile(IniPath(), text);
        m_program = StartProgram();
        QVERIFY(m_program->Start().FirstShown());
        QVERIFY(QFile::remove(IniPath()));
        m_program->Window().SaveSettingsToIni();
        QCOMPARE(ReadFile(IniPath()), text);
    }
};

// Runs the test class; the moc include supplies the Q_OBJECT code for it.
COFFERLANE_GUI_TEST_MAIN(TestPreferences)
#include "TestPreferences.moc"
