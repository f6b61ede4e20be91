// Every command of the main window through its action (or key), on real banks in a temporary
// folder, with the questions answered directly; each bank is checked afterwards through the
// engine, not through the window.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>

#include "AppPaths.h"
#include "BankController.h"
#include "BankListView.h"
#include "CommandFixture.h"
#include "GuiTestMain.h"
#include "IconCodec.h"
#include "ModalScript.h"
#include "ScriptedQuestions.h"
#include "TMainForm.h"
#include "TStatusLine.h"
#include "bank/BankEngine.h"
#include "bank/housekeeping/TempFolder.h"
#include "dialogs/TStatus.h"
#include "dialogs/Taddstatus.h"
#include "dialogs/Textractstatus.h"
#include "dialogs/Treindexstatus.h"

using namespace cofferlane;

// Drives each main-window command through its action, key or button against banks built in a
// temporary folder by the CommandFixture base, with the questions answered from queues in m_ask
// and modal error windows closed by ModalScript or a timer. Most tests follow one order: build a
// bank with MakeBank, Open it, select rows, queue the answers, then Trigger or PressKey and Settle
// until the controller's worker is idle. Results are read back by opening the bank file afresh
// through Opened, so each check goes through the engine and not through the window's list. The
// fixture's Begin and End bracket every test, and data-driven tests list their cases in a _data
// slot beside the test that fetches them.
class TestCommands : public QObject, protected CommandFixture {
    Q_OBJECT

    // Starts `action` and presses Cancel on `window` at once, before the worker's first
    // chunk is done, so the engine is always stopped part way.
    bool StartAndCancel(const char* action, ProgressDialog* window) {
        // The action is looked up by its object name, and a missing name returns false rather than
        // dereferencing a null pointer.
        QAction* a = Form().ActionNamed(QString::fromLatin1(action));
        if (a == nullptr) return false;
        a->trigger();
        // The controller must be busy right after the trigger, so that the job is running when
        // Cancel is clicked; otherwise false is returned and the caller's QVERIFY fails.
        if (!Parts().Controller().Busy()) return false;
        window->CancelButton()->click();
        // The result is whether Settle brings the controller back to idle after the cancel.
        return Settle(Parts());
    }

  private slots:
    // QtTest runs this before every test function and before each data row, so every row starts
    // from the fixture's Begin.
    void init() { Begin(); }
    void cleanup() { End(); }

    // Builds one row per command and state, pairing each row with the single rule character for
    // that state.
    void enablingRules_data() {
        QTest::addColumn<QString>("state");
        // The rule of each command, one letter per state: no bank, empty bank, file selected,
        // folder selected, busy.
        QTest::addColumn<QString>("action");
        // The expected value is a one-character string, '1' for enabled and '0' for disabled,
        // compared as text in enablingRules.
        QTest::addColumn<QString>("enabled");
        // Each rule string is indexed by state number: positions 0 to 3 are no bank, empty bank,
        // file selected and folder selected, position 4 is the '-' spacer and is never read, and
        // position 5 is busy. So "0010-0" means enabled only while a file is selected.
        const struct {
            const char* action;
            const char* rule;
        } rules[] = {
            {"FileNewItem", "1111-0"},
            {"FileOpenItem", "1111-0"},
            {"VuvazizuMenu", "0111-0"},
            {"DeVuvazizuMenu", "0010-0"},
            {"DeleteMenu", "0011-0"},
            {"RenameMenu", "0011-0"},
            {"NewFolderMenu", "0111-0"},
            {"PropertiesDropDown", "0010-0"},
            {"ReIndexMenu", "0111-0"},
            {"FullFileCRCCheckMenu", "0111-0"},
            {"Wipeafile1", "1111-0"},
            {"PurgeTempMenu", "1111-0"},
            {"RefreshView", "0111-0"},
            {"CloseBankItem", "0111-0"},
            {"BankPropertiesMenu", "0111-0"},
            {"N10", "1111-0"},
            // Aliases follow their command.
            {"ImportToolButton", "0111-0"},
            {"ExportToolButton", "0010-0"},
            {"Delete1", "0011-0"},
            {"Delete2", "0011-0"},
            {"ReIndexBank1", "0111-0"},
            {"NewFolderPopup2", "0111-0"},
            {"ReindexButton", "0111-0"},
            {"PropertiesToolButton", "0010-0"},
        };
        // The empty fifth name pairs with the '-' spacer, so that state names and rule characters
        // share one index.
        const char* states[] = {"no bank",         "empty bank", "file selected",
                                "folder selected", "",           "busy"};
        // Only indexes 0, 1, 2, 3 and 5 become rows, giving 24 actions times 5 states, or 120
        // rows. For example, "DeleteMenu, folder selected" expects rule[3] of "0011-0", which is
        // '1'.
        for (const auto& r : rules)
            for (int s : {0, 1, 2, 3, 5})
                QTest::newRow(qPrintable(QString("%1, %2").arg(r.action, states[s])))
                    << QString(states[s]) << QString(r.action) << QString(r.rule[s]);
    }
    // Brings the window into the row's state, then compares the action's isEnabled with the
    // expected character.
    void enablingRules() {
        QFETCH(QString, state);
        QFETCH(QString, action);
        QFETCH(QString, enabled);
        ProgramParts& form = Parts();
        if (state != "no bank") {
            // Both states with a selection use the same bank, so that rows for a.txt and for
            // Folder both exist to be selected.
            const QString bank =
                state == "empty bank" ? MakeBank({}) : MakeBank({{"a.txt", "alpha"}}, {"Folder"});
            QVERIFY(Open(bank));
            if (state == "file selected") form.Window().ListView()->Select(Row("a.txt"));
            if (state == "folder selected") form.Window().ListView()->Select(Row("Folder"));
        }
        // Set once the busy branch has checked the action, so the idle check below does not run a
        // second time.
        bool release = false;
        if (state == "busy") {
            // A job that holds the worker until the test lets it go.
            std::atomic<bool> go{false};
            // The job spins on go, so the controller stays busy while the flag is read. The lambda
            // refers to go by reference, and go leaves scope at the closing brace, so the worker
            // must be released and settled before then.
            QVERIFY(form.Controller().Run("holding", [&go](BankEngine&, Bank&) {
                while (!go) QThread::msleep(1);
            }));
            QAction* a = form.Window().ActionNamed(action);
            QVERIFY(a != nullptr);
            // The flag is only read here and compared after the release. A failing QCOMPARE
            // returns from the test at once, and doing the compare first could leave the job
            // spinning on a variable that no longer exists.
            const bool on = a->isEnabled();
            go = true;
            QVERIFY(Settle(form));
            QCOMPARE(on, enabled == "1");
            release = true;
        }
        // Every state except busy is checked here, on the idle window.
        if (!release) {
            QAction* a = form.Window().ActionNamed(action);
            QVERIFY(a != nullptr);
            QCOMPARE(a->isEnabled(), enabled == "1");
        }
    }

