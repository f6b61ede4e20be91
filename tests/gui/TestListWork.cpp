// The list as people work with it on many files: several files extracted with one folder
// question and one job, a name already there (in the folder written to, or in the bank
// added to) asked about once with Apply to all, and confirmations that name what they act on.
// Each case is checked by what lands on disk or what the engine reads back.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "BankBrowser.h"

#include "CommandFixture.h"
#include "DialogQuestions.h"
#include "GuiTestMain.h"
#include "IniFile.h"
#include "ModalScript.h"
#include "QtText.h"
#include "RecentBanks.h"
#include "TStatusLine.h"

using Choice = Questions::Collision::Choice;
// Registers the collision choice enum with Qt's meta-type system, so the data-driven tests below
// can declare columns of it with QTest::addColumn and read them back with QFETCH.
Q_DECLARE_METATYPE(Choice)

class TestListWork : public QObject, protected CommandFixture {
    Q_OBJECT

    QString StatusText() { return Form().StatusLine()->Messenger().Text(); }

    // Reads every row's caption in display order, so a comparison with a list checks the order as
    // well as which items are shown.
    static QStringList Captions(const BankListView& list) {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i) out << list.Caption(i);
        return out;
    }

    // A left click on a column header of the details view.
    static void ClickHeader(ProgramParts& form, int column) {
        // Aims at the middle of the section. The x position is the section's start in viewport
        // coordinates plus half its width, and the y position is half the header height, so the
        // click lands on the chosen column whatever the column widths are.
        QHeaderView* header = form.Window().ListView()->DetailsView()->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

  private slots:
    // Qt Test calls init and cleanup around each test function and around each data row, so every
    // row starts from Begin and ends with End.
    void init() { Begin(); }
    void cleanup() { End(); }

    // Three files into a folder that already holds two of their names.
    void extractingSeveralAsksOneFolderAndEachNameOnce_data() {
        // The columns hold the answer to the first name question, whether it applies to all, the
        // answer queued for a second question, the files expected afterwards, and how many
        // questions are expected.
        QTest::addColumn<Choice>("first");
        QTest::addColumn<bool>("applyToAll");
        QTest::addColumn<Choice>("second");
        QTest::addColumn<QStringList>("expected");  // name=content after the job
        QTest::addColumn<int>("questions");
        // With Replace applied to all, the a.txt question also settles b.txt. The queued Skip is
        // never used, and c.txt clashes with nothing, so it is simply written.
        QTest::newRow("replace all") << Choice::Replace << true << Choice::Skip
                                     << QStringList{"a.txt=A", "b.txt=B", "c.txt=C"} << 1;
        // Keep both writes the incoming copy under the same name with " (2)" before the extension
        // and leaves the old file untouched.
        QTest::newRow("keep both all")
            << Choice::KeepBoth << true << Choice::Skip
            << QStringList{"a.txt=old a", "a (2).txt=A", "b.txt=old b", "b (2).txt=B", "c.txt=C"}
            << 1;
        QTest::newRow("skip all") << Choice::Skip << true << Choice::Replace
                                  << QStringList{"a.txt=old a", "b.txt=old b", "c.txt=C"} << 1;
        // Without Apply to all, a.txt gets Replace and then b.txt is asked about separately and
        // gets Skip, so b.txt keeps its old content and two questions are counted.
        QTest::newRow("asked per name") << Choice::Replace << false << Choice::Skip
                                        << QStringList{"a.txt=A", "b.txt=old b", "c.txt=C"} << 2;
    }
    void extractingSeveralAsksOneFolderAndEachNameOnce() {
        QFETCH(Choice, first);
        QFETCH(bool, applyToAll);
        QFETCH(Choice, second);
        QFETCH(QStringList, expected);
        QFETCH(int, questions);
        // The bank holds three files and the folder "Sub". The output folder is prepared to hold
        // only a.txt and b.txt, so exactly those two names clash.
        const QString bank = MakeBank({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}}, {"Sub"});
        QVERIFY(Open(bank));
        QDir().mkpath(Path("out"));
        WriteFile(Path("out/a.txt"), "old a");
        WriteFile(Path("out/b.txt"), "old b");
        m_ask.folders.push_back(Path("out"));
        m_ask.collisions = {{first, applyToAll}, {second, false}};
        // Ctrl+A selects all four rows, the folder included, before Ctrl+D extracts.
        QVERIFY(PressKey(Qt::Key_A, Qt::ControlModifier));  // the folder is selected too
        QCOMPARE(Form().ListView()->SelectedRows().size(), 4);
        QVERIFY(PressKey(Qt::Key_D, Qt::ControlModifier));
        // Several files take one folder question and never the single-file save question.
        QCOMPARE(m_ask.Texts("choosefolder").size(), 1);
        QCOMPARE(m_ask.Texts("save").size(), 0);
        // The collision questions carry the clashing names in order. mid(0, questions) yields
        // {"a.txt"} for the apply-to-all rows and both names for the per-name row.
        QCOMPARE(m_ask.Texts("collision"), (QStringList{"a.txt", "b.txt"}.mid(0, questions)));
        // The queue is emptied only after the question texts were checked, because an apply-to-all
        // run leaves the second queued answer unconsumed.
        if (applyToAll) m_ask.collisions.clear();  // the second answer was never needed
        QStringList got;
        // Only plain files are listed and both lists are sorted, so anything made for "Sub" and
        // the order of the listing do not affect the comparison.
        for (const QString& name : QDir(Path("out")).entryList(QDir::Files, QDir::Name))
            got << name + "=" + ReadFile(Path("out/" + name));
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
        // QVERIFY2 prints the actual status text when this fails. Every row expects "left out",
        // including replace all, where all three files are written.
        QVERIFY2(StatusText().contains("folder") && StatusText().contains("left out"),
                 qPrintable(StatusText()));
    }

    // Two entries of one bank folder share a name. The second is written as "x (2).txt" with no
    // question, because only a clash with a file already on disk is asked about.
    void extractingSeveralOfOneNameKeepsEach() {
        const QString bank = MakeBank({{"x.txt", "1"}});
        {  // a second file of the same name, added under it by another program
            // The block ends the raw Opened object's lifetime before the program itself opens the
            // bank.
            Opened raw(bank);
            const QString other = Source("other.txt", "2");
            // Index 2 shows the second file went in as its own entry under the existing name x.txt
            // in the root "\\".
            QCOMPARE(raw.engine.AddFileAs(raw.bank, other.toStdString(), "x.txt", "\\").index,
                     std::size_t{2});
        }
        QVERIFY(Open(bank));
        m_ask.folders.push_back(Path("out"));
        QDir().mkpath(Path("out"));
        QVERIFY(PressKey(Qt::Key_A, Qt::ControlModifier));
        QVERIFY(PressKey(Qt::Key_D, Qt::ControlModifier));
        QCOMPARE(ReadFile(Path("out/x.txt")), QByteArray("1"));
        QCOMPARE(ReadFile(Path("out/x (2).txt")), QByteArray("2"));
        QCOMPARE(m_ask.Texts("collision").size(), 0);
    }

    void cancellingTheFolderQuestionWritesNothing() {
        const QString bank = MakeBank({{"a.txt", "A"}, {"b.txt", "B"}});
        QVERIFY(Open(bank));
        // An empty folder answer stands for a cancelled question, and the status line then reports
        // "Cancelled".
        m_ask.folders.push_back(QString());
        QVERIFY(PressKey(Qt::Key_A, Qt::ControlModifier));
        QVERIFY(PressKey(Qt::Key_D, Qt::ControlModifier));
        QCOMPARE(m_ask.Texts("choosefolder").size(), 1);
        QVERIFY(StatusText().contains("Cancelled"));
    }

    // The columns hold the answer given to every question, whether it applies to all, the bank's
    // files afterwards, and how many questions are expected.
    void addingANameAlreadyThereAsks_data() {
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<bool>("applyToAll");
        QTest::addColumn<QStringList>("expected");  // name=content in the folder afterwards
        QTest::addColumn<int>("questions");
        QTest::newRow("replace all")
            << Choice::Replace << true << QStringList{"a.txt=new a", "b.txt=new b", "c.txt=c"} << 1;
        QTest::newRow("keep both all")
            << Choice::KeepBoth << true
            << QStringList{"a.txt=a", "b.txt=b", "a (2).txt=new a", "b (2).txt=new b", "c.txt=c"}
            << 1;
        // Skip without Apply to all is asked once per clashing name, and the two old files keep
        // their contents.
        QTest::newRow("skip each")
            << Choice::Skip << false << QStringList{"a.txt=a", "b.txt=b", "c.txt=c"} << 2;
    }
    void addingANameAlreadyThereAsks() {
        QFETCH(Choice, choice);
        QFETCH(bool, applyToAll);
        QFETCH(QStringList, expected);
        QFETCH(int, questions);
        const QString bank = MakeBank({{"a.txt", "a"}, {"b.txt", "b"}});
        {  // a comment that a replacement must keep
            Opened raw(bank);
            QCOMPARE(raw.engine.SetFileComment(raw.bank, raw.files[0].ref, "keep me"),
                     ChangeResult::Done);
        }
        QVERIFY(Open(bank));
        QDir().mkpath(Path("new"));
        QStringList chosen;
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
            const QString p = Path(QString("new/") + n);
            // QByteArray(n, 1) takes the first letter of the name, so a.txt gets "new a" and b.txt
            // gets "new b", while c.txt gets plain "c".
            WriteFile(p, n == QLatin1String("c.txt") ? QByteArray("c") : "new " + QByteArray(n, 1));
            chosen << p;
        }
        m_ask.openFiles.push_back(chosen);
        // One answer is queued per expected question. An apply-to-all row queues exactly one.
        for (int i = 0; i < questions; ++i) m_ask.collisions.push_back({choice, applyToAll});
        // The openFiles answer supplies the three chosen paths to the add command started by
        // Ctrl+S.
        QVERIFY(PressKey(Qt::Key_S, Qt::ControlModifier));
        QCOMPARE(m_ask.Texts("collision"), (QStringList{"a.txt", "b.txt"}.mid(0, questions)));
        Opened check(bank);
        QVERIFY(check.Ok());
        QStringList got;
        for (std::size_t i = 0; i < check.files.size(); ++i)
            got << check.Names()[static_cast<int>(i)] + "=" + check.Data(check.files[i].bankIndex);
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        // Replaced or not, the first file keeps its comment and its bank index.
        QCOMPARE(check.files[0].record.Comment, std::string("keep me"));
        // Bank index 1 shows the replaced a.txt is still the same entry, not a new one appended
        // after the others.
        QCOMPARE(check.files[0].bankIndex, std::uint16_t{1});
        // The bank has no folder, so the list shows exactly one row per expected file.
        QCOMPARE(Form().ListView()->Count(), expected.size());
    }

    void confirmationsNameWhatTheyActOn_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("text");
        // Two files are quoted by name, separated by commas.
        QTest::newRow("two") << 2
                             << "Delete \"f1.txt\", \"f2.txt\" from the bank? This cannot be "
                                "undone.";
        // Seven files are only counted, not named.
        QTest::newRow("seven") << 7 << "Delete these 7 files from the bank? This cannot be undone.";
    }
    void confirmationsNameWhatTheyActOn() {
        QFETCH(int, files);
        QFETCH(QString, text);
        std::map<QString, QByteArray> contents;
        for (int i = 1; i <= files; ++i) contents[QString("f%1.txt").arg(i)] = "x";
        const QString bank = MakeBank(contents);
        QVERIFY(Open(bank));
        // No is answered, so the file count read back from the bank must be unchanged.
        m_ask.yesNo.push_back(false);
        QVERIFY(PressKey(Qt::Key_A, Qt::ControlModifier));
        QVERIFY(PressKey(Qt::Key_Delete));
        QCOMPARE(m_ask.Texts("confirm"), QStringList{text});
        QCOMPARE(Opened(bank).files.size(), static_cast<std::size_t>(files));
    }

    // Ctrl+W closes the bank without a question. The only password asked in the whole test is the
    // one from the open, and Ctrl+Q then hides the window.
    void closeBankAsksNoPasswordAndCtrlQQuits() {
        const QString bank = MakeBank({{"a.txt", "a"}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        QVERIFY(PressKey(Qt::Key_W, Qt::ControlModifier));
        QVERIFY(!form.Controller().IsOpen());
        QCOMPARE(form.Window().ListView()->Count(), 0);
        QCOMPARE(m_ask.Texts("password").size(), 1);  // the open's only
        QCOMPARE(StatusText(), QString("Bank closed"));
        QVERIFY(form.Window().isVisible());
        QVERIFY(PressKey(Qt::Key_Q, Qt::ControlModifier));
        QTRY_VERIFY(!form.Window().isVisible());
    }

    // Each row: the keys pressed in the list (one string per key) and the folder shown after.
    void keysGoInAndOut_data() {
        // "s" stands for the two keys S then U, other single letters are typed as keys, and an
        // empty "selected" means the selection is not checked.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("selected");
        // Enter on the selected folder goes into it.
        QTest::newRow("enter on a folder") << QStringList{"s", "Enter"} << "Sub"
                                           << "";
        QTest::newRow("backspace") << QStringList{"s", "Enter", "Backspace"} << "\\"
                                   << "";
        QTest::newRow("alt+up") << QStringList{"s", "Enter", "Alt+Up"} << "\\"
                                << "";
        // Backspace at the root stays at "\\".
        QTest::newRow("backspace at the root") << QStringList{"Backspace"} << "\\"
                                               << "";
        // Type-ahead ignores case. "b" first lands on banana.txt, "bL" continues to "bl" and moves
        // to Blue.txt, and "bx" matches nothing, so the earlier match is kept.
        QTest::newRow("type-ahead, first match") << QStringList{"b"} << "\\"
                                                 << "banana.txt";
        QTest::newRow("type-ahead, typed on") << QStringList{"b", "L"} << "\\"
                                              << "Blue.txt";
        QTest::newRow("type-ahead, no match keeps") << QStringList{"b", "x"} << "\\"
                                                    << "banana.txt";
    }
    void keysGoInAndOut() {
        QFETCH(QStringList, keys);
        QFETCH(QString, folder);
        QFETCH(QString, selected);
        const QString bank = MakeBank(
            {{"apple.txt", "a"}, {"banana.txt", "b"}, {"Blue.txt", "c"}, {"sauce.txt", "d"}},
            {"Sub"});
        {
            // "Sub" gets a file of its own before the program opens the bank.
            Opened raw(bank);
            QVERIFY(raw.engine.AddFile(raw.bank, Source("in.txt", "i").toStdString(), "Sub"));
        }
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        // The alphabetical arrangement mixes folders in with the files, so "s" alone would stop at
        // sauce.txt and "su" is needed to reach Sub.
        form.Browse().SetArranged(true);  // "sauce.txt" before "Sub"
        for (const QString& k : keys) {
            if (k == "Enter")
                QVERIFY(PressKey(Qt::Key_Return));
            else if (k == "Backspace")
                QVERIFY(PressKey(Qt::Key_Backspace));
            else if (k == "Alt+Up")
                QVERIFY(PressKey(Qt::Key_Up, Qt::AltModifier));
            else if (k == "s")  // the folder, by type-ahead: "su" passes "sauce.txt"
                QVERIFY(PressKey(Qt::Key_S) && PressKey(Qt::Key_U));
            else
                QVERIFY(PressKey(static_cast<Qt::Key>(Qt::Key_A + (k.toUpper()[0].unicode() - 'A')),
                                 k[0].isUpper() ? Qt::ShiftModifier : Qt::NoModifier));
        }
        QCOMPARE(form.Browse().CurrentFolder(), folder);
        if (!selected.isEmpty()) {
            QCOMPARE(form.Window().ListView()->SelectedRows().size(), 1);
            QCOMPARE(form.Window().ListView()->Caption(form.Window().ListView()->FirstSelected()),
                     selected);
        }
    }

    void enterOnAFileOpensItAndF5ReadsTheBankAgain() {
        const QString bank = MakeBank({{"a.txt", "a"}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        // Selecting row 0 makes Enter act on a.txt.
        form.Window().ListView()->Select(0);
        // Opening runs the desktop's program; only the request is checked here.
        QObject::disconnect(&form.Browse(), &BankBrowser::fileActivated, nullptr, nullptr);
        QSignalSpy activated(&form.Browse(), &BankBrowser::fileActivated);
        QVERIFY(PressKey(Qt::Key_Return));
        QCOMPARE(activated.size(), 1);
        {
            Opened raw(bank);
            // The file is added behind the program's back, so the list keeps showing one row until
            // F5 reads the bank again.
            QVERIFY(raw.engine.AddFile(raw.bank, Source("b.txt", "b").toStdString(), "\\"));
        }
        QCOMPARE(form.Window().ListView()->Count(), 1);
        QVERIFY(PressKey(Qt::Key_F5));
        QCOMPARE(form.Window().ListView()->Count(), 2);
    }

    // Ctrl+F, typing, then the list: only what is shown is selected and extracted.
    void filterNarrowsTheListAndCtrlAOnlyTakesWhatIsShown_data() {
        // "AN" matches banana.txt and Orange.txt regardless of case, "ana" leaves only banana.txt,
        // and "zz" leaves nothing.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("case-insensitive") << "AN" << QStringList{"banana.txt", "Orange.txt"};
        QTest::newRow("narrowed on") << "ana" << QStringList{"banana.txt"};
        QTest::newRow("nothing") << "zz" << QStringList{};
    }
    void filterNarrowsTheListAndCtrlAOnlyTakesWhatIsShown() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        const QString bank =
            MakeBank({{"apple.txt", "a"}, {"banana.txt", "b"}, {"Orange.txt", "o"}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        QVERIFY(PressKey(Qt::Key_F, Qt::ControlModifier));
        QLineEdit* box = form.Browse().FilterBox();
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClicks(box, typed);
        QStringList got;
        for (int i = 0; i < form.Window().ListView()->Count(); ++i)
            got << form.Window().ListView()->Caption(i);
        got.sort();
        shown.sort();
        QCOMPARE(got, shown);
        if (shown.isEmpty()) {
            // With nothing shown, the first status panel counts what is hidden. Escape then clears
            // the filter, brings back all three rows and returns focus to the list.
            QCOMPARE(form.Window().StatusLine()->Panel0(), QString("0 of 3 items shown"));
            QTest::keyClick(box, Qt::Key_Escape);
            QVERIFY(box->text().isEmpty());
            QCOMPARE(form.Window().ListView()->Count(), 3);
            QVERIFY(form.Window().ListView()->ActiveView()->hasFocus());
            return;
        }
        // Return in the filter box moves focus to the list, where Ctrl+A selects only the rows
        // still shown.
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(form.Window().ListView()->ActiveView()->hasFocus());
        QTest::keyClick(form.Window().ListView()->ActiveView(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(form.Window().ListView()->SelectedRows().size(), shown.size());
        // Comparing only the first two characters works because the count here is a single digit
        // followed by a space.
        QCOMPARE(form.Window().StatusLine()->Panel0().left(2), QString::number(shown.size()) + " ");
        QDir().mkpath(Path("out"));
        // Several files get the folder question and a single file gets the save question, so the
        // matching answer is queued for each case.
        if (shown.size() > 1)
            m_ask.folders.push_back(Path("out"));
        else
            m_ask.saveFiles.push_back(Path("out/") + shown[0]);
        QTest::keyClick(form.Window().ListView()->ActiveView(), Qt::Key_D, Qt::ControlModifier);
        // Settle is checked before the folder is read, so the extraction job has finished when the
        // written files are listed.
        QVERIFY(Settle(form));
        QStringList written = QDir(Path("out")).entryList(QDir::Files);
        written.sort();
        QCOMPARE(written, shown);
    }

    // Sizes as stored (whole cipher blocks): a 16, b 32, c 16, d 8. Comments: a "zeta",
    // b none, c "Alpha", d "alpha". Bank indexes follow the names; the folder has none of these.
    QString SortingBank() {
        // An empty result tells the caller that a comment could not be set. Both callers check for
        // it before going on.
        const QString bank = MakeBank({{"a.txt", QByteArray(10, 'a')},
                                       {"b.txt", QByteArray(30, 'b')},
                                       {"c.txt", QByteArray(12, 'c')},
                                       {"d.txt", QByteArray(3, 'd')}},
                                      {"Sub"});
        Opened raw(bank);
        // Positions 0, 2 and 3 of raw.files are a.txt, c.txt and d.txt, matching the comments
        // described above.
        for (const auto& [index, comment] : {std::pair{0, "zeta"}, {2, "Alpha"}, {3, "alpha"}})
            if (raw.engine.SetFileComment(raw.bank, raw.files[static_cast<std::size_t>(index)].ref,
                                          comment) != ChangeResult::Done)
                return {};
        return bank;
    }

    // Steps: "h<column>" clicks a header of the details view, "m<action>" chooses an Arrange
    // Icons item in the large-icon view, "a" toggles Arrange Icons Alphabetically.
    void headerClicksAndArrangeIconsSort_data() {
        // A column of -1 means the alphabetical arrangement, with no column sorted.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        // Ascending by stored size gives d 8, then a and c both 16 in name order, then b 32. Sub,
        // as a folder, stays first.
        QTest::newRow("size, ties by name")
            << QStringList{"h1"} << QStringList{"Sub", "d.txt", "a.txt", "c.txt", "b.txt"} << 1
            << false;
        // Descending reverses the sizes, but the tie between a and c is still broken by name
        // ascending.
        QTest::newRow("size again reverses, ties still by name")
            << QStringList{"h1", "h1"} << QStringList{"Sub", "b.txt", "a.txt", "c.txt", "d.txt"}
            << 1 << true;
        QTest::newRow("another header starts ascending")
            << QStringList{"h1", "h1", "h0"}
            << QStringList{"Sub", "a.txt", "b.txt", "c.txt", "d.txt"} << 0 << false;
        QTest::newRow("name reversed")
            << QStringList{"h0", "h0"} << QStringList{"Sub", "d.txt", "c.txt", "b.txt", "a.txt"}
            << 0 << true;
        QTest::newRow("menu by size in icons")
            << QStringList{"mArrangeBySize"}
            << QStringList{"Sub", "d.txt", "a.txt", "c.txt", "b.txt"} << 1 << false;
        // Bank indexes follow the names, so a second choice of the same item reverses them to d,
        // c, b, a.
        QTest::newRow("menu by bank index twice")
            << QStringList{"mArrangeByBankIndex", "mArrangeByBankIndex"}
            << QStringList{"Sub", "d.txt", "c.txt", "b.txt", "a.txt"} << 2 << true;
        // b has no comment, so it comes first. "Alpha" on c and "alpha" on d compare equal
        // ignoring case and fall back to name order, and "zeta" on a comes last.
        QTest::newRow("menu by comment: none first, letter case ignored, ties by name")
            << QStringList{"mArrangeByComment"}
            << QStringList{"Sub", "b.txt", "c.txt", "d.txt", "a.txt"} << 3 << false;
        // Reversed, "zeta" comes first. The c/d tie still follows the names and b, without a
        // comment, ends the list.
        QTest::newRow("comment header reversed")
            << QStringList{"h3", "h3"} << QStringList{"Sub", "a.txt", "c.txt", "d.txt", "b.txt"}
            << 3 << true;
        QTest::newRow("alphabetical after a column: folders mixed in")
            << QStringList{"h1", "a"} << QStringList{"a.txt", "b.txt", "c.txt", "d.txt", "Sub"}
            << -1 << false;
        // Choosing a column after the alphabetical arrangement puts the folder first again.
        QTest::newRow("a column after alphabetical")
            << QStringList{"a", "mArrangeBySize"}
            << QStringList{"Sub", "d.txt", "a.txt", "c.txt", "b.txt"} << 1 << false;
    }
    void headerClicksAndArrangeIconsSort() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, column);
        QFETCH(bool, descending);
        const QString bank = SortingBank();
        QVERIFY(!bank.isEmpty());
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.Window()));
        for (const QString& step : steps) {
            // A header step switches to the details view first, because the headers belong to it.
            // A menu step switches to large icons and then triggers the named action.
            if (step.startsWith('h')) {
                QVERIFY(Trigger("DetailsIconsMenu"));
                ClickHeader(form, step.mid(1).toInt());
            } else if (step == "a") {
                QVERIFY(Trigger("ArrangeIcons1"));
            } else {
                QVERIFY(Trigger("LargeIconsMenu"));
                QVERIFY(Trigger(step.mid(1).toLatin1().constData()));
            }
        }
        QCOMPARE(Captions(*form.Window().ListView()), expected);
        const char* const items[] = {"ArrangeByName", "ArrangeBySize", "ArrangeByBankIndex",
                                     "ArrangeByComment"};
        // Exactly the item for the sorted column is checked, and none of them is checked when the
        // arrangement is alphabetical.
        for (int c = 0; c < 4; ++c)
            QCOMPARE(form.Window().ActionNamed(items[c])->isChecked(), c == column);
        QCOMPARE(form.Window().ActionNamed("ArrangeIcons1")->isChecked(), column < 0);
        // A rebuild keeps the order, and the next start restores it.
        QVERIFY(Trigger("RefreshView"));
        QCOMPARE(Captions(*form.Window().ListView()), expected);
        form.Window().SaveSettingsToIni();
        const IniFile ini(Path("Cofferlane.ini"));
        // The default values -9 and !descending differ from every expected value, so a key that
        // was not written fails these comparisons.
        QCOMPARE(ini.ReadInteger("View", "Sort Column", -9), column);
        QCOMPARE(ini.ReadBool("View", "Sort Descending", !descending), descending);
        // The old program is destroyed and a new one is started on the same answers, which works
        // as a restart that must read the saved order back.
        m_program->SetQuestions(nullptr);
        m_program.reset();
        m_program = StartProgram(&m_ask);
        QVERIFY(Open(bank));
        QCOMPARE(Captions(*Form().ListView()), expected);
        QHeaderView* header = Form().ListView()->DetailsView()->header();
        QCOMPARE(header->isSortIndicatorShown(), column >= 0);
        if (column >= 0) {
            QCOMPARE(header->sortIndicatorSection(), column);
            QCOMPARE(header->sortIndicatorOrder(),
                     descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
    }

    // The order holds while the list is narrowed and in another folder, and the selected
    // items stay selected when the order changes under them.
    void theSortHoldsThroughFilterAndFolderAndKeepsTheSelection() {
        const QString bank = SortingBank();
        QVERIFY(!bank.isEmpty());
        {
            Opened raw(bank);
            // Sub gets files of 40, 1 and 20 bytes, which sort differently by size than by name.
            for (const auto& [name, size] : {std::pair{"p.txt", 40}, {"q.txt", 1}, {"r.txt", 20}})
                QVERIFY(raw.engine.AddFile(
                    raw.bank, Source(name, QByteArray(size, 'x')).toStdString(), "Sub"));
        }
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.Window()));
        // b.txt and c.txt are selected before the order changes, so the test can check that the
        // selection follows the items.
        SelectCaptions({"b.txt", "c.txt"});
        ClickHeader(form, 1);
        // The second click on the same header sorts descending: b, then a and c in name order,
        // then d.
        ClickHeader(form, 1);  // by size, largest first
        QCOMPARE(Captions(*form.Window().ListView()),
                 (QStringList{"Sub", "b.txt", "a.txt", "c.txt", "d.txt"}));
        QStringList selected;
        for (int row : form.Window().ListView()->SelectedRows())
            selected << form.Window().ListView()->Caption(row);
        QCOMPARE(selected, (QStringList{"b.txt", "c.txt"}));

        QVERIFY(PressKey(Qt::Key_F, Qt::ControlModifier));
        QLineEdit* box = form.Browse().FilterBox();
        QTRY_VERIFY(box->hasFocus());
        // The filter "txt" hides only the folder, and the shown files keep their size order.
        QTest::keyClicks(box, "txt");
        QCOMPARE(Captions(*form.Window().ListView()),
                 (QStringList{"b.txt", "a.txt", "c.txt", "d.txt"}));
        QTest::keyClick(box, Qt::Key_Escape);

        form.Window().ListView()->ClearSelection();
        // No file here starts with "s", so S alone reaches Sub.
        QVERIFY(PressKey(Qt::Key_S));  // the folder, by type-ahead
        QVERIFY(PressKey(Qt::Key_Return));
        QCOMPARE(form.Browse().CurrentFolder(), QString("Sub"));
        // Sub's own files come out largest first, p 40, r 20, q 1, so the order holds in another
        // folder.
        QCOMPARE(Captions(*form.Window().ListView()), (QStringList{"p.txt", "r.txt", "q.txt"}));
        QVERIFY(PressKey(Qt::Key_Backspace));
        QCOMPARE(Captions(*form.Window().ListView()),
                 (QStringList{"Sub", "b.txt", "a.txt", "c.txt", "d.txt"}));
    }

    // View > Arrange Icons: the first submenu of View, beside the alphabetical arrangement.
    void arrangeIconsIsTheFirstSubmenuOfView() {
        QMenu* view = Form().findChild<QMenu*>("ViewMenu");
        QVERIFY(view != nullptr);
        QMenu* first = nullptr;
        QAction* after = nullptr;
        const QList<QAction*> items = view->actions();
        // The loop stops at the first action that carries a submenu, and it remembers the action
        // right after it.
        for (int i = 0; i < items.size() && first == nullptr; ++i) {
            first = items[i]->menu();
            if (first != nullptr && i + 1 < items.size()) after = items[i + 1];
        }
        QVERIFY(first != nullptr);
        QCOMPARE(first->objectName(), QString("ArrangeIconsMenu"));
        QCOMPARE(first->title(), QString("Arrange &Icons"));
        QStringList texts;
        for (QAction* a : first->actions()) texts << a->text();
        QCOMPARE(texts, (QStringList{"By &Name", "By &Size", "By &Bank Index", "By &Comment"}));
        QVERIFY(after != nullptr);
        // The action right after the submenu is the alphabetical toggle that the "a" steps above
        // trigger.
        QCOMPARE(after->objectName(), QString("ArrangeIcons1"));
    }

    // A bank of its own at `name`, a copy of the fixture's.
    QString BankAt(const QString& name) {
        // Each call copies a freshly made bank to its own name. An empty string is returned on
        // failure, which callers test with isEmpty or contains(QString()).
        const QString made = MakeBank({{"a.txt", "a"}});
        const QString path = Path(name);
        if (made.isEmpty() || !QFile::copy(made, path)) return {};
        return path;
    }

    // File > Recent Banks by keys: Alt+F, R, then Down to the item and Enter. The items'
    // texts come back, as the open submenu shows them.
    QStringList ChooseRecent(int item) {
        ProgramParts& form = Parts();
        form.Window().activateWindow();
        // Failures come back as a text in parentheses, so the caller's QCOMPARE prints what went
        // wrong instead of a list.
        if (!QTest::qWaitForWindowActive(&form.Window())) return {"(window not active)"};
        form.Window().ListView()->ActiveView()->setFocus();
        auto* file = form.Window().findChild<QMenu*>("FileMenu");
        // Right after a menu closed, the menu bar of the offscreen platform sometimes lets a
        // synthesized Alt+F pass without taking it as its shortcut; a second press is taken.
        for (int press = 0; press < 2 && QApplication::activePopupWidget() != file; ++press) {
            QTest::keyClick(&form.Window(), Qt::Key_F, Qt::AltModifier);
            (void)QTest::qWaitFor([&] { return QApplication::activePopupWidget() == file; }, 500);
        }
        if (QApplication::activePopupWidget() != file) return {"(no File menu)"};
        QTest::keyClick(file, Qt::Key_R);
        auto* recent = form.Window().findChild<QMenu*>("RecentBanksMenu");
        if (!QTest::qWaitFor([&] { return QApplication::activePopupWidget() == recent; }))
            return {"(no Recent Banks menu)"};
        QStringList texts;
        // Disabled items are marked " (off)" so a comparison also checks whether each item can be
        // chosen.
        for (QAction* a : recent->actions()) texts << a->text() + (a->isEnabled() ? "" : " (off)");
        // A negative item only reads the list, then closes both menus and releases the menu bar
        // with Escape.
        if (item < 0) {
            QTest::keyClick(recent, Qt::Key_Escape);
            QTest::keyClick(file, Qt::Key_Escape);
            QTest::keyClick(form.Window().menuBar(),
                            Qt::Key_Escape);  // the menu bar lets go of the keys
        } else {
            // Down is pressed item times from the first entry before Return, so 0 chooses the
            // newest bank.
            for (int i = 0; i < item; ++i) QTest::keyClick(recent, Qt::Key_Down);
            QTest::keyClick(recent, Qt::Key_Return);
        }
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }))
            return {"(a menu stayed open)"};
        // The texts returned are the ones read before choosing, but only once the program is no
        // longer busy.
        return Settle(form) ? texts : QStringList{"(still busy)"};
    }

    // Nine banks opened: the last eight, newest first, in the menu and the INI file, and
    // again at the next start; choosing one asks its password and opens it.
    void recentBanksKeepTheLastEightNewestFirst() {
        QStringList banks;
        // The banks are named bank0 to bank8.
        for (int i = 0; i < 9; ++i) banks << BankAt(QString("bank%1.bnk").arg(i));
        QVERIFY(!banks.contains(QString()));
        // Before anything is opened, the submenu holds one disabled placeholder.
        QCOMPARE(ChooseRecent(-1), QStringList{"No banks opened yet (off)"});
        for (const QString& b : banks) QVERIFY(Open(b));
        // Opening banks[2] again moves it to the front without a duplicate entry. With eight kept,
        // bank0, the oldest, falls off.
        QVERIFY(Open(banks[2]));  // again: to the front, once
        QStringList expected{banks[2], banks[8], banks[7], banks[6],
                             banks[5], banks[4], banks[3], banks[1]};
        QCOMPARE(ChooseRecent(-1), expected);
        Form().SaveSettingsToIni();
        const IniFile ini(Path("Cofferlane.ini"));
        // The INI keys run from "Bank 1" to "Bank 8" in newest-first order.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(ini.ReadString("Recent Banks", QString("Bank %1").arg(i + 1), {}),
                     expected[i]);

        m_program->SetQuestions(nullptr);
        m_program.reset();
        m_program = StartProgram(&m_ask);
        QCOMPARE(ChooseRecent(-1), expected);
        // A wrong password is asked again, as at File > Open.
        m_ask.passwords.push_back("not the password");
        m_ask.passwords.push_back(kPassword);
        m_ask.yesNo.push_back(false);  // the wrong attempt recorded: not shown now
        const auto asked = m_ask.Texts("password").size();
        QCOMPARE(ChooseRecent(3), expected);
        // Both password questions name banks[6], which is item 3 of the list.
        QTRY_COMPARE(m_ask.Texts("password").mid(asked), (QStringList{banks[6], banks[6]}));
        QVERIFY(Settle(Parts()));
        QVERIFY(Parts().Controller().IsOpen());
        QCOMPARE(Parts().Controller().Path(), banks[6]);
        QCOMPARE(Form().ListView()->Count(), 1);
        // The bank chosen from the menu moves from position 3 to the front.
        expected.move(3, 0);
        QCOMPARE(ChooseRecent(-1), expected);

        // A cancelled password leaves the list as it was.
        m_ask.passwords.push_back(QString());
        // Item 1 is chosen and its password question is cancelled, so the list reads the same
        // before and after.
        QCOMPARE(ChooseRecent(1), expected);
        QCOMPARE(ChooseRecent(-1), expected);
    }

    // One that is gone is said (its path shown safely) and taken off; the INI form of a path
    // cannot add lines to the file.
    void aMissingRecentBankIsSaidAndRemoved_data() {
        QTest::addColumn<QString>("name");
        // The message shows the escaped form as it is, while the menu doubles each '&' so it is
        // not taken as an access key.
        QTest::addColumn<QString>("shown");  // in the message; the menu doubles '&'
        QTest::newRow("plain") << "gone.bnk"
                               << "gone.bnk";
        // The line breaks are shown escaped as \n and \r. The test also checks that the injected
        // line is not found in the INI file and that the setting it names stays off after the
        // restart.
        QTest::newRow("line breaks and INI text")
            << "x\n[Internal]\nRun Associated Program=1\r.bnk"
            << "x\\n[Internal]\\nRun Associated Program=1\\r.bnk";
        // "\n" in "back\new" is doubled to "\\n", because n is an escape letter, while the
        // backslash before "old" is left as it is.
        QTest::newRow("backslashes: doubled only before an escape's letter")
            << "back\\new\\old.bnk"
            << "back\\\\new\\old.bnk";
        // Tab, escape and U+202E appear as escape sequences, "&" and "%" are unchanged in the
        // message, and the trailing space is kept.
        QTest::newRow("tab, escape, ampersand, percent, direction override")
            << QString("a\tb\x1b[31m & 100%%\u202Egnp.bnk ")
            << QString("a\\tb\\x1b[31m & 100%%\\u202egnp.bnk ");
    }
    void aMissingRecentBankIsSaidAndRemoved() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const QString kept = BankAt("kept.bnk");
        // The bank is opened after kept.bnk, so it is the newest entry, item 0.
        const QString gone = BankAt(name);
        QVERIFY(!gone.isEmpty());
        QVERIFY(Open(kept));
        QVERIFY(Open(gone));
        Form().SaveSettingsToIni();
        QVERIFY(!IniFile(Path("Cofferlane.ini")).Lines().contains("Run Associated Program=1"));
        m_program->SetQuestions(nullptr);
        m_program.reset();
        m_program = StartProgram(&m_ask);
        QVERIFY(!Parts().Preferences().SettingsValues().runAssociatedProgram);
        // The expected entries start with the test directory's display form and a slash.
        const QString dir = DisplayPath(m_dir->path()) + '/';
        QCOMPARE(ChooseRecent(-1),
                 (QStringList{dir + QString(shown).replace("&", "&&"), dir + "kept.bnk"}));
        // The file is removed only after the restart. Choosing it then asks no password, says once
        // that it is gone, and leaves only kept.bnk.
        QVERIFY(QFile::remove(gone));
        const auto passwords = m_ask.Texts("password").size();
        // The list of two is what the submenu showed before the choice.
        QCOMPARE(ChooseRecent(0).size(), 2);
        QCOMPARE(m_ask.Texts("password").size(), passwords);
        QCOMPARE(m_ask.Texts("tell"),
                 QStringList{dir + shown + "\nis no longer there; it was taken off the list."});
        QCOMPARE(ChooseRecent(-1), QStringList{dir + "kept.bnk"});
    }

    // F2 on "a.txt", a new name typed and Enter, in a folder that holds "b.txt" and
    // "b (2).txt". "changed" touches the other "b.txt" from outside after the list was read,
    // so that its deletion is refused: the rename must then stand beside it, nothing lost.
    void renamingOntoANameAlreadyThereAsks_data() {
        // The columns hold the typed name, the answer to the question, whether the other b.txt is
        // touched, the bank's files afterwards, and how many messages are expected.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QStringList>("expected");  // name=content afterwards
        QTest::addColumn<int>("tells");
        QTest::newRow("replace") << "b.txt" << Choice::Replace << false
                                 << QStringList{"b (2).txt=B2", "b.txt=A", "c.txt=C"} << 0;
        // "b (2)" is taken, so keep both goes on to "b (3)".
        QTest::newRow("keep both: the next free number")
            << "b.txt" << Choice::KeepBoth << false
            << QStringList{"b (2).txt=B2", "b (3).txt=A", "b.txt=B", "c.txt=C"} << 0;
        QTest::newRow("skip") << "b.txt" << Choice::Skip << false
                              << QStringList{"a.txt=A", "b (2).txt=B2", "b.txt=B", "c.txt=C"} << 0;
        // The expected list holds b.txt twice: the renamed file and the touched original stand
        // side by side, and one message explains it.
        QTest::newRow("replace, the other changed meanwhile: both kept")
            << "b.txt" << Choice::Replace << true
            << QStringList{"b (2).txt=B2", "b.txt=A", "b.txt=B", "c.txt=C"} << 1;
        QTest::newRow("a free name is not asked about")
            << "d.txt" << Choice::Replace << false
            << QStringList{"b (2).txt=B2", "b.txt=B", "c.txt=C", "d.txt=A"} << 0;
    }
    void renamingOntoANameAlreadyThereAsks() {
        QFETCH(QString, typed);
        QFETCH(Choice, choice);
        QFETCH(bool, changed);
        QFETCH(QStringList, expected);
        QFETCH(int, tells);
        const QString bank =
            MakeBank({{"a.txt", "A"}, {"b (2).txt", "B2"}, {"b.txt", "B"}, {"c.txt", "C"}});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        if (changed) {
            // The touch happens after the program read the list, through a separate Opened object.
            Opened raw(bank);
            QCOMPARE(raw.engine.SetFileComment(raw.bank, raw.files[2].ref, "touched"),
                     ChangeResult::Done);
        }
        const bool asked = typed == "b.txt";
        // Only a typed name that is already taken is asked about, so one answer is queued just for
        // that case.
        if (asked) m_ask.collisions.push_back({choice, false});
        form.Window().ListView()->Select(Row("a.txt"));
        QVERIFY(PressKey(Qt::Key_F2));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->text(), QString("a.txt"));
        // Ctrl+A selects the editor's text, so the typing below replaces "a.txt" instead of adding
        // to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, typed);
        // A QPointer notices if the editor is deleted once the edit is committed.
        const QPointer<QLineEdit> open(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(open.isNull() || !open->isVisible());  // the edit is committed from the loop
        QVERIFY(Settle(form));
        QCOMPARE(m_ask.Texts("collision"), asked ? QStringList{"b.txt"} : QStringList{});
        QCOMPARE(m_ask.Texts("tell").size(), tells);
        Opened check(bank);
        QVERIFY(check.Ok());
        QStringList got;
        for (std::size_t i = 0; i < check.files.size(); ++i)
            got << check.Names()[static_cast<int>(i)] + "=" + check.Data(check.files[i].bankIndex);
        got.sort();
        QCOMPARE(got, expected);
        QStringList listed = Captions(*form.Window().ListView());
        listed.sort();
        QStringList names;
        // The list must show exactly the names the bank holds, with the contents stripped off the
        // expected entries.
        for (const QString& e : expected) names << e.section('=', 0, 0);
        QCOMPARE(listed, names);
        QCOMPARE(m_ask.Texts("yesno").size(), 0);  // Enter in the editor opens nothing
    }

    // The window closed (as at a signal) with a name still being typed: nothing is renamed,
    // and nothing reaches a bank that is already gone.
    void aNameStillBeingEditedWhenTheWindowGoes() {
        const QString bank = MakeBank({{"a.txt", "A"}});
        QVERIFY(Open(bank));
        Form().ListView()->Select(Row("a.txt"));
        QVERIFY(PressKey(Qt::Key_F2));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        QTest::keyClicks(editor, "typed");
        // The program is destroyed while the editor is still open, as a closing window would do.
        m_program->SetQuestions(nullptr);
        m_program.reset();
        Opened check(bank);
        QVERIFY(check.Ok());
        // The bank read back still has only the unrenamed a.txt.
        QCOMPARE(check.Names(), QStringList{"a.txt"});
    }

    // The real boxes: Enter on a confirmation answers No; the name question's keys.
    void theRealQuestionsDefaultToTheSafeAnswer_data() {
        // Each key is pressed with Alt. Enter follows only when the last key pressed was not A.
        QTest::addColumn<QList<int>>("keys");  // with Alt, then Enter unless a button was hit
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<bool>("applyToAll");
        QTest::newRow("enter") << QList<int>{} << Choice::Skip << false;
        QTest::newRow("alt+r") << QList<int>{Qt::Key_R} << Choice::Replace << false;
        QTest::newRow("alt+a alt+k")
            << QList<int>{Qt::Key_A, Qt::Key_K} << Choice::KeepBoth << true;
        QTest::newRow("alt+a alt+s") << QList<int>{Qt::Key_A, Qt::Key_S} << Choice::Skip << true;
    }
    void theRealQuestionsDefaultToTheSafeAnswer() {
        QFETCH(QList<int>, keys);
        QFETCH(Choice, choice);
        QFETCH(bool, applyToAll);
        // Real dialogs, parented to the main window, are used instead of the scripted answers.
        DialogQuestions real(Form());
        Form().show();
        {
            // The script's step returns false until the box it wants is shown and active, and true
            // once it has pressed its keys; Done checks that this happened.
            ModalScript script;
            script.Then([](QWidget* w) {
                // Offscreen, a window is made active a moment after it shows; its access keys
                // work only once it is.
                if (w == nullptr || w->objectName() != "ConfirmBox" || !w->isActiveWindow())
                    return false;
                QTest::keyClick(w, Qt::Key_Return);
                return true;
            });
            // Plain Enter on the confirmation must give No.
            QVERIFY(!real.Confirm("Delete", "Delete \"a.txt\"?", Questions::Icon::Question));
            QVERIFY(script.Done());
        }
        ModalScript script;
        script.Then([keys](QWidget* w) {
            if (w == nullptr || w->objectName() != "NameCollisionBox" || !w->isActiveWindow())
                return false;
            bool pressed = false;
            for (int k : keys) {
                QTest::keyClick(w, static_cast<Qt::Key>(k), Qt::AltModifier);
                // A toggles Apply to all and is not a button, so only a following K or S counts as
                // an answer. With no keys at all, Enter picks the default, Skip.
                pressed = k != Qt::Key_A;
            }
            if (!pressed) QTest::keyClick(w, Qt::Key_Return);
            return true;
        });
        // The answer comes back as a choice plus the Apply to all flag, and both are compared with
        // the row.
        const Questions::Collision got = real.NameCollision("a.txt", "/tmp/out");
        QVERIFY(script.Done());
        QCOMPARE(got.choice, choice);
        QCOMPARE(got.applyToAll, applyToAll);
    }
};

COFFERLANE_GUI_TEST_MAIN(TestListWork)
#include "TestListWork.moc"
