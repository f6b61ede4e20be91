// The main window's start-up and shutdown with the INI file, the status line on its timer,
// the error report and the language file, driven through the real windows.

#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <memory>

#include "AppError.h"
#include "AppPaths.h"
#include "BankListView.h"
#include "CreditScroller.h"
#include "FileAssociation.h"
#include "GuiTestMain.h"
#include "IniFile.h"
#include "ModalScript.h"
#include "ScriptedQuestions.h"
#include "TMainForm.h"
#include "TMessageWindow.h"
#include "TStatusLine.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"
#include "dialogs/TAboutForm.h"
#include "dialogs/TErrorForm.h"
#include "dialogs/THelpWindow.h"
#include "dialogs/TStatus.h"
#include "dialogs/Taddstatus.h"
#include "dialogs/Tdescramblingform.h"
#include "dialogs/Textractstatus.h"
#include "dialogs/Treindexstatus.h"
#include "dialogs/Tscramblingform.h"

using namespace cofferlane;

namespace {

// Builds INI text whose [Internal] section turns the association check off, so no question box
// appears at start, and names the English language file by its full path. The extra text is
// appended right after that line, so its keys land in [Internal] unless it opens a section of its
// own. For example, EnglishWith("Advanced Messages=1\n") puts that key under [Internal], and
// WriteIni(EnglishWith() + "[View]\n...") puts the following keys under [View].
QByteArray EnglishWith(const QByteArray& extraIni = {}) {
    return "[Internal]\nCheck Association=0\nLanguage Filename=" +
           AppPaths::LanguagePath("english.lng").toUtf8() + "\n" + extraIni;
}

}  // namespace