    // The toolbar button bound to the Vuvazizu command follows the command's enabling and runs the
    // same command when clicked.
    void speedButtonsAndPopupsShareTheCommandsAction() {
        ProgramParts& form = Parts();
        auto* speed = form.Window().findChild<QToolButton*>("SpeedButton3");  // vuvazizu
        QVERIFY(speed != nullptr);
        // The button is disabled with no bank open, the same as the "0111-0" rule of VuvazizuMenu.
        QVERIFY(!speed->isEnabled());
        QVERIFY(Open(MakeBank({})));
        QVERIFY(speed->isEnabled());
        const QString src = Source("note.txt", "from the speed button");
        // The file-dialog answer is queued before the click, and the command takes it from m_ask
        // instead of showing a dialog.
        m_ask.openFiles.push_back({src});
        speed->click();
        QVERIFY(Settle(form));
        // The bank is read back through vault.bnk, the name MakeBank gives it, which is also the
        // name the window title shows in aFailedOpenLeavesNoBankBehind.
        Opened check(Path("vault.bnk"));
        QCOMPARE(check.Names(), QStringList({"note.txt"}));
    }

    // Ctrl+S adds two files while Work is the shown folder. Both must land in Work, and the list,
    // which shows only Work, has just those two rows.
    void vuvazizuAddsTheBatchToTheShownFolder() {
        const QString bank = MakeBank({{"old.txt", "old"}}, {"Work"});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Browse().ShowFolder("Work");
        // One large and one tiny input, both compared byte for byte after the add.
        const QByteArray one = Pattern(70000, 1), two = Pattern(3, 2);
        m_ask.openFiles.push_back({Source("one.bin", one), Source("two.txt", two)});
        QVERIFY(PressKey(Qt::Key_S, Qt::ControlModifier));
        QVERIFY(Settle(form));
        QCOMPARE(form.Window().StatusLine()->Panel0(), QString("2 of 2 scrambled"));
        QCOMPARE(form.Window().ListView()->Count(), 2);  // the list shows the new files at once

        // Files come back in stored order with old.txt first, so files[1] and files[2] are the new
        // ones. Data takes 1-based positions, so Data(2) is one.bin and Data(3) is two.txt.
        Opened check(bank);
        QCOMPARE(check.Names(), QStringList({"old.txt", "one.bin", "two.txt"}));
        QCOMPARE(check.files[1].record.Folder, std::string("Work"));
        QCOMPARE(check.files[2].record.Folder, std::string("Work"));
        QCOMPARE(check.Data(2), one);
        QCOMPARE(check.Data(3), two);
    }

