// The file and bank properties dialogs through their commands, on real banks: what each
// dialog shows (found by object name), that its changes reach the bank and nothing else does,
// the limits of the sealed texts, the attempt log, Show Attempts at opening and the bin's
// re-index. Each bank is read back through a fresh engine.

#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "CommandFixture.h"
#include "DialogQuestions.h"
#include "ModalScript.h"
#include "SizeText.h"
#include "dialogs/TBankProperties.h"
#include "dialogs/TErrorForm.h"
#include "dialogs/TFilePropertiesDlg.h"
#include "dialogs/TNewBankOptions.h"
#include "dialogs/Treindexstatus.h"

namespace {

// Every cipher code a bank is made with, spelled out here rather than taken from the program.
const std::uint16_t kEveryCipherCode[] = {85, 88, 96, 98, 101, 104, 112, 114};

// Each test makes a bank through CommandFixture, opens it in the program, and drives
// TFilePropertiesDlg or TBankProperties through ModalScript steps built with On, typing with Type
// so the edit boxes' limits apply. What reached the bank is read back through Opened, a separate
// engine, and often compared byte for byte with the file from before the dialog. WrongPasswords
// records failed opens as another program would, which feeds the attempt log and Show Attempts
// tests. A timer started in init closes any TErrorForm that comes up and keeps its message, so
// cleanup fails the test instead of the run hanging. Password changes and the bin's re-index run
// on the worker, so their steps keep polling until it is idle and the dialog is enabled again.
bool IsBlowfish(std::uint16_t code) {
    return code < 100;
}

// Finds a child by object name and type; as with findChild, the result is null when none matches.
template <class T>
T* Child(QWidget* w, const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
}

// Types `text` key by key, as a user would ("\n" as Return), so the edits' limits apply.
void Type(QWidget* w, const QString& text) {
    // Return is sent as a key click so the widget handles Enter itself; every other character goes
    // as its own text event with Key_unknown, so the widget's length and line limits apply to each
    // one as typed.
    for (const QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(w, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// A step that deals with the dialog of type D once it is up.
template <class D>
ModalScript::Step On(std::function<void(D*)> act) {
    // The step returns false while the modal widget is not a D, so the script waits; once the
    // dialog is up, act runs and the step is done.
    return [act](QWidget* w) {
        auto* d = qobject_cast<D*>(w);
        if (d == nullptr) return false;
        act(d);
        return true;
    };
}

void Press(QWidget* dialog, const char* button) {
    Child<QPushButton>(dialog, button)->click();
}

// Converted to ARGB32 so it compares equal to the dialog's pixmap after the same conversion.
QImage Picture(const QString& resource) {
    return QImage(resource).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// CommandFixture supplies the bank helpers, the program parts and the m_ask and m_dir members used
// below.
class TestProperties : public QObject, protected CommandFixture {
    Q_OBJECT

    // No error report is expected here: one that comes up is closed and kept, so that the test
    // fails on it instead of waiting on the window.
    QTimer m_errorGuard;
    // Messages of the error windows m_errorGuard closed; cleanup requires the list to be empty.
    QStringList m_errors;

    // Records wrong passwords of the given lengths on the bank, as failed opens do.
    void WrongPasswords(const QString& bank, std::initializer_list<int> lengths) {
        // Each open uses its own Bank and a password of n 'w' characters, so the attempts differ
        // by length; every open must end in WrongPassword.
        NullBankEvents quiet;
        BankEngine engine(quiet);
        for (int n : lengths) {
            Bank b;
            QCOMPARE(
                engine
                    .OpenBank(b, bank.toStdString(), std::string(static_cast<std::size_t>(n), 'w'))
                    .status,
                OpenStatus::WrongPassword);
        }
    }

    // Writes all five lines in one ChangeHeader call on a separate engine; comment slots are
    // numbered from 1.
    void SetBankComment(const QString& bank, const std::array<QString, 5>& lines) {
        Opened o(bank);
        QVERIFY(o.Ok());
        o.engine.ChangeHeader(o.bank, [&](Bank& b) {
            for (std::size_t i = 0; i < lines.size(); ++i)
                o.engine.SetBankComment(b, i + 1, lines[i].toStdString());
        });
    }

    // Reads slots 1 to 5 into array indices 0 to 4.
    static std::array<QString, 5> StoredComment(Opened& o) {
        std::array<QString, 5> lines;
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i] = QString::fromStdString(o.engine.BankComment(o.bank, i + 1));
        return lines;
    }

    // A step that starts Change Password on the Security page and closes the dialog with OK
    // once the work is over; `whileBusy` runs at each poll while the worker is busy.
    ModalScript::Step ChangePasswordThenOk(std::function<void()> whileBusy = {}) {
        // The flag lives in a shared_ptr so every copy of the returned lambda shares the same
        // state between polls.
        auto clicked = std::make_shared<bool>(false);
        return [this, clicked, whileBusy](QWidget* w) {
            auto* d = qobject_cast<TBankProperties*>(w);
            if (d == nullptr) return false;
            // First poll: switch to page 1, press Change Password and return false so the step is
            // polled again.
            if (!*clicked) {
                Child<QTabWidget>(d, "PageControl1")->setCurrentIndex(1);
                Press(d, "ChangePasswordButton");
                *clicked = true;
                return false;
            }
            // While the controller is busy or the dialog is disabled, keep polling; OK (Button3)
            // is pressed only after the work has ended.
            if (Parts().Controller().Busy() || !d->isEnabled()) {
                if (whileBusy) whileBusy();
                return false;
            }
            Press(d, "Button3");
            return true;
        };
    }

    // Opens the bank properties and runs `script` on the dialog.
    bool ShowBankProperties(ModalScript& script) {
        // Both the trigger and the script must succeed.
        return Trigger("BankPropertiesMenu") && script.Done();
    }

  private slots:
    void init() {
        Begin();
        m_errors.clear();
        // The active modal widget is checked every 20 ms.
        m_errorGuard.setInterval(20);
        m_errorGuard.callOnTimeout(this, [this] {
            if (auto* error = qobject_cast<TErrorForm*>(QApplication::activeModalWidget())) {
                m_errors << error->Message();
                // Accepting closes the report, so the modal loop that showed it returns.
                error->accept();
            }
        });
        m_errorGuard.start();
    }
    void cleanup() {
        End();
        m_errorGuard.stop();
        // Drops the lambda connected in init, so the next init does not attach a second one to the
        // same timer.
        m_errorGuard.disconnect();
        QCOMPARE(m_errors, QStringList());
    }

    // Reads every label of the file dialog, types a comment and presses OK; the comment must reach
    // the bank's only record.
    void fileDialogShowsTheFileAndStoresItsComment() {
        const QString bank = MakeBank({{"a.txt", Pattern(1000, 1)}});
        QVERIFY(Open(bank));
        Form().ListView()->Select(Row("a.txt"));
        // The list's icon for the selected file, to compare with the 32x32 icon the dialog shows.
        const QImage listIcon =
            Parts().Browse().FileIcon(Parts().Browse().SelectedFiles().at(0)).toImage();
        std::map<QString, QString> shown;
        QPixmap icon;
        bool applyEnabled = true, okDefault = false;
        QSize client;
        ModalScript script;
        script.Then(On<TFilePropertiesDlg>([&](TFilePropertiesDlg* d) {
            for (const char* name :
                 {"FileNameLabel", "TypeLabel", "LocationLabel", "SizeLabel", "OriginalPathLabel",
                  "Label1", "Label2", "Label3", "Label4", "commetlabel"})
                shown[name] = Child<QLabel>(d, name)->text();
            shown["caption"] = d->windowTitle();
            shown["page"] = Child<QTabWidget>(d, "PageControl1")->currentWidget()->objectName();
            icon = Child<QLabel>(d, "DisplayIcon")->pixmap();
            applyEnabled = Child<QPushButton>(d, "Button1")->isEnabled();
            okDefault = Child<QPushButton>(d, "Button3")->isDefault();
            client = d->size();
            auto* edit = Child<QLineEdit>(d, "CommentEdit");
            shown["comment"] = edit->text();
            Type(edit, "kept for later");
            Press(d, "Button3");
        }));
        QVERIFY(Trigger("PropertiesDropDown"));
        QVERIFY(script.Done());

        QCOMPARE(shown["caption"], QString("Properties"));
        QCOMPARE(shown["page"], QString("TabSheet1"));
        QCOMPARE(client, QSize(362, 422));
        QCOMPARE(shown["FileNameLabel"], QString("a.txt"));
        QCOMPARE(shown["TypeLabel"], QString("Scrambled"));
        QCOMPARE(shown["LocationLabel"], bank);
        // 1000 bytes are stored as 1008 (whole blocks with padding).
        QCOMPARE(shown["SizeLabel"], QString("1008 bytes (1,008 bytes)"));
        QCOMPARE(shown["OriginalPathLabel"], Path("src") + "/");
        // The five caption labels joined in order.
        QCOMPARE(shown["Label1"] + shown["Label2"] + shown["Label3"] + shown["Label4"] +
                     shown["commetlabel"],
                 QString("Type:Location:Size:Original Path:Comment:"));
        QCOMPARE(shown["comment"], QString());
        QCOMPARE(icon.size(), QSize(32, 32));
        QCOMPARE(icon.toImage(), listIcon);
        // Apply starts disabled and OK is the default button.
        QVERIFY(!applyEnabled);
        QVERIFY(okDefault);

        // Read through a fresh engine; files.at(0) is the only file.
        Opened check(bank);
        QCOMPARE(QString::fromStdString(check.files.at(0).record.Comment),
                 QString("kept for later"));
    }

    // OK untouched, OK with the same text typed again, and Cancel after typing must all leave the
    // bank file byte for byte as it was.
    void fileDialogWritesOnlyAChangedComment_data() {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("typed");  // replaces the comment; null leaves it alone
        QTest::newRow("OK, untouched") << true << QString();
        QTest::newRow("OK, the same text typed again") << true << QString("same words");
        QTest::newRow("Cancel after typing") << false << QString("other words");
    }
    void fileDialogWritesOnlyAChangedComment() {
        QFETCH(bool, ok);
        QFETCH(QString, typed);
        const QString bank = MakeBank({{"a.txt", "alpha"}});
        {
            Opened o(bank);
            // The comment is seeded through a separate engine before the program opens the bank.
            QCOMPARE(o.engine.SetFileComment(o.bank, 1, "same words"), ChangeResult::Done);
        }
        QVERIFY(Open(bank));
        const QByteArray before = ReadFile(bank);
        Form().ListView()->Select(Row("a.txt"));
        QString shown;
        ModalScript script;
        script.Then(On<TFilePropertiesDlg>([&](TFilePropertiesDlg* d) {
            auto* edit = Child<QLineEdit>(d, "CommentEdit");
            shown = edit->text();
            // Only a null string leaves the box as shown; the rows use either null or a phrase.
            if (!typed.isNull()) {
                edit->clear();
                Type(edit, typed);
            }
            // Button3 is OK, Button2 Cancel.
            Press(d, ok ? "Button3" : "Button2");
        }));
        QVERIFY(Trigger("PropertiesDropDown"));
        QVERIFY(script.Done());
        QCOMPARE(shown, QString("same words"));
        QCOMPARE(ReadFile(bank), before);
    }

    // Another engine sets the same record's comment while the dialog is open; OK must then refuse
    // to write over it, say so once, and leave the other program's text in the bank.
    void aCommentForAFileChangedMeanwhileIsNotStored() {
        const QString bank = MakeBank({{"a.txt", "alpha"}});
        QVERIFY(Open(bank));
        Form().ListView()->Select(Row("a.txt"));
        ModalScript script;
        script.Then(On<TFilePropertiesDlg>([&](TFilePropertiesDlg* d) {
            Type(Child<QLineEdit>(d, "CommentEdit"), "mine");
            // Another program writes the same record while the dialog is up.
            Opened other(bank);
            QCOMPARE(other.engine.SetFileComment(other.bank, 1, "theirs"), ChangeResult::Done);
            Press(d, "Button3");
        }));
        QVERIFY(Trigger("PropertiesDropDown"));
        QVERIFY(script.Done());
        const QStringList told = m_ask.Texts("tell");
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith("The comment was not stored"), qPrintable(told[0]));
        Opened check(bank);
        QCOMPARE(QString::fromStdString(check.files.at(0).record.Comment), QString("theirs"));
    }

    void fileCommentLimit_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("kept");  // units the box takes
        // The sealed comment must fit its 200-byte field: Blowfish's printable form holds 143
        // bytes of text, DES's raw form 199. A character outside the code page is stored as
        // "&#322;", six bytes.
        for (const std::uint16_t code : kEveryCipherCode) {
            // The byte limits from the comment above: 143/6 gives 23 characters outside the code
            // page under Blowfish, 199/6 gives 33 under DES, by integer division.
            const int bytes = IsBlowfish(code) ? 143 : 199;
            QTest::addRow("%d, code page", code) << int(code) << QString("x") << bytes;
            QTest::addRow("%d, outside the code page", code)
                << int(code) << QString::fromUtf8("ł") << bytes / 6;
        }
    }
    void fileCommentLimit() {
        QFETCH(int, code);
        QFETCH(QString, unit);
        QFETCH(int, kept);
        const QString bank = MakeBank({{"a.txt", "alpha"}}, {}, static_cast<std::uint16_t>(code));
        QVERIFY(Open(bank));
        Form().ListView()->Select(Row("a.txt"));
        QString inBox;
        ModalScript script;
        script.Then(On<TFilePropertiesDlg>([&](TFilePropertiesDlg* d) {
            auto* edit = Child<QLineEdit>(d, "CommentEdit");
            // Five units past the limit are typed; the box must keep exactly kept units, and the
            // bank must store the same.
            Type(edit, unit.repeated(kept + 5));
            inBox = edit->text();
            Press(d, "Button3");
        }));
        QVERIFY(Trigger("PropertiesDropDown"));
        QVERIFY(script.Done());
        QCOMPARE(inBox, unit.repeated(kept));
        Opened check(bank);
        QCOMPARE(QString::fromStdString(check.files.at(0).record.Comment), unit.repeated(kept));
    }

    // Three files with the second deleted through another engine give a count of 2 and a bank that
    // needs re-indexing; the dialog is closed with Cancel.
    void bankDialogShowsTheBank() {
        const QString bank = MakeBank({{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "c"}});
        {
            Opened o(bank);
            // Deleting leaves dead space, so the status reads Needs Re-Indexing and the bin shows
            // the full picture.
            QCOMPARE(o.engine.DelFile(o.bank, 2), ChangeResult::Done);
        }
        SetBankComment(bank, {"first line", "", "third line", "", ""});
        QVERIFY(Open(bank));
        const qint64 size = QFileInfo(bank).size();
        std::map<QString, QString> shown;
        QImage bin;
        bool commentEditShown = true;
        ModalScript script;
        script.Then(On<TBankProperties>([&](TBankProperties* d) {
            for (const char* name : {"FileNameLabel", "TypeLabel", "LocationLabel", "SizeLabel",
                                     "OriginalPathLabel", "Label4", "CipherCaption", "CipherLabel",
                                     "reindexstatuslabel", "Label5", "StaticText1", "Label6"})
                shown[name] = Child<QLabel>(d, name)->text();
            shown["caption"] = d->windowTitle();
            shown["page"] = Child<QTabWidget>(d, "PageControl1")->currentWidget()->objectName();
            shown["hint"] = Child<QLabel>(d, "TrashImage")->toolTip();
            shown["Comments"] = Child<QPlainTextEdit>(d, "Comments")->toPlainText();
            bin = Child<QLabel>(d, "TrashImage")
                      ->pixmap()
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32);
            commentEditShown = Child<QLineEdit>(d, "CommentEdit")->isVisible();
            Press(d, "Button2");
        }));
        QVERIFY(ShowBankProperties(script));

        QCOMPARE(shown["caption"], QString("BankProperties"));
        QCOMPARE(shown["page"], QString("TabSheet1"));
        QCOMPARE(shown["FileNameLabel"], QString("vault.bnk"));
        QCOMPARE(shown["TypeLabel"], QString("Cofferlane Bank File"));
        // The location is the bank's folder with a trailing slash.
        QCOMPARE(shown["LocationLabel"], m_dir->path() + "/");
        // The size text comes from FormatBytes on the file size, cast to the int32 the call takes.
        QCOMPARE(shown["SizeLabel"], FormatBytes(static_cast<std::int32_t>(size)));
        QCOMPARE(shown["Label4"], QString("Banked Files:"));
        // In this dialog OriginalPathLabel holds the count of banked files, captioned by Label4.
        QCOMPARE(shown["OriginalPathLabel"], QString("2"));
        QCOMPARE(shown["CipherCaption"], QString("Cipher:"));
        QCOMPARE(shown["CipherLabel"], QString("Blowfish, CBC"));
        // CipherText is static, so other codes are checked without making more banks.
        QCOMPARE(TBankProperties::CipherText(101), QString("DES, ECB"));
        QCOMPARE(TBankProperties::CipherText(112), QString("DES, CFB"));
        QCOMPARE(TBankProperties::CipherText(98), QString("Blowfish, OFB"));
        QCOMPARE(shown["Label5"], QString("Re-index status:"));
        QCOMPARE(shown["reindexstatuslabel"], QString("Needs Re-Indexing"));
        QCOMPARE(bin, Picture(":/pictures/trashful.png"));
        QCOMPARE(shown["hint"], QString("Double click to re-index bank"));
        QCOMPARE(shown["StaticText1"], QString("Created:"));
        QCOMPARE(shown["Label6"], QString("Comment (5 lines only)"));
        // The memo always starts with five lines.
        QCOMPARE(shown["Comments"], QString("first line\n\nthird line\n\n"));
        // The CommentEdit child exists in this dialog but is not shown.
        QVERIFY(!commentEditShown);
    }

    // Created is taken from the file's modification time; the rows cover a morning, an afternoon,
    // noon as 12 PM and a quarter past midnight as 12:15 AM.
    void createdTime_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("morning") << QDateTime(QDate(2026, 12, 13), QTime(5, 7))
                                 << "Sunday, December, 13, 2026 at 05:07 AM";
        QTest::newRow("afternoon")
            << QDateTime(QDate(2026, 7, 4), QTime(17, 30)) << "Saturday, July, 4, 2026 at 05:30 PM";
        QTest::newRow("noon") << QDateTime(QDate(2027, 1, 1), QTime(12, 0))
                              << "Friday, January, 1, 2027 at 12:00 PM";
        QTest::newRow("past midnight") << QDateTime(QDate(2026, 2, 28), QTime(0, 15))
                                       << "Saturday, February, 28, 2026 at 12:15 AM";
    }
    void createdTime() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        const QString bank = MakeBank({});
        QVERIFY(Open(bank));
        {
            QFile f(bank);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Set after the program has opened the bank and before the dialog is shown.
            QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
        }
        QString shown;
        ModalScript script;
        script.Then(On<TBankProperties>([&](TBankProperties* d) {
            shown = Child<QLabel>(d, "CreatedLabel")->text();
            Press(d, "Button2");
        }));
        QVERIFY(ShowBankProperties(script));
        QCOMPARE(shown, text);
    }

    void bankCommentLines_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("stored");
        const QStringList seven{"one", "two", "three", "four", "five", "six", "seven"};
        // Enter on the fifth line adds no sixth: the rest is typed on at the fifth's end.
        QTest::newRow("seven lines typed keep five")
            << 88 << seven.join('\n') << QStringList{"one", "two", "three", "four", "fivesixseven"};
        QTest::newRow("two lines leave three to five empty")
            << 104 << QString("alpha line\nbravo line")
            << QStringList{"alpha line", "bravo line", "", "", ""};
        QTest::newRow("an empty line between")
            << 96 << QString("top\n\nbottom") << QStringList{"top", "", "bottom", "", ""};
        // Each line's sealed form must fit its 250-byte slot: 183 bytes of text under
        // Blowfish, 247 under DES; more cannot be typed.
        for (const std::uint16_t code : kEveryCipherCode) {
            const int bytes = IsBlowfish(code) ? 183 : 247;
            QTest::addRow("%d, lines at the limit", code)
                << int(code)
                << QString("y").repeated(bytes + 4) + "\n" + QString("z").repeated(bytes + 1)
                << QStringList{QString("y").repeated(bytes), QString("z").repeated(bytes), "", "",
                               ""};
        }
        // Code 85 is below 100, so Blowfish: 183/6 gives 30 of the 40 typed characters, each
        // stored as six bytes.
        QTest::newRow("characters outside the code page")
            << 85 << QString::fromUtf8("ł").repeated(40)
            << QStringList{QString::fromUtf8("ł").repeated(183 / 6), "", "", "", ""};
    }
    void bankCommentLines() {
        QFETCH(int, code);
        QFETCH(QString, typed);
        QFETCH(QStringList, stored);
        const QString bank = MakeBank({}, {}, static_cast<std::uint16_t>(code));
        QVERIFY(Open(bank));
        ModalScript script;
        script.Then(On<TBankProperties>([&](TBankProperties* d) {
            auto* memo = Child<QPlainTextEdit>(d, "Comments");
            // selectAll then typing replaces the five empty lines the memo starts with.
            memo->setFocus();
            memo->selectAll();
            Type(memo, typed);
            Press(d, "Button3");
        }));
        QVERIFY(ShowBankProperties(script));

        Opened check(bank);
        QVERIFY(check.Ok());
        const std::array<QString, 5> lines = StoredComment(check);
        QCOMPARE(QStringList(lines.begin(), lines.end()), stored);
        // The raw bank bytes, in which no stored line may appear as UTF-8 text.
        const QByteArray bytes = ReadFile(bank);
        for (int i = 0; i < 5; ++i) {
            // An empty line is an empty slot; a line is never in the file as plain text.
            QCOMPARE(check.bank.header.BankComments[static_cast<std::size_t>(i)].empty(),
                     stored[i].isEmpty());
            if (!stored[i].isEmpty()) QVERIFY(!bytes.contains(stored[i].toUtf8()));
        }
    }

    // The memo holds the five slots and nothing more: it opens on the first empty line, Enter
    // moves the empty lines down but never pushes a written one out, and a paste that would
    // need a sixth line is not taken.
    void theCommentHoldsFiveLines() {
        const QString bank = MakeBank({});
        SetBankComment(bank, {"one", "", "three", "four", ""});
        QVERIFY(Open(bank));
        int openedOn = -1;
        QString afterEnter, afterSecondEnter, afterPaste;
        ModalScript script;
        script.Then(On<TBankProperties>([&](TBankProperties* d) {
            auto* memo = Child<QPlainTextEdit>(d, "Comments");
            // The cursor starts on block 1, the first empty line after "one".
            openedOn = memo->textCursor().blockNumber();
            memo->moveCursor(QTextCursor::Start);
            // Enter at the very start inserts an empty first line and moves the rest down; the
            // empty fifth line drops out, leaving "\none\n\nthree\nfour".
            QTest::keyClick(memo, Qt::Key_Return);
            afterEnter = memo->toPlainText();
            // A second Enter would push "four" out, so it is not taken.
            QTest::keyClick(memo, Qt::Key_Return);
            afterSecondEnter = memo->toPlainText();
            memo->selectAll();
            // Six lines pasted over the whole text are refused as a whole, not cut to five.
            memo->insertPlainText("1\n2\n3\n4\n5\n6");
            afterPaste = memo->toPlainText();
            Press(d, "Button3");
        }));
        QVERIFY(ShowBankProperties(script));
        QCOMPARE(openedOn, 1);
        QCOMPARE(afterEnter, QString("\none\n\nthree\nfour"));
        QCOMPARE(afterSecondEnter, afterEnter);
        QCOMPARE(afterPaste, afterEnter);
        Opened check(bank);
        QVERIFY(check.Ok());
        const std::array<QString, 5> lines = StoredComment(check);
        QCOMPARE(QStringList(lines.begin(), lines.end()),
                 QStringList({"", "one", "", "three", "four"}));
    }

    // OK with nothing changed, and Cancel after typing and Clear Log (Button5), must leave the
    // bank file byte for byte as it was.
    void nothingIsWrittenWithoutAChangeAndOk_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK without changes") << "ok";
        QTest::newRow("Cancel after editing and Clear Log") << "cancel";
    }
    void nothingIsWrittenWithoutAChangeAndOk() {
        QFETCH(QString, how);
        const QString bank = MakeBank({{"a.txt", "alpha"}});
        SetBankComment(bank, {"kept", "as", "it", "was", ""});
        // Two recorded attempts give Clear Log something to clear.
        WrongPasswords(bank, {3, 4});
        // Show Attempts off, so opening the bank does not ask about the attempts first.
        Parts().Preferences().SettingsValues().showAttempts = false;
        QVERIFY(Open(bank));
        const QByteArray before = ReadFile(bank);
        int listed = -1;
        ModalScript script;
        script.Then(On<TBankProperties>([&](TBankProperties* d) {
            if (how == "cancel") {
                Type(Child<QPlainTextEdit>(d, "Comments"), "more words");
                Press(d, "Button5");
                listed = Child<QListWidget>(d, "fpa")->count();
                Press(d, "Button2");
            } else {
                Press(d, "Button3");
            }
        }));
        QVERIFY(ShowBankProperties(script));
        if (how == "cancel") QCOMPARE(listed, 0);  // cleared in the dialog only
        QCOMPARE(ReadFile(bank), before);
    }

    // Wrong passwords tried by another program while the bank is open in this one are not
    // erased by the comment the window then writes.
    void aCommentSavedKeepsAttemptsRecordedMeanwhile() {
        const QString bank = MakeBank({{"a.txt", "alpha"}});
        Parts().Preferences().SettingsValues().showAttempts = false;
        QVERIFY(Open(bank));
        ModalScript script;
        script.Then(On<TBankProperties>([&](TBankProperties* d) {
            // The three failed opens come from another engine while the dialog is up.
            WrongPasswords(bank, {3, 4, 5});
            auto* memo = Child<QPlainTextEdit>(d, "Comments");
            memo->setFocus();
            Type(memo, "written after the attempts");
            Press(d, "Button3");
        }));
        QVERIFY(ShowBankProperties(script));

        Opened check(bank);
        QVERIFY(check.Ok());
        QCOMPARE(StoredComment(check)[0], QString("written after the attempts"));
        // The three attempts survive the comment write and are still pending.
        QCOMPARE(check.bank.header.AttemptCount, 3);
        QVERIFY(check.bank.header.AttemptsPending);  // not seen in this window
    }

    // The Security page lists the log newest first with "n)  " numbers; Button4 saves it to a
    // file, Button5 clears it, and OK writes the cleared log to the bank.
    void attemptsAreListedNewestFirstSavedAndCleared() {
        const QString bank = MakeBank({});
        WrongPasswords(bank, {1, 22, 333});
        QStringList entries;
        {
            Opened o(bank);
            for (std::size_t i = 0; i < 3; ++i)
                entries << QString::fromStdString(o.bank.header.AttemptLog[i]);
        }
        // The entries tell the attempts apart by the length typed.
        QCOMPARE(QSet<QString>(entries.begin(), entries.end()).size(), 3);
        {}
        Parts().Preferences().SettingsValues().showAttempts = false;
        QVERIFY(Open(bank));
        const QString log = Path("fpa.txt");
        // The save-file question is answered with this path.
        m_ask.saveFiles.push_back(log);
        QStringList listed, afterClear;
        QString group;
        ModalScript script;
        script.Then(On<TBankProperties>([&](TBankProperties* d) {
            Child<QTabWidget>(d, "PageControl1")->setCurrentIndex(1);
            group = Child<QWidget>(d, "GroupBox1")->property("title").toString();
            auto* fpa = Child<QListWidget>(d, "fpa");
            for (int i = 0; i < fpa->count(); ++i) listed << fpa->item(i)->text();
            Press(d, "Button4");
            Press(d, "Button5");
            for (int i = 0; i < fpa->count(); ++i) afterClear << fpa->item(i)->text();
            Press(d, "Button3");
        }));
        QVERIFY(ShowBankProperties(script));

        QCOMPARE(group, QString("Failed Password Attempts"));
        // entries[2] is listed first and entries[0] last, each numbered from 1.
        const QStringList expected{"1)  " + entries[2], "2)  " + entries[1], "3)  " + entries[0]};
        QCOMPARE(listed, expected);
        QCOMPARE(afterClear, QStringList());
        QCOMPARE(m_ask.asked.back().kind, QString("save"));
        QCOMPARE(m_ask.asked.back().caption, QString("Select a name for the FPA log"));
        // The saved file holds the same lines, each ending in a newline.
        QCOMPARE(QString::fromUtf8(ReadFile(log)), expected.join('\n') + '\n');
        struct stat st {};
        QCOMPARE(::stat(log.toLocal8Bit().constData(), &st), 0);
        // The log is readable and writable by its owner only: mode 0600.
        QCOMPARE(st.st_mode & 0777, 0600u);

        Opened check(bank);
        // After OK the count, the pending flag and every log slot are cleared.
        QCOMPARE(check.bank.header.AttemptCount, 0);
        QVERIFY(!check.bank.header.AttemptsPending);
        for (const std::string& slot : check.bank.header.AttemptLog) QVERIFY(slot.empty());
    }

    void showAttemptsAtOpening_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes: the Security page, the flag cleared") << true;
        QTest::newRow("No: nothing shown, the flag kept") << false;
    }
    // With Show Attempts on, opening a bank with a pending attempt asks one yes/no question; Yes
    // shows the bank properties on the Security page and clears the pending flag, No shows nothing
    // and keeps the flag.
    void showAttemptsAtOpening() {
        QFETCH(bool, yes);
        const QString bank = MakeBank({});
        WrongPasswords(bank, {5});
        Parts().Preferences().SettingsValues().showAttempts = true;
        m_ask.yesNo.push_back(yes);
        QString page;
        int listed = -1;
        ModalScript script;
        script.Then(On<TBankProperties>([&](TBankProperties* d) {
            page = Child<QTabWidget>(d, "PageControl1")->currentWidget()->objectName();
            listed = Child<QListWidget>(d, "fpa")->count();
            Press(d, "Button2");
        }));
        QVERIFY(Open(bank));
        // Lets the program finish what follows the open before the checks.
        QVERIFY(Settle(Parts()));
        // The question text is language string 16, a newline, then string 17.
        QCOMPARE(m_ask.Texts("yesno"), QStringList{Parts().Preferences().Lang()[16] + '\n' +
                                                   Parts().Preferences().Lang()[17]});
        // The dialog came up only when the answer was Yes.
        QCOMPARE(script.Done(), yes);
        Opened check(bank);
        QCOMPARE(check.bank.header.AttemptsPending, !yes);
        QCOMPARE(check.bank.header.AttemptCount, 1);  // seen, not cleared
        if (yes) {
            QCOMPARE(page, QString("TabSheet2"));
            QCOMPARE(listed, 1);
        }
    }

    // Dead space is a deleted file's bytes, or what an addition killed in another program
    // left past the last record while the bank was open here (the header never named it, so
    // its flag is clear): both need the re-index.
    void theBinReIndexesOnTheWorkerAndKeepsTheEdits_data() {
        QTest::addColumn<bool>("killedAddition");
        QTest::newRow("a deleted file") << false;
        QTest::newRow("bytes past the last record") << true;
    }
    void theBinReIndexesOnTheWorkerAndKeepsTheEdits() {
        QFETCH(bool, killedAddition);
        // The 200000-byte file makes the drop in size large enough to see below.
        const QString bank = MakeBank({{"a.txt", Pattern(200000, 3)}, {"b.txt", "bravo"}});
        if (!killedAddition) {
            Opened o(bank);
            QCOMPARE(o.engine.DelFile(o.bank, 1), ChangeResult::Done);
        }
        QVERIFY(Open(bank));
        // Appended after the program opened the bank, so its header never recorded these 300000
        // bytes.
        if (killedAddition) {
            QFile f(bank);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write(Pattern(300000, 4)) == 300000);
        }
        const qint64 before = QFileInfo(bank).size();
        auto clicked = std::make_shared<bool>(false);
        bool ranOnWorker = false;
        QString statusBefore, status, size, memo;
        QImage bin;
        ModalScript script;
        script.Then([&, clicked](QWidget* w) {
            auto* d = qobject_cast<TBankProperties*>(w);
            if (d == nullptr) return false;
            if (!*clicked) {
                statusBefore = Child<QLabel>(d, "reindexstatuslabel")->text();
                Type(Child<QPlainTextEdit>(d, "Comments"), "typed before");
                // Double-clicking the bin starts the re-index; right after it, the controller must
                // be busy and the dialog disabled, which shows the work runs on the worker.
                QTest::mouseDClick(Child<QLabel>(d, "TrashImage"), Qt::LeftButton);
                *clicked = true;
                ranOnWorker = Parts().Controller().Busy() && !d->isEnabled();
                return false;
            }
            // Keep polling until the worker is done and the dialog is enabled again.
            if (Parts().Controller().Busy() || !d->isEnabled()) return false;
            status = Child<QLabel>(d, "reindexstatuslabel")->text();
            size = Child<QLabel>(d, "SizeLabel")->text();
            memo = Child<QPlainTextEdit>(d, "Comments")->toPlainText();
            bin = Child<QLabel>(d, "TrashImage")
                      ->pixmap()
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32);
            Press(d, "Button3");
            return true;
        });
        QVERIFY(ShowBankProperties(script));

        QVERIFY(ranOnWorker);
        QCOMPARE(statusBefore, QString("Needs Re-Indexing"));
        QCOMPARE(status, QString("Ok"));
        QCOMPARE(bin, Picture(":/pictures/Trash.png"));
        const qint64 after = QFileInfo(bank).size();
        // In both rows the dead space exceeds 200000 bytes: the 200000-byte file with its padding,
        // or the 300000 appended bytes.
        QVERIFY(after < before - 200000);
        QCOMPARE(size, FormatBytes(static_cast<std::int32_t>(after)));
        // The comment typed before the re-index is still in the memo, and OK then stores it.
        QVERIFY(memo.startsWith("typed before"));
        Opened check(bank);
        QVERIFY(!check.bank.header.NeedsReIndex);
        QCOMPARE(check.engine.DeadSpace(check.bank), 0u);
        // The appended bytes belong to no record, so both files remain; in the other row only
        // b.txt does.
        QCOMPARE(check.Names(),
                 killedAddition ? QStringList({"a.txt", "b.txt"}) : QStringList{"b.txt"});
        QCOMPARE(StoredComment(check)[0], QString("typed before"));
    }
    // 88 keeps the bank's own code; 114 moves it to DES in OFB mode.
    void changePassword_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("same cipher and mode") << 88;
        QTest::newRow("to DES in OFB mode") << 114;
    }
    void changePassword() {
        QFETCH(int, code);
        const QByteArray big = Pattern(70000, 7), small = "bravo";
        // A 70000-byte file, a second file, a folder named Kept and, below, a comment line, all of
        // which must survive the password change.
        const QString bank = MakeBank({{"big.bin", big}, {"b.txt", small}}, {"Kept"});
        SetBankComment(bank, {"a line", "", "", "", ""});
        QVERIFY(Open(bank));
        // The current password first, then the new password dialog's choice of code and password.
        m_ask.passwords.push_back(kPassword);
        m_ask.newPasswords.push_back(
            Questions::NewBankChoice{static_cast<std::uint16_t>(code), SecureString("new secret")});
        ModalScript script;
        script.Then(ChangePasswordThenOk());
        QVERIFY(ShowBankProperties(script));

        QVERIFY(m_ask.AllUsed());
        QCOMPARE(m_ask.Texts("newpassword"), QStringList{"88"});  // the bank's own preselected
        QCOMPARE(m_ask.Texts("tell"), QStringList{"The bank's password has been changed."});
        {
            Opened check(bank, "new secret");
            QVERIFY(check.Ok());
            QCOMPARE(int(check.bank.header.CipherCode), code);
            QCOMPARE(check.Names(), QStringList({"b.txt", "big.bin"}));
            QCOMPARE(check.Data(1), small);
            QCOMPARE(check.Data(2), big);
            QCOMPARE(StoredComment(check)[0], QString("a line"));
            QVERIFY(std::find(check.bank.header.Folders.begin(), check.bank.header.Folders.end(),
                              "Kept") != check.bank.header.Folders.end());
            QCOMPARE(check.bank.header.AttemptCount, 0);
        }
        QCOMPARE(Opened(bank).status, OpenStatus::WrongPassword);  // the old one no longer opens it
    }

    // Three ways the change stops before the bank is touched: a wrong current password with its
    // message, the password dialog cancelled, and the new password dialog cancelled.
    void changePasswordRefusals_data() {
        QTest::addColumn<QString>("current");  // null: the password dialog cancelled
        QTest::addColumn<bool>("newCancelled");
        QTest::addColumn<QString>("told");
        QTest::newRow("wrong current password")
            << QString("not it") << false
            << "The password typed is not this bank's password. The password was not changed.";
        QTest::newRow("password dialog cancelled") << QString() << false << QString();
        QTest::newRow("new password cancelled") << kPassword << true << QString();
    }
    void changePasswordRefusals() {
        QFETCH(QString, current);
        QFETCH(bool, newCancelled);
        QFETCH(QString, told);
        const QString bank = MakeBank({{"a.txt", "alpha"}});
        QVERIFY(Open(bank));
        const QByteArray before = ReadFile(bank);
        m_ask.passwords.push_back(current);
        // std::nullopt answers the new password question as cancelled.
        if (newCancelled) m_ask.newPasswords.push_back(std::nullopt);
        ModalScript script;
        script.Then(ChangePasswordThenOk());
        QVERIFY(ShowBankProperties(script));
        QVERIFY(m_ask.AllUsed());
        QCOMPARE(m_ask.Texts("tell"), told.isEmpty() ? QStringList() : QStringList{told});
        // When the current password is refused or not given, the new password is never asked for.
        if (!newCancelled) QCOMPARE(m_ask.Texts("newpassword"), QStringList());
        // Not even a wrong password is recorded: the bank is as it was.
        QCOMPARE(ReadFile(bank), before);
    }

    void theNewPasswordDialogAsksForAChange() {
        // The program's own dialog behind Questions::NewPassword, and NewBank after it.
        DialogQuestions real(Form());
        // The options dialog takes its strings by number from the program's language table.
        real.CreateNewBankOptions([this](int n) { return Parts().Preferences().Lang()[n]; });
        struct Seen {
            QString caption;
            int cipher = -1;
            bool ofb = false, banner = true;
        } change, fresh;
        // Records what the dialog shows, fills both password boxes and presses OK (Button1) or
        // Cancel (Button2).
        const auto look = [](Seen* seen, bool ok) {
            return On<TNewBankOptions>([seen, ok](TNewBankOptions* d) {
                seen->caption = d->windowTitle();
                seen->cipher = Child<QComboBox>(d, "ComboBox1")->currentIndex();
                seen->ofb = Child<QRadioButton>(d, "OFBRadio")->isChecked();
                seen->banner = Child<QLabel>(d, "Image1")->isVisible();
                Child<QLineEdit>(d, "Password")->setText("fresh one");
                Child<QLineEdit>(d, "Confirm")->setText("fresh one");
                Press(d, ok ? "Button1" : "Button2");
            });
        };
        std::optional<Questions::NewBankChoice> chosen;
        {
            ModalScript script;
            script.Then(look(&change, true));
            // Code 114 preselects DES with OFB, as a bank of that code has them.
            chosen = real.NewPassword(114);
            QVERIFY(script.Done());
        }
        {
            ModalScript script;
            script.Then(look(&fresh, false));
            // Cancel makes NewBank return no choice.
            QVERIFY(!real.NewBank());
            QVERIFY(script.Done());
        }
        QVERIFY(chosen.has_value());
        QCOMPARE(int(chosen->cipherCode), 114);
        QCOMPARE(QString::fromStdString(std::string(chosen->password)), QString("fresh one"));
        QCOMPARE(change.caption, QString("Change Password"));
        QCOMPARE(change.cipher, 1);  // DES, as the bank has it
        QVERIFY(change.ofb);
        // The banner image is hidden for a change of password and shown for a new bank.
        QVERIFY(!change.banner);
        QCOMPARE(fresh.caption, QString("New Bank Options"));
        QCOMPARE(fresh.cipher, 0);
        QVERIFY(fresh.banner);
    }

    void cancellingThePasswordChangeLeavesTheBank() {
        // 64 << 20 is 67108864 bytes, so the rewrite cannot finish before Cancel is pressed.
        const QString bank = MakeBank({{"big.bin", Pattern(64 << 20, 8)}});
        QVERIFY(Open(bank));
        const QByteArray before = ReadFile(bank);
        m_ask.passwords.push_back(kPassword);
        m_ask.newPasswords.push_back(Questions::NewBankChoice{101, SecureString("new secret")});
        // Cancel is pressed as the progress window comes up, before the first chunk is done.
        bool shown = false;
        const auto link = connect(
            &Parts().Controller().Events(), &WorkerEvents::progressBegin, this, [&](int window) {
                // Other progress windows are left alone.
                if (window != int(ProgressWindow::ReIndexing)) return;
                shown = Parts().Progress().Window(ProgressWindow::ReIndexing)->isVisible();
                Parts().Progress().Window(ProgressWindow::ReIndexing)->CancelButton()->click();
            });
        ModalScript script;
        script.Then(ChangePasswordThenOk());
        QVERIFY(ShowBankProperties(script));
        // Disconnected here because the lambda captures locals by reference and must not outlive
        // them.
        disconnect(link);
        QVERIFY(shown);
        QCOMPARE(Form().StatusLine()->Messenger().Text(),
                 QString("Password change cancelled: the bank is unchanged"));
        // No message box: a cancelled change is reported on the status line only.
        QCOMPARE(m_ask.Texts("tell"), QStringList());
        QVERIFY(!Parts().Progress().Window(ProgressWindow::ReIndexing)->isVisible());
        // The bytes are unchanged, and the bank still opens as Opened does by default.
        QVERIFY(ReadFile(bank) == before);
        QVERIFY(Opened(bank).Ok());
    }
};

// Runs the test class; the moc include supplies the Q_OBJECT code for it.
COFFERLANE_GUI_TEST_MAIN(TestProperties)
#include "TestProperties.moc"