// Each test gets a fresh temporary folder as the program's configuration folder. Each test writes
// its INI there before making the program parts, so the window finds those settings when it
// starts. Afterwards the test reads the same file back to see what closing saved.
class TestMainForm : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The INI inside the temporary folder, which init sets as the configuration folder.
    QString IniPath() const { return m_dir->filePath("Cofferlane.ini"); }

    // Replaces the whole file, so keys from an earlier test never carry over. The file is closed
    // when f goes out of scope, before any form is made. A failed open makes QVERIFY return from
    // this helper only.
    void WriteIni(const QByteArray& text) {
        QFile f(IniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Parts with no bank named on the command line. Ownership goes to the test, so the window is
    // destroyed when the pointer goes out of scope.
    std::unique_ptr<ProgramParts> MakeForm() {
        auto form = std::make_unique<ProgramParts>();
        return form;
    }

    // Looks the action up by object name. The result is null for a name the window lacks, so
    // callers depend on the name being right.
    static QAction* Action(TMainForm& f, const char* name) {
        return f.findChild<QAction*>(QString::fromLatin1(name));
    }

  private slots:
    // Assigning a new QTemporaryDir destroys the previous one, which removes its folder. The
    // override must be set before any parts are made, or they would use the real configuration
    // folder.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        AppPaths::SetConfigDirOverride(m_dir->path());
    }

    // No INI is written, so every setting takes its default. The association check is on by
    // default, which is why one box must be answered.
    void firstRunStartsWithDefaultsAndWritesEveryKey() {
        // Without an INI the association check would ask; answer No.
        ModalScript script;
        // One scripted reply. A second box would find no answer left.
        script.AnswerBox(QMessageBox::No);
        auto form = MakeForm();
        ShowNow(*form);
        // True only when the first show ran through all its steps; compare the missing language
        // file case.
        QVERIFY(form->Start().FirstShown());
        QCOMPARE(script.boxTexts.size(), 1);  // the association question
        QVERIFY(Action(form->Window(), "LargeIconsMenu")->isChecked());
        QCOMPARE(form->Window().ListView()->CurrentStyle(), BankListView::Style::LargeIcons);
        QVERIFY(form->Window().findChild<QToolBar*>("ToolBar1")->isVisible());
        QVERIFY(form->Window().StatusLine()->isVisible());
        QVERIFY(form->Preferences().SettingsValues().showHints);
        QCOMPARE(form->Preferences().SettingsValues().splashDelay, 2000);
        QCOMPARE(form->Window().StatusLine()->DropMessageTimer()->interval(), 25);
        // Nothing is written while the window runs; the file appears only when it closes.
        QVERIFY(!QFile::exists(IniPath()));
        // The INI below is written by this close, so it must succeed before the file is read.
        QVERIFY(form->Window().close());

        const IniFile ini(IniPath());
        // Whole lines are compared, so a key's spelling, its section's key format and its value
        // must all match. Language Filename is stored as the bare file name.
        const QStringList keys = {"Show Toolbar=1",
                                  "Show Statusbar=1",
                                  "Show Large Icons=1",
                                  "Show Small Icons=0",
                                  "Show List Icons=0",
                                  "Show Details=0",
                                  "Arrange Alphabetically=0",
                                  "Windows98 HotTrack=0",
                                  "Sort Column=-1",
                                  "Sort Descending=0",
                                  "Advanced Messages=0",
                                  "Scrolling Status Message Delay=80",
                                  "Scrolling Status Message Speed=25",
                                  "To Original Dir=1",
                                  "Nice Scrolling Messages=1",
                                  "Show Hints=1",
                                  "Width=569",
                                  "Height=297",
                                  "Save Position=0",
                                  "Save Size=1",
                                  "Show Splash Screen=1",
                                  "ReIndexNow=1",
                                  "ReIndexQuit=0",
                                  "ReIndexNever=0",
                                  "Show Notify Icon=1",
                                  "Splash Delay=2000",
                                  "Run Associated Program=0",
                                  "Language Filename=english.lng",
                                  "Check Association=1",
                                  "Show Attempts=1",
                                  "Animate Status Messages=0",
                                  "Extract Thumbnails=0"};
        // The message names the first line that is missing.
        for (const QString& k : keys) QVERIFY2(ini.Lines().contains(k), qPrintable(k));
        // The position is written even with Save Position=0, but its value depends on where the
        // window was placed. Only its presence is checked, through a default no real position
        // takes.
        QVERIFY(ini.ReadInteger("Position", "Top", -99999) != -99999);
        QVERIFY(ini.ReadInteger("Position", "Left", -99999) != -99999);
    }

    void lastViewStyleWinsAndTogglesApply() {
        // Both Large Icons and Details are set. Details is read later and wins, so the list starts
        // in Details style with only that menu item checked.
        WriteIni(EnglishWith() +
                 "[View]\nShow Large Icons=1\nShow Details=1\nShow Toolbar=0\n"
                 "Show Statusbar=0\nWindows98 HotTrack=1\n");
        auto form = MakeForm();
        ShowNow(*form);
        QCOMPARE(form->Window().ListView()->CurrentStyle(), BankListView::Style::Details);
        QVERIFY(Action(form->Window(), "DetailsIconsMenu")->isChecked());
        QVERIFY(!Action(form->Window(), "LargeIconsMenu")->isChecked());
        QVERIFY(!form->Window().findChild<QToolBar*>("ToolBar1")->isVisible());
        QVERIFY(!form->Window().StatusLine()->isVisible());
        QVERIFY(form->Window().ListView()->HotTrack());
        // Switching to small icons clears Details. Both keys are written back at close.
        form->Window().SmallIconsMenuClick();
        QCOMPARE(form->Window().ListView()->CurrentStyle(), BankListView::Style::SmallIcons);
        // Flips the hidden toolbar to shown. The status bar is left hidden and stays 0 in the
        // file.
        form->Window().ToolBarMenuClick();
        QVERIFY(form->Window().findChild<QToolBar*>("ToolBar1")->isVisible());
        QVERIFY(form->Window().close());
        const IniFile ini(IniPath());
        // Each default is the opposite of the expected value, so a missing key fails the
        // comparison.
        QCOMPARE(ini.ReadBool("View", "Show Small Icons", false), true);
        QCOMPARE(ini.ReadBool("View", "Show Details", true), false);
        QCOMPARE(ini.ReadBool("View", "Show Toolbar", false), true);
        QCOMPARE(ini.ReadBool("View", "Show Statusbar", true), false);
    }

    void saveSizeAndPositionRules() {
        // "Save Size" off: the size is not written, but the one saved earlier still applies.
        // "Save Position" off: the position is written but not applied.
        WriteIni(EnglishWith() +
                 "[Position]\nSave Size=0\nSave Position=0\nWidth=700\n"
                 "Height=400\nTop=123\nLeft=77\n");
        auto form = MakeForm();
        ShowNow(*form);
        // 700x400 is applied although Save Size=0.
        QCOMPARE(form->Window().size(), QSize(700, 400));
        // The saved position is not applied. Where the window lands instead is up to the platform,
        // so only inequality is checked.
        QVERIFY(form->Window().pos() != QPoint(77, 123));
        // With Save Size off, this new size must not reach the file: Width stays 700.
        form->Window().resize(640, 380);
        QVERIFY(form->Window().close());
        IniFile ini(IniPath());
        QCOMPARE(ini.ReadInteger("Position", "Width", 0), 700);
        // The position is written as the window's actual place at close, even with Save Position
        // off.
        QCOMPARE(ini.ReadInteger("Position", "Top", -1), form->Window().y());
        QCOMPARE(ini.ReadInteger("Position", "Left", -1), form->Window().x());

        // Both switches are turned on before the second form starts, so the position 50,40 is
        // applied and the new width is saved.
        ini.WriteBool("Position", "Save Position", true);
        ini.WriteInteger("Position", "Top", 40);
        ini.WriteInteger("Position", "Left", 50);
        ini.WriteBool("Position", "Save Size", true);
        auto second = MakeForm();
        ShowNow(*second);
        QCOMPARE(second->Window().pos(), QPoint(50, 40));
        second->Window().resize(600, 350);
        QVERIFY(second->Window().close());
        // A fresh IniFile rereads what the second close wrote, 600 rather than the earlier 700.
        QCOMPARE(IniFile(IniPath()).ReadInteger("Position", "Width", 0), 600);
    }

    void badValuesFallBackAloneAndStayInTheFile() {
        // A bank for the command line.
        const QString bank = m_dir->filePath("named.bnk");
        {
            // A bank made with no event output, so the command-line open below has a real file
            // that accepts "pass word".
            NullBankEvents quiet;
            BankEngine engine(quiet);
            Bank b;
            b.InitNew(bank.toStdString(), 88, "pass word");
            // The engine and bank go out of scope here, before the form opens the file.
            QVERIFY(engine.CreateBank(b));
        }
        // The appended keys fall in [Internal]: a delay above 65535, an idle lock of one minute
        // and a key the program does not know. The other sections add a toolbar value that is not
        // a number and an unknown section [Mine].
        const QByteArray written = EnglishWith(
                                       "Advanced Messages=1\nScrolling Status Message Delay=70000\n"
                                       "Lock After Idle Minutes=1\nMy Own Key=kept\n") +
                                   "[DeSkrambling]\nTo Original Dir=0\n[View]\nShow Toolbar=yes\n"
                                   "[Bank]\nShow Attempts=0\n[Mine]\nWhatever=1\n";
        WriteIni(written);
        // The bank path is passed as the command line. The password is queued, and the questions
        // are set before the show asks for it. ask is taken by reference and must outlive the
        // parts it is given to.
        const auto start = [&](ScriptedQuestions& ask) {
            auto form = std::make_unique<ProgramParts>(QStringList{bank});
            ask.passwords.push_back("pass word");
            form->SetQuestions(&ask);
            ShowNow(*form);
            return form;
        };
        {
            ScriptedQuestions ask;
            auto form = start(ask);
            // Waits for the opening started at show to finish before anything is checked.
            QVERIFY(Settle(*form));
            // One message for both, naming each key and what was written.
            const QStringList told = ask.Texts("tell");
            QCOMPARE(told.size(), 1);
            QVERIFY2(told[0].contains("Scrolling Status Message Delay=70000 (must be between 0 "
                                      "and 65535)"),
                     qPrintable(told[0]));
            QVERIFY2(told[0].contains("Show Toolbar=yes (not a number)"), qPrintable(told[0]));
            const Settings& s = form->Preferences().SettingsValues();
            // Only the bad value falls back to its default, 80. Good values from the same file
            // still apply: advanced messages on, To Original Dir off and attempts hidden.
            QCOMPARE(s.scrollingDelay, 80);  // its default, alone
            // The bad toolbar value falls back to shown.
            QVERIFY(form->Window().findChild<QToolBar*>("ToolBar1")->isVisible());
            QVERIFY(s.advancedMessages);
            QVERIFY(!s.toOriginalDir);
            QVERIFY(!s.showAttempts);
            QCOMPARE(s.lockAfterIdleMinutes, 1);
            // One idle minute becomes a 60000 ms timer interval.
            QCOMPARE(form->Idle().IdleTimer()->interval(), 60 * 1000);
            QVERIFY(form->Start().FirstShown());
            QVERIFY(form->Controller().IsOpen());  // the bank named on the command line
            QCOMPARE(ask.unexpected, 0);
            QVERIFY(form->Window().close());
            // Detaches ask so the parts hold no pointer to it when the block ends.
            form->SetQuestions(nullptr);
        }
        IniFile ini(IniPath());
        // Closing wrote settings back, but the bad lines, the unknown key and the unknown section
        // are kept exactly as they were written.
        for (const char* line :
             {"Scrolling Status Message Delay=70000", "Show Toolbar=yes", "My Own Key=kept",
              "[Mine]", "Whatever=1", "Lock After Idle Minutes=1", "To Original Dir=0"})
            QVERIFY2(ini.Lines().contains(line), line);

        // Changed in Preferences, a setting takes its new value in the file; the other bad
        // value stays as written.
        {
            ScriptedQuestions ask;
            auto form = start(ask);
            QVERIFY(Settle(*form));
            // The second start still reports the bad toolbar value; the delay is replaced later in
            // this run.
            QCOMPARE(ask.Texts("tell").size(), 1);
            QVERIFY(ask.Texts("tell")[0].contains("Show Toolbar=yes"));
            // Applies one entry, taken from the settings table for scrollingDelay, with 120, a
            // value inside 0..65535.
            QVERIFY(form->Preferences().ApplyPreferences(
                {{&SettingsTable::Of(&Settings::scrollingDelay), qint64{120}}}));
            QVERIFY(form->Window().close());
            form->SetQuestions(nullptr);
        }
        // Reassigning rereads the file after the second close.
        ini = IniFile(IniPath());
        // The changed setting replaces the 70000 line, while Show Toolbar=yes is kept as written.
        QVERIFY(ini.Lines().contains("Scrolling Status Message Delay=120"));
        QVERIFY(ini.Lines().contains("Show Toolbar=yes"));
    }

    void aSavedGeometryOffTheScreenIsFittedToIt() {
        // Every value lies far outside any screen: a 100000x90000 size at left 70000, top -50000.
        WriteIni(EnglishWith() +
                 "[Position]\nSave Size=1\nSave Position=1\nWidth=100000\nHeight=90000\n"
                 "Top=-50000\nLeft=70000\n");
        auto form = MakeForm();
        ShowNow(*form);
        const QRect screen = form->Window().screen()->availableGeometry();
        // On failure, the message prints where the window ended up and its size.
        QVERIFY2(screen.contains(form->Window().frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(form->Window().x())
                                .arg(form->Window().y())
                                .arg(form->Window().width())
                                .arg(form->Window().height())));
        // The requested size exceeds the screen both ways, so the fitted frame takes exactly the
        // available size.
        QCOMPARE(form->Window().frameGeometry().size(), screen.size());
    }

    void aBankPathNeverShowsItsControlCharacters() {
        // A real bank whose file name holds a newline and an escape character.
        const QString bank = m_dir->filePath("two\nlines\x1b[2J.bnk");
        {
            NullBankEvents quiet;
            BankEngine engine(quiet);
            Bank b;
            b.InitNew(bank.toStdString(), 88, "pass word");
            QVERIFY(engine.CreateBank(b));
        }
        const QString notABank = m_dir->filePath("forged\nThe bank is safe.bnk");
        // 40000 bytes of 'x' cannot be read as a bank, so opening it is refused. Its name holds a
        // newline and a sentence of its own.
        WriteFile(notABank, QByteArray(40000, 'x'));
        WriteIni(EnglishWith());
        ScriptedQuestions ask;
        ask.passwords.push_back("pass word");
        ProgramParts form({bank});
        form.SetQuestions(&ask);
        ShowNow(form);
        QVERIFY(Settle(form));
        QVERIFY(form.Controller().IsOpen());
        // The control characters show as the escape sequences \n and \x1b, so the title stays on
        // one line.
        QCOMPARE(form.Window().windowTitle(), QString("Cofferlane - two\\nlines\\x1b[2J.bnk"));
        // The application display name follows the window title.
        QCOMPARE(QGuiApplication::applicationDisplayName(), form.Window().windowTitle());
        // A refusal names the file on one line of its own.
        form.Window().OpenBank(notABank);
        QVERIFY(Settle(form));
        // The refusal may come as a plain message or as an offer, so both are gathered. Exactly
        // one is expected.
        const QStringList told = ask.Texts("tell") + ask.Texts("offer");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(m_dir->filePath("forged\\nThe bank is safe.bnk")),
                 qPrintable(told[0]));
        // The raw name, with its real newline, must not appear anywhere in the message.
        QVERIFY(!told[0].contains(notABank));
        form.SetQuestions(nullptr);
    }

    void missingLanguageFileIsReported() {
        // Written without EnglishWith so the language file points at a name that does not exist in
        // the temporary folder.
        WriteIni("[Internal]\nCheck Association=0\nLanguage Filename=" +
                 m_dir->filePath("nowhere.lng").toUtf8() + "\n");
        ModalScript script;
        QString report;
        // Catches the error window and copies its text into report.
        script.AcceptError(&report);
        auto form = MakeForm();
        ShowNow(*form);
        QVERIFY(script.Done());
        // The report begins with the step that failed, then the file that could not be loaded.
        QVERIFY2(report.startsWith("Error whilst Loading Language Strings\n"), qPrintable(report));
        QVERIFY(report.contains("nowhere.lng"));
        QVERIFY(!form->Start().FirstShown());  // the rest of the first show was skipped
        // No language string was loaded, so an entry of the table stays empty.
        QCOMPARE(form->Preferences().Lang()[4], QString());
    }

    // The expected text is "Error whilst " + the operation carried by the error + "\n" + path + ":
    // " + the system message. An error of kind InUse adds a third line. With no operation carried,
    // the first line ends in a blank: "Error whilst \n/x: No such file or directory".
    void errorWindowForAFileInUse_data() {
        QTest::addColumn<QString>("operation");  // the step last begun
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<QString>("carried");  // the operation the error names
        QTest::addColumn<QString>("expected");
        QTest::newRow("bank locked")
            << "Adding a file to the bank" << true << "Adding a file to the bank"
            << "Error whilst Adding a file to the bank\n/x.bnk: I/O error 32\n"
               "File is being used by another application";
        QTest::newRow("other failure, no operation yet")
            << "" << false << ""
            << "Error whilst \n/x: No such file or directory";
        // A copy's folder that cannot be wiped, long after the language file was read.
        QTest::newRow("the error's own operation, not a stale step")
            << "Loading Language Strings" << false << "Wiping decrypted copies"
            << "Error whilst Wiping decrypted copies\n/x: No such file or directory";
    }
    // A copying window is open when the error arrives, so the handler must both report the error
    // and undo the progress state.
    void errorWindowForAFileInUse() {
        QFETCH(QString, operation);
        QFETCH(bool, inUse);
        QFETCH(QString, carried);
        QFETCH(QString, expected);
        WriteIni(EnglishWith());
        auto form = MakeForm();
        ShowNow(*form);
        form->Progress().ProgressBegin(ProgressWindow::Adding, "");
        QVERIFY(!form->Window().isEnabled());  // the copying window disables the main window
        // Records the step last begun. The last row shows that the report names the error's own
        // operation, not this one.
        form->Window().CurrentOperation(operation.toStdString());
        const BankIoError error =
            inUse ? BankIoError(IoErrorKind::InUse, carried.toStdString(), "/x.bnk", "I/O error 32")
                  : BankIoError(IoErrorKind::NotFound, carried.toStdString(), "/x",
                                "No such file or directory");
        // The script is made only now, so the error window is the one modal window it answers.
        ModalScript script;
        QString report;
        script.AcceptError(&report);
        form->Window().HandleAppException(error);
        QCOMPARE(report, expected);
        // The handler closes every progress window, which also gives the main window back its
        // input.
        QVERIFY(!form->Progress()
                     .Window(ProgressWindow::Adding)
                     ->isVisible());  // progress windows closed
        QVERIFY(form->Window().isEnabled());
    }

    void statusMessageOnTheTimer() {
        // These keys land in [Internal]. The speed becomes the drop timer's interval in
        // milliseconds, as the first-run default of 25 shows, so here it ticks every 1 ms.
        WriteIni(
            EnglishWith("Scrolling Status Message Delay=2\nScrolling Status Message Speed=1\n"
                        "Animate Status Messages=1\n"));
        auto form = MakeForm();
        ShowNow(*form);
        form->Window().StatusMessage(QStringLiteral("first"));
        // A new message replaces the running one at once; no queue is kept.
        form->Window().StatusMessage(QStringLiteral("second"));
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(), QString("second"));
        QVERIFY(form->Window().StatusLine()->DropMessageTimer()->isActive());
        // The real timer takes it all the way out and stops.
        QTRY_VERIFY_WITH_TIMEOUT(!form->Window().StatusLine()->Messenger().Active(), 5000);
        QVERIFY(!form->Window().StatusLine()->DropMessageTimer()->isActive());

        // Speed 0: no ticks, the first frame stays until the next message.
        form->Window().StatusLine()->SetDropTimerInterval(0);
        form->Window().StatusMessage(QStringLiteral("stuck"));
        QTest::qWait(50);
        QVERIFY(form->Window().StatusLine()->Messenger().Active());
        QCOMPARE(form->Window().StatusLine()->Messenger().DropPosition(), 0);
        QVERIFY(!form->Window().StatusLine()->DropMessageTimer()->isActive());

        // "Nice Scrolling Messages" off: nothing at all, hints included.
        form->Preferences().SettingsValues().niceScrollingMessages = false;
        form->Window().StatusMessage(QStringLiteral("ignored"));
        form->Window().ShowHint(QStringLiteral("a hint"));
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(), QString("stuck"));
    }

    void hintsGoToTheStatusLine() {
        WriteIni(EnglishWith());
        auto form = MakeForm();
        ShowNow(*form);
        QAction* about = Action(form->Window(), "HelpAboutItem");
        // The action's status tip reaches the window and is shown on the status line.
        about->showStatusText(&form->Window());
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(),
                 QString("Show program information"));
        form->Preferences().SettingsValues().showHints = false;
        // With hints off, this tip is dropped and the previous text remains.
        Action(form->Window(), "ViewMessageLog1")->showStatusText(&form->Window());
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(),
                 QString("Show program information"));
    }

    void associationIsOfferedUntilAccepted() {
        QTemporaryDir desktop;
        // Sends the desktop entry and the MIME list into the temporary folder instead of the
        // user's own data and config folders.
        FileAssociation::SetRootsOverride(desktop.filePath("data"), desktop.filePath("config"));
        WriteIni(EnglishWith().replace("Check Association=0", "Check Association=1"));
        {
            ModalScript script;
            // Yes to the offer, then Ok to the box confirming it. The texts and captions come from
            // the language table.
            script.AnswerBox(QMessageBox::Yes).AnswerBox(QMessageBox::Ok);
            auto form = MakeForm();
            ShowNow(*form);
            QVERIFY(script.Done());
            QCOMPARE(script.boxTexts,
                     QStringList({form->Preferences().Lang()[25], form->Preferences().Lang()[18]}));
            QCOMPARE(script.boxCaptions,
                     QStringList({form->Preferences().Lang()[21], form->Preferences().Lang()[19]}));
        }
        // Accepting installs the association, which the second start sees as already done.
        QCOMPARE(FileAssociation::InstalledDescription(), QString("Cofferlane Bank"));
        QFile entry(desktop.filePath("data/applications/cofferlane.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("MimeType=application/x-cofferlane-bank;"));
        QFile list(desktop.filePath("config/mimeapps.list"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains("application/x-cofferlane-bank=cofferlane.desktop;"));
        {
            // No replies are queued, so any question box would show up in boxTexts.
            ModalScript none;  // installed: no question this time
            auto form = MakeForm();
            ShowNow(*form);
            QVERIFY(form->Start().FirstShown());
            QVERIFY(none.boxTexts.isEmpty());
        }
        // A path with blanks is quoted for the desktop entry's command line.
        FileAssociation::RegisterFileExt("/opt/my apps/cofferlane");
        // Reopened to read the rewritten file from its start.
        entry.close();
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("Exec=\"/opt/my apps/cofferlane\" %f\n"));
        // A place that cannot be written is reported with the fixed text.
        FileAssociation::SetRootsOverride("/proc/no-such-place", desktop.filePath("config"));
        QVERIFY_THROWS_EXCEPTION(AppError, FileAssociation::RegisterFileExt("/usr/bin/cofferlane"));
        // Run again to read the exception's text. The check above already proved that it throws.
        try {
            FileAssociation::RegisterFileExt("/usr/bin/cofferlane");
        } catch (const AppError& e) {
            QCOMPARE(QString(e.what()), QString("Error creating system registry entry"));
        }
        // Clears the overrides so later tests use the default roots.
        FileAssociation::SetRootsOverride({}, {});
    }

    void messageLogSavesWhatItHolds() {
        WriteIni(EnglishWith());
        auto form = MakeForm();
        // The form is not shown; the action alone opens the message window.
        form->Window().findChild<QAction*>("ViewMessageLog1")->trigger();
        QVERIFY(form->MessageWindow()->isVisible());
        const QString path = m_dir->filePath("log.txt");
        form->MessageWindow()->SaveTo(path);
        QCOMPARE(QFileInfo(path).size(), 0);  // nothing ever adds lines
    }

    void aboutBoxCreditsScrollAndComeBack() {
        WriteIni(EnglishWith());
        auto form = MakeForm();
        TAboutForm* about = form->AboutForm();
        // With 36 credit lines, the limit of 37 line heights leaves one line of space beyond the
        // text.
        QCOMPARE(TAboutForm::CreditLines().size(), 36);
        auto* surface = about->findChild<CreditScroller*>("Image2");
        auto* timer = about->findChild<QTimer*>("Timer1");
        about->show();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 125);
        QCOMPARE(surface->Offset(), 0);
        // One tick moves the credits up by one pixel.
        about->Timer1Timer();
        QCOMPARE(surface->Offset(), -1);
        // After 37 lines' height the text re-enters from the bottom of the surface.
        const int limit = 37 * QFontMetrics(surface->font()).height();
        // Starts at 1 because one tick has already run.
        for (int i = 1; i < limit; ++i) about->Timer1Timer();
        QCOMPARE(surface->Offset(), -limit);
        about->Timer1Timer();
        QCOMPARE(surface->Offset(), surface->height());
        // Holding the mouse button speeds the timer to 1 ms; releasing it restores 125.
        QTest::mousePress(surface, Qt::LeftButton);
        QCOMPARE(timer->interval(), 1);
        QTest::mouseRelease(surface, Qt::LeftButton);
        QCOMPARE(timer->interval(), 125);
        // Closing with the button stops the timer.
        about->findChild<QPushButton*>("Button1")->click();
        QVERIFY(!timer->isActive());
        about->show();  // each show starts again from the top
        QCOMPARE(surface->Offset(), 0);
        about->hide();
    }

    void hotTrackingSelectsThePointedItem() {
        WriteIni(EnglishWith());
        auto form = MakeForm();
        QVERIFY(!form->Window().ListView()->HotTrack());
        // The click toggles the setting from off to on and checks its menu item.
        form->Window().Windows98StyleHotTrack1Click();
        QVERIFY(form->Window().ListView()->HotTrack());
        QVERIFY(form->Window().findChild<QAction*>("Windows98StyleHotTrack1")->isChecked());

        // A separate list with no window or bank, so selection can be checked alone.
        BankListView list;  // on its own: no bank behind its selection
        const QPixmap blank(32, 32);
        // Each item gets a 32-pixel large picture and a 16-pixel small one. Their contents do not
        // matter here.
        list.AppendItem("one", 1, blank, blank.scaled(16, 16), {});
        list.AppendItem("two", 2, blank, blank.scaled(16, 16), {});
        const QModelIndex second = list.Model()->index(1, 0);
        // Emitting entered stands for the pointer moving over the second item.
        emit list.ActiveView()->entered(second);
        QCOMPARE(list.FirstSelected(), -1);  // off: pointing selects nothing
        list.SetHotTrack(true);
        emit list.ActiveView()->entered(second);
        QCOMPARE(list.FirstSelected(), 1);
    }

    void helpPagesWithContentsAndKeywordSearch() {
        WriteIni(EnglishWith());
        auto form = MakeForm();
        THelpWindow* help = form->HelpWindow();
        // Returns page titles in this order for every page that matches the keyword.
        QCOMPARE(help->Search("blowfish"),
                 QStringList(
                     {"Creating and opening a bank", "Passwords, checksums and failed attempts"}));
        QVERIFY(help->Search("using help").contains("How to use help"));
        QVERIFY(help->Search("no such keyword here").isEmpty());
        // The help window opens at the page named by the action.
        form->Window().findChild<QAction*>("HelpHowToUseItem")->trigger();
        QVERIFY(help->isVisible());
        auto* text = help->findChild<QTextBrowser*>("HelpText");
        QVERIFY(text->source().toString().endsWith("usinghelp.html"));
        form->Window().findChild<QAction*>("HelpContentsItem")->trigger();
        QVERIFY(text->source().toString().endsWith("index.html"));
        QVERIFY(text->toPlainText().contains("Cofferlane Help"));
    }

    void progressWindowsCentreOnTheMainWindow() {
        WriteIni(EnglishWith());
        auto form = MakeForm();
        ShowNow(*form);
        // Fixes the main window's place and size, so the centring below has known numbers.
        form->Window().setGeometry(100, 80, 569, 297);
        form->Progress().ProgressBegin(ProgressWindow::Extracting, "");
        QWidget* w = form->Progress().Window(ProgressWindow::Extracting);
        const QRect main = form->Window().frameGeometry();
        // Integer halves are used. For example, a frame at left 100 and 569 wide, with a 300-wide
        // progress window, gives x = 100 + 284 - 150 = 234.
        QCOMPARE(w->x(), main.left() + main.width() / 2 - w->frameGeometry().width() / 2);
        QCOMPARE(w->y(), main.top() + main.height() / 2 - w->frameGeometry().height() / 2);
        form->Progress().ProgressStep(ProgressWindow::Extracting, 40);
        // Ending hides the window and gives the main window its input back.
        form->Progress().ProgressEnd(ProgressWindow::Extracting);
        QVERIFY(!w->isVisible());
        QVERIFY(form->Window().isEnabled());
        // The text becomes the status window's title.
        form->Progress().ProgressBegin(ProgressWindow::Status, "Generating Full File CRC");
        QCOMPARE(form->Progress().Window(ProgressWindow::Status)->windowTitle(),
                 QString("Generating Full File CRC"));
        QVERIFY(form->Window().isEnabled());  // the small status window leaves it alone
        form->Progress().ProgressEnd(ProgressWindow::Status);
    }
};

COFFERLANE_GUI_TEST_MAIN(TestMainForm)
#include "TestMainForm.moc"