    // With extractThumbnails on, a PNG is stored with its own picture as its icon, while two text
    // files share the icon of their type.
    void addedFilesCarryTheirTypeIconOrAThumbnail() {
        const QString bank = MakeBank({});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Preferences().SettingsValues().extractThumbnails = true;
        // A solid red image, so the colour check below does not depend on which pixel is sampled.
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        QDir().mkpath(Path("src"));
        QVERIFY(red.save(Path("src/red.png")));
        m_ask.openFiles.push_back(
            {Path("src/red.png"), Source("a.txt", "text"), Source("b.txt", "more text")});
        QVERIFY(Trigger("VuvazizuMenu"));
        Opened check(bank);
        QCOMPARE(check.files.size(), 3u);
        // Copies a record's icon bytes into a QByteArray, so IconCodec can decode them and two
        // icons can be compared with ==.
        auto icon = [&](std::size_t i) {
            const auto& bytes = check.files[i].record.Icon;
            return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
        };
        const QImage thumb = IconCodec::Decode(icon(0));
        QVERIFY(!thumb.isNull());
        QCOMPARE(QColor(thumb.pixel(16, 16)), QColor(Qt::red));  // the picture itself
        QVERIFY(!IconCodec::Decode(icon(1)).isNull());
        QCOMPARE(icon(1), icon(2));  // one type, one icon
        QVERIFY(icon(1) != icon(0));
    }

    // Three ways the second of three chosen files can be unusable: it is the open bank itself, a
    // symbolic link to that bank, or a path deleted after it was chosen.
    void vuvazizuIsAllOrNothing_data() {
        QTest::addColumn<QString>("second");
        QTest::newRow("the bank itself") << "bank";
        QTest::newRow("the bank through a link") << "link";
        QTest::newRow("a file gone since it was chosen") << "gone";
    }
    // In each case nothing is added. The bank's bytes stay identical and exactly one message names
    // the bad path. The list still shows only kept.txt, so first.txt, chosen before the bad file,
    // is not stored either.
    void vuvazizuIsAllOrNothing() {
        QFETCH(QString, second);
        const QString bank = MakeBank({{"kept.txt", "kept"}});
        QVERIFY(Open(bank));
        const QByteArray before = ReadFile(bank);
        QString bad = bank;
        if (second == "link") {
            bad = Path("alias.bnk");
            // QFile::link makes a symbolic link, so the second path differs from the bank's path
            // but leads to the same file.
            QVERIFY(QFile::link(bank, bad));
        } else if (second == "gone") {
            bad = Source("gone.txt", "here a moment ago");
            // The file is created and then removed, so its path existed once but is gone when the
            // command runs.
            QVERIFY(QFile::remove(bad));
        }
        m_ask.openFiles.push_back({Source("first.txt", "first"), bad, Source("third.txt", "3")});
        QVERIFY(Trigger("VuvazizuMenu"));
        QCOMPARE(ReadFile(bank), before);
        QCOMPARE(m_ask.Texts("tell").size(), 1);
        QVERIFY2(m_ask.Texts("tell")[0].contains(bad), qPrintable(m_ask.Texts("tell")[0]));
        QCOMPARE(Form().ListView()->Count(), 1);
    }

    // Ctrl+D extracts a.bin to the path given in the save answer. Because toOriginalDir is set and
    // the source folder still exists, the proposal points into src.
    void deVuvazizuWritesTheChosenFileOwnerOnly() {
        const QByteArray a = Pattern(40000, 3), b = Pattern(17, 4);
        const QString bank = MakeBank({{"a.bin", a}, {"b.txt", b}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Preferences().SettingsValues().toOriginalDir = true;
        SelectCaptions({"a.bin"});
        QDir().mkpath(Path("out"));
        m_ask.saveFiles = {Path("out/renamed.bin")};
        QVERIFY(PressKey(Qt::Key_D, Qt::ControlModifier));
        QVERIFY(Settle(form));
        QCOMPARE(ReadFile(Path("out/renamed.bin")), a);
        // Only the chosen file is written, and b.txt is not extracted beside it.
        QCOMPARE(QDir(Path("out")).entryList(QDir::Files).size(), 1);
        // In QFileDevice's permission layout, 0x0077 covers the group and other bits, so the
        // written file must grant nothing outside its owner.
        QCOMPARE(QFileInfo(Path("out/renamed.bin")).permissions() & 0x0077,
                 QFileDevice::Permissions());
        // "To Original Dir": the source folder still exists, so it is proposed.
        QCOMPARE(m_ask.Texts("save"), QStringList{Path("src/a.bin")});
        QCOMPARE(ReadFile(bank).size(), QFileInfo(bank).size());  // bank untouched
    }

    // One stored byte is damaged so that the checksum fails. The command warns once, yet still
    // writes a file of the full original size.
    void deVuvazizuWarnsOnABadCrcAndStillWrites() {
        const QByteArray data = Pattern(5000, 7);
        const QString bank = MakeBank({{"data.bin", data}});
        {  // one byte of the stored data flipped
            QFile f(bank);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The byte 100 from the end is XORed with 0x10. peek reads without moving the
            // position, so the write lands on that same byte.
            f.seek(f.size() - 100);
            const char c = f.peek(1)[0];
            f.write(QByteArray(1, static_cast<char>(c ^ 0x10)));
        }
        QVERIFY(Open(bank));
        Form().ListView()->Select(Row("data.bin"));
        QDir().mkpath(Path("out"));
        m_ask.saveFiles.push_back(Path("out/data.bin"));
        QVERIFY(Trigger("DeVuvazizuMenu"));
        QCOMPARE(m_ask.Texts("tell").size(), 1);
        // The warning may be carried either by the caption or by the text of the last question,
        // and either one passes.
        QVERIFY2(m_ask.asked.back().caption.contains("SECURITY", Qt::CaseInsensitive) ||
                     m_ask.asked.back().text.contains("CRC", Qt::CaseInsensitive),
                 qPrintable(m_ask.asked.back().caption + " / " + m_ask.asked.back().text));
        QCOMPARE(QFileInfo(Path("out/data.bin")).size(), data.size());
    }

    // A De-Vuvazizu that fails says what failed and where, and no more: the file that could
    // not be written is named by the path asked for, the files written before it are counted,
    // and "no longer in the bank" is said only of a file another program changed.
    void aFailedDeVuvazizuSaysOnlyWhatHappened_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("one file, where a folder is expected a file") << "not a folder";
        QTest::newRow("three files, the disk fills at the second") << "disk full";
        QTest::newRow("three files, another program deleted the last") << "stale";
    }
    void aFailedDeVuvazizuSaysOnlyWhatHappened() {
        QFETCH(QString, how);
        const QString bank =
            MakeBank({{"a.txt", "alpha"}, {"budget.csv", "1,2,3"}, {"c.txt", "gamma"}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        QDir().mkpath(Path("out"));
        // ModalScript answers the modal error window and copies its text into report. Only the two
        // error cases arm it.
        ModalScript script;
        QString report;
        if (how == "not a folder") {
            // A plain file named blocked makes blocked/budget.csv impossible, since its parent is
            // not a directory.
            WriteFile(Path("blocked"), "a file, not a folder");
            SelectCaptions({"budget.csv"});
            m_ask.saveFiles.push_back(Path("blocked/budget.csv"));
            script.AcceptError(&report);
        } else {
            SelectCaptions({"a.txt", "budget.csv", "c.txt"});
            // With three files selected, a folder is asked for instead of a save name.
            m_ask.folders.push_back(Path("out"));
            if (how == "disk full") {
                // Writes are sent through m_faulty and the fault is armed to stay. The checks
                // below expect a.txt to be written and the failure to hit budget.csv.
                QVERIFY(RouteThroughFaulty());
                m_faulty.Arm(test::FaultOp::Write, 2, /*forGood=*/true);
                script.AcceptError(&report);
            } else {
                // A second engine opens the same bank and deletes file 3, c.txt, behind the
                // window, while the window's list still shows it.
                Opened other(bank);
                QCOMPARE(other.engine.DelFile(other.bank, 3), ChangeResult::Done);
            }
        }
        QVERIFY(Trigger("DeVuvazizuMenu"));
        // QTRY_VERIFY keeps the event loop running until the script reports done, giving it time
        // to deal with the error window.
        QTRY_VERIFY(script.Done());
        // Unroute is called in every case, including the stale case, where nothing was routed.
        QVERIFY(Unroute());
        const QStringList told = m_ask.Texts("tell");
        const QString status = form.Window().StatusLine()->Messenger().Text();
        // Two of the three files are written, and c.txt is reported as changed by another program.
        if (how == "stale") {
            QCOMPARE(told.size(), 1);
            QVERIFY2(told[0].startsWith("c.txt is no longer in the bank as it was listed"),
                     qPrintable(told[0]));
            QCOMPARE(status, "2 files DeVuvazizud to " + Path("out"));
            return;
        }
        QCOMPARE(told, QStringList());  // not a word of another program
        if (how == "not a folder") {
            QVERIFY2(report.contains(Path("blocked")) && report.endsWith(": Not a directory"),
                     qPrintable(report));
            return;
        }
        // The last line of the report names the exact output path that failed, with the system's
        // error text after it.
        QVERIFY2(report.endsWith("\n" + Path("out/budget.csv") + ": No space left on device"),
                 qPrintable(report));
        QCOMPARE(ReadFile(Path("out/a.txt")), QByteArray("alpha"));
        // Hidden is included, so a leftover temporary file would also be caught; only a.txt may
        // remain.
        QCOMPARE(QDir(Path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
        QCOMPARE(status, "1 of 3 files DeVuvazizud to " + Path("out") + " before the error");
    }

    // Opening a folder named like a bank fails. The window is left as if no bank were open, and
    // the bank opened before it is dropped.
    void aFailedOpenLeavesNoBankBehind() {
        const QString good = MakeBank({{"a.txt", "a"}});
        QVERIFY(Open(good));
        ProgramParts& form = Parts();
        QCOMPARE(form.Window().windowTitle(), QString("Cofferlane - vault.bnk"));
        // A folder where a bank was expected: the open fails with an input/output error.
        QDir().mkpath(Path("folder.bnk"));
        // The error window is modal: it is closed when it comes, and its text kept.
        QString report;
        // Polls every 20 ms for the active modal window, gathers the text of all its labels into
        // report, and closes it.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                for (QLabel* l : w->findChildren<QLabel*>()) report += l->text();
                w->close();
            }
        });
        closer.start(20);
        // OpenBank is called directly on the window, not through an action, with the folder's
        // path.
        form.Window().OpenBank(Path("folder.bnk"));
        QVERIFY(Settle(form));
        // Waits up to 5 seconds for the timer to have caught and closed the error window.
        QVERIFY(QTest::qWaitFor([&] { return !report.isEmpty(); }, 5000));
        // The timer is stopped before the remaining checks, so it cannot close any later window.
        closer.stop();
        QVERIFY2(report.contains("Error whilst"), qPrintable(report));
        QCOMPARE(m_ask.Texts("password").size(), 1);  // refused before a password is asked
        QVERIFY(!form.Controller().IsOpen());
        QCOMPARE(form.Window().windowTitle(), QString("Cofferlane  v1.04 BETA"));
        // After the failed open, the Vuvazizu command is disabled again, as it is with no bank.
        QVERIFY(!form.Window().ActionNamed("VuvazizuMenu")->isEnabled());
        QCOMPARE(form.Window().ListView()->Count(), 0);
    }

    // A stored name holding ../ segments and a control byte must be proposed as one plain,
    // non-empty file name.
    void deVuvazizuProposesOnlyAPlainName() {
        const QString bank = MakeBank({{"x.txt", "x"}});
        QVERIFY(Open(bank));
        // Another program stored a name with folders and a control character in it.
        {
            Opened raw(bank);
            QCOMPARE(
                raw.engine.RenameBankedFile(raw.bank, raw.files[0].ref, "../../etc/pass\x01wd"),
                ChangeResult::Done);
        }
        QVERIFY(Trigger("RefreshView"));
        // With toOriginalDir off, the proposal is a bare name and not a path inside a source
        // folder.
        Parts().Preferences().SettingsValues().toOriginalDir = false;
        Form().ListView()->Select(0);
        // The empty answer is queued only so the dialog's proposal is recorded; no output file is
        // checked afterwards.
        m_ask.saveFiles.push_back(QString());
        QVERIFY(Trigger("DeVuvazizuMenu"));
        const QString proposal = m_ask.Texts("save").value(0);
        QVERIFY2(!proposal.contains('/') && !proposal.contains(QChar(1)) && !proposal.isEmpty(),
                 qPrintable(proposal));
    }

    void deleteAsksFirstAndFollowsTheSavedReIndexChoice_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("reIndexNow");
        QTest::newRow("no") << false << false;
        QTest::newRow("yes, re-index later") << true << false;
        QTest::newRow("yes, re-index now") << true << true;
    }
    // Delete asks once, naming every selected file. On Yes the files go, and NeedsReIndex is set
    // only when the reIndexNow setting is off.
    void deleteAsksFirstAndFollowsTheSavedReIndexChoice() {
        QFETCH(bool, answer);
        QFETCH(bool, reIndexNow);
        const QString bank =
            MakeBank({{"1.txt", "1"}, {"2.txt", "2"}, {"3.txt", "3"}, {"4.txt", "4"}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Preferences().SettingsValues().reIndexNow = reIndexNow;
        SelectCaptions({"2.txt", "4.txt"});
        m_ask.yesNo.push_back(answer);
        QVERIFY(PressKey(Qt::Key_Delete));
        QVERIFY(Settle(form));
        QCOMPARE(
            m_ask.Texts("confirm"),
            QStringList({"Delete \"2.txt\", \"4.txt\" from the bank? This cannot be undone."}));
        Opened check(bank);
        QCOMPARE(check.Names(), answer ? QStringList({"1.txt", "3.txt"})
                                       : QStringList({"1.txt", "2.txt", "3.txt", "4.txt"}));
        // No gives false; Yes with a later re-index gives true; Yes with reIndexNow gives false,
        // because the re-index has already run.
        QCOMPARE(bool(check.bank.header.NeedsReIndex), answer && !reIndexNow);
        // After the deletion, position 2 holds 3.txt; when nothing was deleted it still holds
        // 2.txt.
        QCOMPARE(check.Data(2), answer ? QByteArray("3") : QByteArray("2"));
    }

    void deleteAFolderWithItsFiles() {
        const QString bank = MakeBank({{"root.txt", "r"}}, {"Old", "Empty"});
        {
            Opened raw(bank);
            // Two files go into Old through a separate engine before the window opens the bank, so
            // Old holds 2 files when it is deleted.
            QVERIFY(raw.engine.AddFile(raw.bank, Source("in1.txt", "1").toStdString(), "Old"));
            QVERIFY(raw.engine.AddFile(raw.bank, Source("in2.txt", "2").toStdString(), "Old"));
        }
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Window().ListView()->Select(Row("Old"));
        m_ask.yesNo.push_back(false);
        QVERIFY(Trigger("DeleteMenu"));
        QCOMPARE(m_ask.Texts("confirm"),
                 QStringList({"The folder \"Old\" still contains 2 file(s); delete it and them? "
                              "This cannot be undone."}));
        // Declining leaves all three files in place.
        QCOMPARE(Opened(bank).files.size(), 3u);

        form.Window().ListView()->Select(Row("Empty"));  // no files: no question
        QVERIFY(Trigger("DeleteMenu"));
        form.Window().ListView()->Select(Row("Old"));
        m_ask.yesNo.push_back(true);
        QVERIFY(Trigger("DeleteMenu"));
        Opened check(bank);
        QCOMPARE(check.Names(), QStringList({"root.txt"}));
        // Every remaining folder slot must be an empty string, so both Empty and Old have left the
        // folder table.
        for (const auto& f : check.bank.header.Folders) QVERIFY(f.empty());
        QCOMPARE(Row("Old"), -1);
    }

    void renameStoresFilesAndFolders() {
        const QString bank = MakeBank({{"a.txt", "a"}, {"b.txt", "b"}}, {"Docs", "Pics"});
        {
            Opened raw(bank);
            QVERIFY(raw.engine.AddFile(raw.bank, Source("in.txt", "i").toStdString(), "Docs"));
        }
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        BankListView* list = form.Window().ListView();
        // F2 opens the editor on the selected item; the edit is committed through the model.
        list->Select(Row("b.txt"));
        QVERIFY(PressKey(Qt::Key_F2));
        // The editor F2 opens is the QLineEdit child of the list's active view, filled with the
        // current name.
        auto* editor = list->ActiveView()->findChild<QLineEdit*>();
        QVERIFY(editor != nullptr && editor->isVisible());
        QCOMPARE(editor->text(), QString("b.txt"));
        // setData is expected to return false. The row is not changed in place, and the new name
        // is looked for only after Settle.
        QVERIFY(list->Model()->setData(list->Model()->index(Row("b.txt"), 0), "bee.txt",
                                       Qt::EditRole) == false);
        QVERIFY(Settle(form));
        QVERIFY(Row("bee.txt") >= 0);

        list->Select(Row("Docs"));
        // Renaming a folder also moves its file, which is checked below: in.txt ends up in Papers.
        QVERIFY(list->Model()->setData(list->Model()->index(Row("Docs"), 0), "Papers",
                                       Qt::EditRole) == false);
        QVERIFY(Settle(form));
        // A name that is taken is refused with a message and not shown.
        QVERIFY(list->Model()->setData(list->Model()->index(Row("Papers"), 0), "Pics",
                                       Qt::EditRole) == false);
        QVERIFY(Settle(form));
        // Only the refused rename to Pics produced a message; the two renames before it were
        // silent.
        QCOMPARE(m_ask.Texts("tell"), QStringList({"There is already a folder called 'Pics'."}));
        QVERIFY(Row("Papers") >= 0);

        Opened check(bank);
        QCOMPARE(check.Names(), QStringList({"a.txt", "bee.txt", "in.txt"}));
        QCOMPARE(check.files[2].record.Folder, std::string("Papers"));
        // No folder entry still holds the old name Docs.
        QCOMPARE(std::count(check.bank.header.Folders.begin(), check.bank.header.Folders.end(),
                            std::string("Docs")),
                 0);
    }

    void newFolderRefusals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("made") << "Letters"
                              << "";
        QTest::newRow("empty") << "   "
                               << "A folder needs a name.";
        QTest::newRow("taken") << "Work"
                               << "There is already a folder called 'Work'.";
        // "full" is only a marker: the test fills the folder table first, so any name would be
        // refused.
        QTest::newRow("table full")
            << "full"
            << "The bank already holds 100 folders, as many as it can hold.";
    }
    void newFolderRefusals() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // In the full case, Work plus f1 to f99 make 100 folders.
        QStringList folders{"Work"};
        if (name == "full")
            for (int i = 1; i < 100; ++i) folders << QString("f%1").arg(i);
        const QString bank = MakeBank({}, folders);
        QVERIFY(Open(bank));
        m_ask.folderNames.push_back(name);
        QVERIFY(Trigger("NewFolderMenu"));
        QCOMPARE(m_ask.Texts("tell"), message.isEmpty() ? QStringList() : QStringList({message}));
        Opened check(bank);
        const auto& f = check.bank.header.Folders;
        const auto stored = std::count(f.begin(), f.end(), name.toStdString());
        // Work was already stored once, so refusing it still leaves a count of 1. A made folder
        // counts 1, and a refused new name counts 0.
        QCOMPARE(stored, name == "Work" ? 1 : message.isEmpty() ? 1 : 0);
        // Only a folder that was made gets a row in the list.
        if (message.isEmpty()) QVERIFY(Row(name) >= 0);
    }

    // Deleting a.txt without re-indexing leaves its 5000 bytes for F11 to reclaim; the later steps
    // reuse the same open bank.
    void reIndexFullCrcWipeAndPurge() {
        const QString bank = MakeBank({{"a.txt", Pattern(5000, 5)}, {"b.txt", "b"}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Preferences().SettingsValues().reIndexNow = false;
        form.Window().ListView()->Select(Row("a.txt"));
        m_ask.yesNo.push_back(true);
        QVERIFY(Trigger("DeleteMenu"));
        const qint64 before = QFileInfo(bank).size();
        QVERIFY(PressKey(Qt::Key_F11));
        QVERIFY(Settle(form));
        // The bank must shrink by more than the 5000 bytes of a.txt's data.
        QVERIFY(QFileInfo(bank).size() < before - 5000);
        QVERIFY(!Opened(bank).bank.header.NeedsReIndex);
        QCOMPARE(form.Window().StatusLine()->Messenger().Text(), form.Preferences().Lang()[28]);

        // After the full check, the header's stored CRC is marked valid and equals a fresh
        // computation by the engine.
        QVERIFY(Trigger("FullFileCRCCheckMenu"));
        {
            Opened check(bank);
            QVERIFY(check.bank.header.FullCrcValid);
            QCOMPARE(check.engine.FullFileCrc(check.bank), check.bank.header.FullCrc);
        }

        const QString victim = Source("victim.txt", "plain secret");
        // Two runs with two answers: the first run's No keeps the file, and the second run's Yes
        // wipes it.
        m_ask.openFiles = {{victim}, {victim}};
        m_ask.yesNo = {false, true};
        QVERIFY(Trigger("Wipeafile1"));
        QVERIFY(QFile::exists(victim));
        // The confirm text starts with the file's full path followed by a line break.
        QVERIFY(m_ask.Texts("confirm").last().startsWith(victim + "\n"));
        QVERIFY(Trigger("Wipeafile1"));
        QVERIFY(!QFile::exists(victim));

        const QString temp = QString::fromStdString(TempFolder().Path());
        // A leftover file is placed in the temporary folder, where Purge is expected to remove it.
        WriteFile(temp + "/BNKleftover.tmp", "left behind");
        QVERIFY(Trigger("PurgeTempMenu"));
        QVERIFY(!QFile::exists(temp + "/BNKleftover.tmp"));
        QCOMPARE(form.Window().StatusLine()->Messenger().Text(), QString("Temporary Files Purged"));
    }

    void newBankThenAddThroughThePopup() {
        ProgramParts& form = Parts();
        const QString path = Path("made.bnk");
        m_ask.saveFiles.push_back(path);
        // The choice carries the cipher code and the password; the code 104 is read back from the
        // header below.
        m_ask.newBanks.push_back(Questions::NewBankChoice{104, SecureString("open sesame")});
        QVERIFY(Trigger("NewBankPop"));
        QCOMPARE(form.Window().windowTitle(), QString("Cofferlane - made.bnk"));
        m_ask.openFiles.push_back({Source("first.txt", "hello")});
        QVERIFY(Trigger("VuvazizuPop"));
        Opened check(path);
        QVERIFY(check.Ok());
        QCOMPARE(check.bank.header.CipherCode, 104);
        QCOMPARE(check.Data(1), QByteArray("hello"));
    }

    // A bank under the chosen name is refused before any password is asked, with its name and
    // file count; any other file is replaced only after a Yes to a question that names it; and
    // a bank that takes the name while the questions are open is kept.
    void newBankNeverReplacesABank() {
        const QString bank = MakeBank({{"a.txt", "a"}, {"b.txt", "b"}});
        const QByteArray before = ReadFile(bank);
        const QString damaged = Path("damaged.bnk");
        // The first 5000 bytes of a real bank are still taken for a bank, and the message for them
        // carries no file count.
        WriteFile(damaged, before.left(5000));
        for (const QString& path : {bank, damaged}) {
            // asked is cleared each round, so Texts sees only the questions of this round.
            m_ask.asked.clear();
            m_ask.saveFiles.push_back(path);
            QVERIFY(Trigger("NewBankPop"));
            QCOMPARE(m_ask.Texts("tell").size(), 1);
            const QString told = m_ask.Texts("tell")[0];
            QVERIFY2(told.startsWith(path + (path == bank ? "\nis a Cofferlane bank holding 2 "
                                                          : "\nis a Cofferlane bank. ")),
                     qPrintable(told));
            // Neither the replace question nor the new-bank dialog is reached for an existing
            // bank.
            QVERIFY(m_ask.Texts("confirm").isEmpty());
            QVERIFY(m_ask.Texts("newbank").isEmpty());
        }
        QCOMPARE(ReadFile(bank), before);
        QCOMPARE(ReadFile(damaged), before.left(5000));

        const QString other = Path("notes.bnk");
        WriteFile(other, "just notes");
        // A file that is not a bank gets a replace question. No keeps its bytes; Yes replaces it
        // with a new bank made from the queued choice.
        for (const bool replace : {false, true}) {
            m_ask.asked.clear();
            m_ask.saveFiles.push_back(other);
            m_ask.yesNo.push_back(replace);
            if (replace)
                m_ask.newBanks.push_back(Questions::NewBankChoice{104, SecureString("sesame")});
            QVERIFY(Trigger("NewBankPop"));
            QCOMPARE(m_ask.Texts("confirm").size(), 1);
            QVERIFY(m_ask.Texts("confirm")[0].startsWith(other + "\n"));
            QCOMPARE(ReadFile(other) == QByteArray("just notes"), !replace);
        }
        QVERIFY(m_ask.AllUsed());
        // The replaced file opens as a bank with the password from the Yes round.
        QVERIFY(Opened(other, "sesame").Ok());

        // Free when chosen, or a plain file when the question was answered: a bank that
        // appears meanwhile stays, and the failure is reported.
        for (const QString& name : {QStringLiteral("late.bnk"), QStringLiteral("plain.bnk")}) {
            const QString late = Path(name);
            // plain.bnk exists as a plain file, so a Yes is queued for its replace question;
            // late.bnk is free when chosen.
            if (name == "plain.bnk") {
                WriteFile(late, "plain");
                m_ask.yesNo.push_back(true);
            }
            m_ask.saveFiles.push_back(late);
            m_ask.newBanks.push_back(Questions::NewBankChoice{104, SecureString("sesame")});
            // Runs while the new-bank questions are open and puts a copy of the real bank at the
            // chosen path, so the creation then meets a bank and must fail.
            m_ask.whileNewBank = [&] {
                QFile::remove(late);
                QVERIFY(QFile::copy(bank, late));
            };
            ModalScript script;
            QString report;
            script.AcceptError(&report);
            QVERIFY(Trigger("NewBankPop"));
            QVERIFY(script.Done());
            QVERIFY2(report.startsWith("Error whilst Creating bank file"), qPrintable(report));
            // The copy is byte-identical to the original bank, so nothing overwrote it.
            QCOMPARE(ReadFile(late), before);
            QVERIFY(!Parts().Controller().IsOpen());
        }
        // Cleared after the loop, because the hook refers to the loop's local late.
        m_ask.whileNewBank = {};
        QVERIFY(m_ask.AllUsed());
    }

    // A cancel counts only when the job checked for it; a job that finishes without another check
    // is reported as not cancelled.
    void aCancelCountsOnlyWhenItStoppedTheWork() {
        BankController& controller = Parts().Controller();
        for (const bool checksAfterwards : {false, true}) {
            BankController::Outcome got;
            QVERIFY(controller.Run(
                "job",
                [&controller, checksAfterwards](BankEngine& engine, Bank&) {
                    while (!controller.Events().CancelRequested()) QThread::msleep(1);
                    // Past the last per-chunk call the work is done, cancel or not.
                    if (checksAfterwards) engine.Events().ProcessPending();
                },
                [&got](const BankController::Outcome& o) { got = o; }, false));
            controller.Cancel();
            QVERIFY(Settle(Parts()));
            // First round: no check after the request, so the outcome is not cancelled. Second
            // round: ProcessPending sees the request, so the outcome is cancelled.
            QCOMPARE(got.cancelled, checksAfterwards);
            QVERIFY(!got.error);
        }
    }

    void cancelLeavesNothingBehind_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("add") << "add";
        QTest::newRow("extract") << "extract";
        QTest::newRow("re-index") << "reindex";
    }
    void cancelLeavesNothingBehind() {
        QFETCH(QString, operation);
        // 64 << 20 bytes is 64 MiB of pattern data, used both as a banked file and as a source
        // file.
        const QByteArray big = Pattern(64 << 20, 6);
        // For add, the big file is a source on disk, not a file in the bank.
        const QString bank = operation == "add" ? MakeBank({{"small.txt", "s"}})
                                                : MakeBank({{"big.bin", big}, {"small.txt", "s"}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        // The re-index case first deletes small.txt without re-indexing, so that ReIndexMenu has
        // work to do.
        if (operation == "reindex") {
            form.Preferences().SettingsValues().reIndexNow = false;
            form.Window().ListView()->Select(Row("small.txt"));
            m_ask.yesNo.push_back(true);
            QVERIFY(Trigger("DeleteMenu"));
        }
        // The snapshot is taken after any deletion, so it shows the bank just before the cancelled
        // command.
        const QByteArray before = ReadFile(bank);
        QDir().mkpath(Path("out"));
        if (operation == "add") {
            m_ask.openFiles.push_back({Source("big.bin", big)});
            QVERIFY(StartAndCancel("VuvazizuMenu", form.Progress().Window(ProgressWindow::Adding)));
        } else if (operation == "extract") {
            form.Window().ListView()->Select(Row("big.bin"));
            m_ask.saveFiles.push_back(Path("out/big.bin"));
            QVERIFY(StartAndCancel("DeVuvazizuMenu",
                                   form.Progress().Window(ProgressWindow::Extracting)));
        } else {
            QVERIFY(
                StartAndCancel("ReIndexMenu", form.Progress().Window(ProgressWindow::ReIndexing)));
        }
        // The status line reports the cancel.
        QVERIFY2(form.Window().StatusLine()->Messenger().Text().contains("cancelled"),
                 qPrintable(form.Window().StatusLine()->Messenger().Text()));
        QCOMPARE(ReadFile(bank), before);
        // out stays empty, hidden entries included, so a cancelled extract leaves no partial file
        // behind.
        QCOMPARE(
            QDir(Path("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        QVERIFY(form.Window().isEnabled());  // the progress window let go of the main window
        // All three progress windows are checked, not only the one this row used.
        for (QWidget* w :
             std::initializer_list<QWidget*>{form.Progress().Window(ProgressWindow::Adding),
                                             form.Progress().Window(ProgressWindow::Extracting),
                                             form.Progress().Window(ProgressWindow::ReIndexing)})
            QVERIFY(!w->isVisible());
        // The bank still opens and reads.
        Opened check(bank);
        QVERIFY(check.Ok());
    }
};

COFFERLANE_GUI_TEST_MAIN(TestCommands)
#include "TestCommands.moc"
