// New bank, open bank and the browser, through the real dialogs, on banks written by the
// engine.

#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "AppPaths.h"
#include "BankListView.h"
#include "GuiTestMain.h"
#include "IconCodec.h"
#include "ModalScript.h"
#include "SizeText.h"
#include "TMainForm.h"
#include "TStatusLine.h"
#include "bank/BankEngine.h"
#include "dialogs/DialogResult.h"
#include "dialogs/TBankProperties.h"
#include "dialogs/TErrorForm.h"
#include "dialogs/TNewBankOptions.h"
#include "dialogs/TPasswordDlg.h"

using namespace cofferlane;

namespace {

// The password for every bank that PreparedBank builds; the open tests type this same text into
// the password dialog.
const std::string kPassword = "correct horse";

// Fills the password dialog and presses OK.
ModalScript::Step TypePassword(const QString& password) {
    // Returns false for any window that is not the password dialog, so ModalScript puts the step
    // back and tries it again on its next poll.
    return [password](QWidget* w) {
        auto* dlg = qobject_cast<TPasswordDlg*>(w);
        if (dlg == nullptr) return false;
        dlg->findChild<QLineEdit*>("Password")->setText(password);
        dlg->findChild<QPushButton*>("OKBtn")->click();
        return true;
    };
}

// Fills the new-bank dialog: cipher entry, mode button, password and confirmation.
ModalScript::Step NewBankOptions(int cipher, const QString& mode, const QString& password,
                                 const QString& confirm, int* preselected = nullptr) {
    // Captures every argument by value, so the step still holds them when a later poll runs it.
    // When `preselected` is given, the combo's index is recorded before it is changed, which shows
    // what the dialog offered on its own.
    return [=](QWidget* w) {
        auto* dlg = qobject_cast<TNewBankOptions*>(w);
        if (dlg == nullptr) return false;
        auto* combo = dlg->findChild<QComboBox*>("ComboBox1");
        if (preselected) *preselected = combo->currentIndex();
        combo->setCurrentIndex(cipher);
        dlg->findChild<QRadioButton*>(mode)->setChecked(true);
        dlg->findChild<QLineEdit*>("Password")->setText(password);
        dlg->findChild<QLineEdit*>("Confirm")->setText(confirm);
        dlg->findChild<QPushButton*>("Button1")->click();
        return true;
    };
}

// Presses the new-bank dialog's Button2. newBankDialogRefusals ends with it and then expects the
// "Cancelled" status and no bank file.
ModalScript::Step PressCancel() {
    return [](QWidget* w) {
        auto* dlg = qobject_cast<TNewBankOptions*>(w);
        if (dlg == nullptr) return false;
        dlg->findChild<QPushButton*>("Button2")->click();
        return true;
    };
}

}  // namespace

// Drives the real main window and its real dialogs through ModalScript, then reads the banks back
// with a separate BankEngine. A result therefore counts only if it is in the file, not just on the
// screen.
class TestBankWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // One silent event sink shared by every BankEngine this suite builds outside the window.
    NullBankEvents m_quiet;

    QString Path(const QString& name) const { return m_dir->filePath(name); }

    // Writes `size` bytes of 'a' under src/ and returns the path. A size of 0 gives an empty file,
    // which PreparedBank uses for alpha.txt.
    QString Source(const QString& name, qsizetype size) {
        const QString path = Path("src/" + name);
        QDir().mkpath(Path("src"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'a'));
        return path;
    }

    // root: zeta.txt, alpha.txt, mid.doc; "Photos": beach.png; "Letters": one.txt, two.txt;
    // "Ghost" is no folder: ghost.txt is never shown.
    QString PreparedBank() {
        // The engine alone builds this bank with cipher code 88. Both folders are added before any
        // file.
        const QString path = Path("prepared.bnk");
        BankEngine engine(m_quiet);
        Bank bank;
        bank.InitNew(path.toStdString(), 88, kPassword);
        if (!engine.CreateBank(bank)) return {};
        (void)engine.AddFolder(bank, "Photos");
        (void)engine.AddFolder(bank, "Letters");
        // The order of this table sets the bank indexes, counting from 1: zeta 1, beach 2, alpha
        // 3, one 4, mid 5, two 6, ghost 7. openListsTheBankAndBrowses relies on these numbers.
        const struct {
            const char* name;
            qsizetype size;
            const char* folder;
        } files[] = {{"zeta.txt", 1536, "\\"},   {"beach.png", 100, "Photos"},
                     {"alpha.txt", 0, "\\"},     {"one.txt", 5000, "Letters"},
                     {"mid.doc", 3000000, "\\"}, {"two.txt", 10, "Letters"},
                     {"ghost.txt", 10, "Ghost"}};
        for (const auto& f : files) {
            // Every file but alpha.txt gets a 32x32 solid-green icon. alpha.txt gets none, so the
            // list's fallback icon can be told apart by its pixel.
            IconProvider icons = [](const std::string& src) -> std::optional<IconImage> {
                if (src.find("alpha") != std::string::npos) return std::nullopt;  // blank icon
                QImage green(32, 32, QImage::Format_ARGB32);
                green.fill(Qt::green);
                const QByteArray b = IconCodec::Encode(green);
                IconImage image;
                // The encoded image bytes are copied into the fixed IconImage buffer starting at
                // its first byte.
                std::copy(b.begin(), b.end(), image.begin());
                return image;
            };
            // "Ghost" is never created with AddFolder, yet this call has to succeed; otherwise
            // PreparedBank returns an empty path and the tests' non-empty checks fail.
            if (!engine.AddFile(bank, Source(f.name, f.size).toStdString(), f.folder, icons))
                return {};
        }
        return path;
    }

    // The INI file goes into the folder that init() made the config folder, before ProgramParts is
    // built. The program that starts here therefore begins with those settings. No questions
    // object is set, so the real dialogs appear.
    std::unique_ptr<ProgramParts> MakeForm() {
        QFile ini(Path("Cofferlane.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Internal]\nCheck Association=0\n[View]\nShow Details=1\n");
        ini.close();
        auto form = std::make_unique<ProgramParts>();
        ShowNow(*form);
        return form;
    }

    // Reads the captions in the list's current row order, which changes with arrange and refresh.
    static QStringList Captions(const BankListView* list) {
        QStringList c;
        for (int i = 0; i < list->Count(); ++i) c << list->Caption(i);
        return c;
    }

    // Reads the status line's first panel, which holds the bank count or the selection summary.
    static QString Panel0(const TMainForm& f) { return f.StatusLine()->Panel0(); }

  private slots:
    // Each test function gets a fresh temporary folder as its config folder, so banks and INI
    // files from one test never reach the next.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        AppPaths::SetConfigDirOverride(m_dir->path());
    }

    // Each row gives the combo index, the mode radio button's object name, and the cipher code
    // expected in the header. Both DES rows use index 1 but expect different codes, so the mode
    // changes the code as well.
    void newBankThroughTheDialog_data() {
        QTest::addColumn<int>("cipher");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("code");
        QTest::newRow("Blowfish CBC") << 0 << "CBCRadio" << 88;
        QTest::newRow("DES OFB") << 1 << "OFBRadio" << 114;
        QTest::newRow("DES ECB") << 1 << "ECBRadio" << 101;
    }
    void newBankThroughTheDialog() {
        QFETCH(int, cipher);
        QFETCH(QString, mode);
        QFETCH(int, code);
        // The script must be built before FileNew. FileNew blocks in the file dialog, and the
        // script's timer answers it from inside that modal loop.
        auto form = MakeForm();
        const QString path = Path("fresh.bnk");
        int preselected = -1;
        ModalScript script;
        script.ChooseFile(path).Then(
            NewBankOptions(cipher, mode, "secret 12", "secret 12", &preselected));
        form->Window().FileNew();
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        QCOMPARE(preselected, 0);  // Blowfish every time
        QCOMPARE(form->Window().windowTitle(), QString("Cofferlane - fresh.bnk"));
        QVERIFY(form->Window().findChild<QAction*>("VuvazizuMenu")->isEnabled());
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(),
                 QString("A new Cofferlane Bank file has just been created."));

        // The same bank made by the engine directly has the same bytes.
        QFile made(path);
        QVERIFY(made.open(QIODevice::ReadOnly));
        const QByteArray guiBytes = made.readAll();
        made.close();
        // The dialog-made bank is moved aside so that the engine can create its own bank at
        // exactly the same path. Each bank is read in full before the move.
        QVERIFY(QFile::rename(path, Path("gui.bnk")));
        BankEngine engine(m_quiet);
        Bank direct;
        direct.InitNew(path.toStdString(), static_cast<std::uint16_t>(code), "secret 12");
        QVERIFY(engine.CreateBank(direct));
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QByteArray directBytes = again.readAll();
        // Each bank gets a fresh random IV text (and so its own header CRC); the rest is equal.
        QCOMPARE(guiBytes.size(), directBytes.size());
        QByteArray gui = guiBytes;
        for (QByteArray* b : {&gui, &directBytes}) {
            // Before the comparison, both copies get the 21-byte IV text and the 4-byte header CRC
            // zeroed at their header offsets.
            b->replace(header_offset::IvText, 21, QByteArray(21, '\0'));
            b->replace(header_offset::HeaderCrc, 4, QByteArray(4, '\0'));
        }
        QCOMPARE(gui, directBytes);

        Bank reopened;
        // The Bank is given a different password than the one used at creation, yet ReadHeader
        // still returns Ok. The password is tested separately by CheckBankPassword below.
        reopened.SetPassword("secret");
        reopened.header.BankPath = Path("gui.bnk").toStdString();
        QCOMPARE(engine.ReadHeader(reopened), HeaderStatus::Ok);
        QCOMPARE(reopened.header.CipherCode, code);
        QVERIFY(engine.CheckBankPassword(reopened, "secret 12"));
    }

    // A new bank starts from Blowfish in CBC mode; the hint under the password says how easy it
    // is to guess, and one under eight characters is taken only after a Yes.
    void newBankDefaultsAndShortPasswords() {
        // StrengthHint is static and is tested first without any window. An empty password gives
        // an empty hint.
        QCOMPARE(TNewBankOptions::StrengthHint(""), QString());
        QVERIFY(TNewBankOptions::StrengthHint("abcdefg").startsWith("Strength: too short"));
        // Four characters that take eight UTF-8 bytes are still "too short", while eight ASCII
        // letters rate "weak". The length is therefore counted in characters, not bytes.
        QVERIFY(TNewBankOptions::StrengthHint(QString::fromUtf8("żółć"))
                    .startsWith("Strength: too short"));
        QVERIFY(TNewBankOptions::StrengthHint("abcdefgh").startsWith("Strength: weak"));
        QVERIFY(TNewBankOptions::StrengthHint("Abcdefgh12").startsWith("Strength: fair"));
        QCOMPARE(TNewBankOptions::StrengthHint("correct horse battery"),
                 QString("Strength: strong"));

        auto form = MakeForm();
        struct Seen {
            int cipher = -1;
            bool cbc = false;
            QString hintEmpty, hintTyped;
        } seen;
        int shortAsked = 0;
        // Runs once for each time the dialog is shown. The defaults are recorded only on the first
        // showing (cipher still -1), because the second showing comes after a No and may keep what
        // was typed.
        const auto typeShort = [&](QWidget* w) {
            auto* dlg = qobject_cast<TNewBankOptions*>(w);
            if (dlg == nullptr) return false;
            if (seen.cipher < 0) {
                seen.cipher = dlg->findChild<QComboBox*>("ComboBox1")->currentIndex();
                seen.cbc = dlg->findChild<QRadioButton*>("CBCRadio")->isChecked();
                seen.hintEmpty = dlg->findChild<QLabel*>("StrengthLabel")->text();
            }
            dlg->findChild<QLineEdit*>("Password")->clear();
            // The password is typed key by key, as a user would type it, and the hint is read
            // straight after. That checks the label follows editing live.
            QTest::keyClicks(dlg->findChild<QLineEdit*>("Password"), "sesame7");
            seen.hintTyped = dlg->findChild<QLabel*>("StrengthLabel")->text();
            dlg->findChild<QLineEdit*>("Confirm")->setText("sesame7");
            // The question is modal over the dialog: answered by the next steps.
            QTimer::singleShot(0, dlg->findChild<QPushButton*>("Button1"), &QPushButton::click);
            return true;
        };
        const auto answerShort = [&](QMessageBox::StandardButton answer) {
            return [&shortAsked, answer](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box == nullptr || box->objectName() != "ShortPasswordBox") return false;
                ++shortAsked;
                // A box whose default button is not No is left unanswered. The step is then
                // retried on every poll, and each retry raises shortAsked, so the count check
                // below fails instead of passing by chance.
                if (box->defaultButton() != box->button(QMessageBox::No)) return false;
                box->button(answer)->click();
                return true;
            };
        };
        ModalScript script;
        script.ChooseFile(Path("short.bnk"))
            .Then(typeShort)
            .Then(answerShort(QMessageBox::No))
            .Then(typeShort)  // No leaves the dialog open

            .Then(answerShort(QMessageBox::Yes));
        form->Window().FileNew();
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        // Two questions: the No on the first leaves the dialog open for a second try, and the Yes
        // on the second lets the bank be created.
        QCOMPARE(shortAsked, 2);
        QCOMPARE(seen.cipher, 0);
        QVERIFY(seen.cbc);
        QCOMPARE(seen.hintEmpty, QString());
        QVERIFY2(seen.hintTyped.startsWith("Strength: too short"), qPrintable(seen.hintTyped));
        BankEngine engine(m_quiet);
        Bank made;
        made.header.BankPath = Path("short.bnk").toStdString();
        QCOMPARE(engine.ReadHeader(made), HeaderStatus::Ok);
        // 88 is the code that the "Blowfish CBC" row of newBankThroughTheDialog expects, so this
        // bank was made with the dialog's defaults.
        QCOMPARE(made.header.CipherCode, 88);
        QVERIFY(engine.CheckBankPassword(made, "sesame7"));
    }

    // The real save dialog puts no "replace?" of its own before the program's refusal.
    void newOverABankThroughTheDialogs() {
        const QString bank = PreparedBank();
        const QByteArray before = ReadFile(bank);
        auto form = MakeForm();
        QStringList boxes;
        ModalScript script;
        // The single step presses OK when the box has that button and No otherwise, so it accepts
        // whichever form the refusal takes.
        script.ChooseFile(bank).Then([&boxes](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr) return false;
            boxes << box->text();
            (box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)
                                          : box->button(QMessageBox::No))
                ->click();
            return true;
        });
        form->Window().FileNew();
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        QCOMPARE(boxes.size(), 1);
        // "7 file(s)" counts ghost.txt too, although the list never shows it.
        QVERIFY2(boxes[0].startsWith(bank + "\nis a Cofferlane bank holding 7 file(s)."),
                 qPrintable(boxes[0]));
        // The refused bank keeps every byte it had before.
        QCOMPARE(ReadFile(bank), before);
    }

    void newBankDialogRefusals() {
        auto form = MakeForm();
        const LanguageStrings& lang = form->Preferences().Lang();
        ModalScript script;
        // Mismatch (letter case only), then empty, then a real one; the dialog stays up.
        // After a mismatch both boxes are typed again, from the first.
        bool emptiedForAgain = false;
        script.ChooseFile(Path("x.bnk"))
            .Then(NewBankOptions(0, "CFBRadio", "Secret", "secret"))
            .AnswerBox(QMessageBox::Ok)
            .Then([&](QWidget* w) {
                auto* dlg = qobject_cast<TNewBankOptions*>(w);
                if (dlg == nullptr) return false;
                auto* first = dlg->findChild<QLineEdit*>("Password");
                emptiedForAgain = first->text().isEmpty() &&
                                  dlg->findChild<QLineEdit*>("Confirm")->text().isEmpty() &&
                                  dlg->focusWidget() == first;
                // First checks that the mismatch cleared both boxes and put the focus on the first
                // one, then reuses the stock step to submit two empty boxes.
                return NewBankOptions(0, "CFBRadio", "", "")(w);
            })
            .AnswerBox(QMessageBox::Ok)
            .Then(NewBankOptions(0, "CFBRadio", "", "x"))
            .AnswerBox(QMessageBox::Ok)
            .Then(PressCancel());
        form->Window().FileNew();
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        QVERIFY(emptiedForAgain);
        // The mismatch and the empty-versus-"x" pair are answered with the same string entry, the
        // empty pair with another. All three boxes share one caption entry.
        QCOMPARE(script.boxTexts, QStringList({lang[10], lang[12], lang[10]}));
        QCOMPARE(script.boxCaptions, QStringList({lang[11], lang[11], lang[11]}));
        QCOMPARE(DialogResult::Text(), QString("CANCEL"));
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(),
                 QString("New Bank Operation Cancelled!"));
        QVERIFY(!QFile::exists(Path("x.bnk")));
        // The mode is left as the user set it until the next show; the passwords are empty.
        auto* dlg = form->Dialogs().NewBankOptions();
        QVERIFY(dlg->findChild<QRadioButton*>("CFBRadio")->isChecked());

        // Cancelling at the file dialog, before the options dialog appears, leads to the same
        // status text.
        ModalScript cancelSave;
        cancelSave.CancelFileDialog();
        form->Window().FileNew();
        QVERIFY(Settle(*form));
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(),
                 QString("New Bank Operation Cancelled!"));
    }

    void passwordLengthKeepsTheSealedPasswordCheckable() {
        // Blowfish's printable sealing fits 183 characters in the field, DES's raw one 247.
        QCOMPARE(TNewBankOptions::MaxPasswordLength(85), 183);
        // The limit is looked up by cipher code. The code passed in the first check is not one of
        // the codes newBankThroughTheDialog expects for its rows.
        QCOMPARE(TNewBankOptions::MaxPasswordLength(114), 247);
        auto form = MakeForm();
        // Exactly the Blowfish limit, entered with combo index 0 in ECB mode. The sealed password
        // must still check out when the bank is read back.
        const QString longest(183, u'p');
        ModalScript script;
        script.ChooseFile(Path("long.bnk")).Then(NewBankOptions(0, "ECBRadio", longest, longest));
        form->Window().FileNew();
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        BankEngine engine(m_quiet);
        Bank bank;
        bank.SetPassword(longest.toStdString());
        bank.header.BankPath = Path("long.bnk").toStdString();
        QCOMPARE(engine.ReadHeader(bank), HeaderStatus::Ok);
        QVERIFY(engine.CheckBankPassword(bank, longest.toStdString()));
        // The boxes refuse what the field cannot hold, following the chosen cipher.
        auto* edit = form->Dialogs().NewBankOptions()->findChild<QLineEdit*>("Password");
        auto* combo = form->Dialogs().NewBankOptions()->findChild<QComboBox*>("ComboBox1");
        // Switching the cipher in the reused dialog changes the box's maxLength at once: index 1
        // gives 247 and index 0 brings back 183.
        combo->setCurrentIndex(1);
        QCOMPARE(edit->maxLength(), 247);
        combo->setCurrentIndex(0);
        QCOMPARE(edit->maxLength(), 183);
    }

    void openListsTheBankAndBrowses() {
        const QString bank = PreparedBank();
        QVERIFY(!bank.isEmpty());
        auto form = MakeForm();
        ModalScript script;
        script.ChooseFile(bank).Then(TypePassword(QString::fromStdString(kPassword)));
        form->Window().FileOpen();
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        BankListView* list = form->Window().ListView();
        // The status text is compared with an entry of the program's string table rather than a
        // literal.
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(), form->Preferences().Lang()[4]);
        QCOMPARE(form->Window().windowTitle(), QString("Cofferlane - prepared.bnk"));

        // Root: the files in bank order, then the folders.
        QCOMPARE(Captions(list),
                 QStringList({"zeta.txt", "alpha.txt", "mid.doc", "Photos", "Letters"}));
        QList<quint32> data;
        for (int i = 0; i < list->Count(); ++i) data << list->Data(i);
        // Files carry their bank index and folders carry 0. zeta, alpha and mid were the 1st, 3rd
        // and 5th files added.
        QCOMPARE(data, QList<quint32>({1, 3, 5, 0, 0}));
        for (int i = 0; i < list->Count(); ++i) QCOMPARE(list->ImageIndex(i), i);
        BankEngine engine(m_quiet);
        BankedFileHeader rec;
        // Bank index 5 is mid.doc, 3,000,000 bytes, so its size column ends in " Mb". The third
        // column repeats the index.
        rec = form->Controller().Find(5)->record;
        QCOMPARE(list->SubItem(2, 1), FormatBytes(static_cast<std::int32_t>(rec.Size)));
        QVERIFY(list->SubItem(2, 1).endsWith(" Mb"));
        QCOMPARE(list->SubItem(2, 2), QString::number(rec.BankIndex));
        QCOMPARE(list->SubItem(3, 1), QString());  // folders have no sub-items
        // The file stored without an icon shows ErrorIcon; the others their own picture.
        QVERIFY(list->IconList()[0].toImage().pixel(16, 16) == 0xff00ff00u);
        QVERIFY(list->IconList()[1].toImage() != list->IconList()[0].toImage());
        QVERIFY(list->IconList()[3].toImage() != list->IconList()[0].toImage());

        // The count covers all seven files, ghost.txt included, while the root shows only five
        // rows.
        QCOMPARE(Panel0(form->Window()), QString("7 files in bank"));
        QVERIFY(!form->Browse().UpDirButton()->isEnabled());
        // Three entries after two folders were added, with Letters, the second one added, at index
        // 2.
        QCOMPARE(form->Browse().FolderName()->count(), 3);
        QCOMPARE(form->Browse().FolderName()->itemText(2), QString("Letters"));

        // Selection summaries.
        list->Select(0);
        QCOMPARE(Panel0(form->Window()), "1 file selected (" + list->SubItem(0, 1) + ")");
        QVERIFY(form->Window().findChild<QAction*>("DeVuvazizuMenu")->isEnabled());
        list->Select(1, true);
        list->Select(2, true);
        // The multi-file summary ends with a space and shows no size.
        QCOMPARE(Panel0(form->Window()), QString("3 files selected "));
        QCOMPARE(form->Window().SelectedBankIndexes(), (std::vector<std::uint16_t>{1, 3, 5}));
        list->Select(4, true);  // a folder among files: the first selected decides
        // Once a folder is added to the selection the count becomes "4 files selected ", because
        // the first row selected is a file. The bank indexes still list only the three files.
        QCOMPARE(Panel0(form->Window()), QString("3 files selected ").replace('3', '4'));
        QCOMPARE(form->Window().SelectedBankIndexes(), (std::vector<std::uint16_t>{1, 3, 5}));
        // Called without the extend flag, Select replaces the selection with the Photos folder
        // alone.
        list->Select(3);
        QCOMPARE(Panel0(form->Window()), QString("1 folder selected"));
        QVERIFY(!form->Window().findChild<QAction*>("PropertiesDropDown")->isEnabled());
        QVERIFY(form->Window().findChild<QAction*>("DeleteMenu")->isEnabled());
        list->ClearSelection();
        QVERIFY(!form->Window().findChild<QAction*>("DeVuvazizuMenu")->isEnabled());

        // Into a folder: its files only, no folder items, the up button on.
        form->Browse().OpenFolderItem(4);
        QCOMPARE(form->Window().CurrentFolder(), QString("Letters"));
        QCOMPARE(Captions(list), QStringList({"one.txt", "two.txt"}));
        QVERIFY(form->Browse().UpDirButton()->isEnabled());
        QCOMPARE(Panel0(form->Window()), QString("7 files in bank"));  // the whole bank's count
        form->Browse().FolderName()->setEditText("Photos");
        form->Window().FolderNameChange();
        QCOMPARE(Captions(list), QStringList({"beach.png"}));
        form->Browse().FolderName()->setEditText("No Such Folder");  // falls back to the root
        form->Window().FolderNameChange();
        QCOMPARE(form->Window().CurrentFolder(), QString("\\"));
        // Row 3 is Photos. The up button then leads back to the root and turns itself off there.
        form->Browse().OpenFolderItem(3);
        form->Window().findChild<QToolButton*>("UpDirButton")->click();
        QCOMPARE(form->Window().CurrentFolder(), QString("\\"));
        QVERIFY(!form->Browse().UpDirButton()->isEnabled());
        QCOMPARE(list->Count(), 5);  // ghost.txt, in no folder, is never shown

        // Arranged: filled in bank order, ends sorted, files and folders mixed.
        form->Window().ArrangeIcons1Click();
        // Sorted without regard to letter case: the capitals L and P fall between the lower-case
        // names, whereas a plain ASCII sort would put them first.
        QCOMPARE(Captions(list),
                 QStringList({"alpha.txt", "Letters", "mid.doc", "Photos", "zeta.txt"}));
        form->Window().RefreshViewClick();
        QVERIFY(Settle(*form));
        QCOMPARE(Captions(list),
                 QStringList({"alpha.txt", "Letters", "mid.doc", "Photos", "zeta.txt"}));
        // Row 0 is now alpha.txt, and its data still carries bank index 3.
        QCOMPARE(list->Data(0), 3u);
        // Row 4 is now zeta.txt. After the refresh, its image index still points at its green
        // icon.
        QCOMPARE(list->IconList()[list->ImageIndex(4)].toImage().pixel(16, 16), 0xff00ff00u);
        form->Window().ArrangeIcons1Click();  // off: the present order stays
        QCOMPARE(list->Caption(0), QString("alpha.txt"));
        form->Window().RefreshViewClick();
        QVERIFY(Settle(*form));
        // Refreshing with arrange off brings back bank order, with zeta.txt first again.
        QCOMPARE(list->Caption(0), QString("zeta.txt"));

        // The view styles switch the shown widget and keep the items.
        form->Window().LargeIconsMenuClick();
        QCOMPARE(list->CurrentStyle(), BankListView::Style::LargeIcons);
        form->Window().ListIconsMenuClick();
        QCOMPARE(list->CurrentStyle(), BankListView::Style::List);
        QCOMPARE(list->Count(), 5);
    }

    void wrongPasswordsAreRecordedAndRotate() {
        const QString bank = PreparedBank();
        QVERIFY(!bank.isEmpty());
        auto form = MakeForm();
        const LanguageStrings& lang = form->Preferences().Lang();
        // Sixteen wrong passwords of lengths 1..16, so that each entry can be told apart.
        for (int i = 1; i <= 16; ++i) {
            ModalScript script;
            // Each round must meet the password dialog and then exactly one box. Passwords of 1 to
            // 16 'w's make every log entry different.
            script.Then(TypePassword(QString(i, u'w'))).AnswerBox(QMessageBox::Ok);
            form->Window().OpenBank(bank);
            QVERIFY(Settle(*form));
            QVERIFY(script.Done());
            QCOMPARE(script.boxTexts, QStringList({lang[13]}));
            QCOMPARE(script.boxCaptions, QStringList({lang[7]}));
            QVERIFY(!form->Controller().IsOpen());
        }
        QVERIFY(!form->Window().findChild<QAction*>("VuvazizuMenu")->isEnabled());

        BankEngine engine(m_quiet);
        Bank check;
        check.SetPassword(kPassword);
        check.header.BankPath = bank.toStdString();
        QCOMPARE(engine.ReadHeader(check), HeaderStatus::Ok);
        // The counter keeps all 16 attempts, while the log entries are shifted: index 0 holds the
        // 2-character attempt and index 14 the 16-character one, so the first attempt no longer
        // leads the log.
        QCOMPARE(check.header.AttemptCount, 16);
        QVERIFY(check.header.AttemptsPending);
        const auto& log = check.header.AttemptLog;
        QVERIFY2(QString::fromStdString(log[0]).contains("[2 characters typed]"), log[0].c_str());
        QVERIFY2(QString::fromStdString(log[14]).contains("[16 characters typed]"),
                 log[14].c_str());
        // The header rewrites that recorded the attempts left the folder list in place.
        QVERIFY(check.header.Folders[0] == "Photos" && check.header.Folders[1] == "Letters");

        // The right password opens it with the folders intact, and asks about the attempts;
        // Yes shows them in the bank properties, and closing it clears the pending flag.
        ModalScript script;
        script.Then(TypePassword(QString::fromStdString(kPassword)))
            .AnswerBox(QMessageBox::Yes)
            .Then([](QWidget* w) {
                auto* dlg = qobject_cast<TBankProperties*>(w);
                if (dlg == nullptr) return false;
                dlg->findChild<QPushButton*>("Button2")->click();
                return true;
            });
        form->Window().OpenBank(bank);
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        // A single box is built from two string entries joined by a newline.
        QCOMPARE(script.boxTexts, QStringList({lang[16] + "\n" + lang[17]}));
        QCOMPARE(form->Browse().FolderName()->count(), 3);
        // Closing the properties dialog clears the flag in the controller's header and, as the
        // next read shows, in the file as well. The counter stays at 16.
        QVERIFY(!form->Controller().Header().AttemptsPending);
        Bank after;
        after.SetPassword(kPassword);
        after.header.BankPath = bank.toStdString();
        QCOMPARE(engine.ReadHeader(after), HeaderStatus::Ok);
        QVERIFY(!after.header.AttemptsPending);
        QCOMPARE(after.header.AttemptCount, 16);
    }

    // A wrong password at File > Open is followed by the question again, as at Unlock, until
    // the right one or Cancel; the question names the bank each time.
    void aWrongPasswordAtOpenAsksAgain_data() {
        QTest::addColumn<bool>("rightOneAtLast");
        QTest::newRow("then the right one") << true;
        QTest::newRow("then Cancel") << false;
    }
    void aWrongPasswordAtOpenAsksAgain() {
        QFETCH(bool, rightOneAtLast);
        const QString bank = PreparedBank();
        auto form = MakeForm();
        const LanguageStrings& lang = form->Preferences().Lang();
        QStringList prompts;
        // Records the prompt of each password dialog. A null password means pressing Escape, which
        // cancels.
        const auto answer = [&prompts](const QString& password) {
            return [&prompts, password](QWidget* w) {
                auto* dlg = qobject_cast<TPasswordDlg*>(w);
                if (dlg == nullptr) return false;
                prompts << dlg->findChild<QLabel*>("Label1")->text();
                if (password.isNull()) {
                    QTest::keyClick(dlg, Qt::Key_Escape);
                    return true;
                }
                return TypePassword(password)(w);
            };
        };
        ModalScript script;
        script.ChooseFile(bank)
            .Then(answer("wrong one"))
            .AnswerBox(QMessageBox::Ok)
            .Then(answer("wrong two"))
            .AnswerBox(QMessageBox::Ok)
            .Then(answer(rightOneAtLast ? QString::fromStdString(kPassword) : QString()));
        // With the right password the bank opens and then asks about the two recorded attempts.
        // That box is answered No.
        if (rightOneAtLast) script.AnswerBox(QMessageBox::No);  // the attempts: not now
        form->Window().FileOpen();
        QVERIFY(Settle(*form));
        // QTRY_VERIFY is used because the last answer may come only after the controller has
        // stopped being busy.
        QTRY_VERIFY(script.Done());
        QVERIFY(Settle(*form));
        QCOMPARE(script.boxTexts.mid(0, 2), QStringList({lang[13], lang[13]}));
        QCOMPARE(prompts, QStringList(3, "Enter the password of prepared.bnk:"));
        QCOMPARE(form->Controller().IsOpen(), rightOneAtLast);
        if (!rightOneAtLast) QCOMPARE(form->Window().StatusLine()->Messenger().Text(), lang[5]);
        BankEngine engine(m_quiet);
        Bank check;
        check.SetPassword(kPassword);
        check.header.BankPath = bank.toStdString();
        QCOMPARE(engine.ReadHeader(check), HeaderStatus::Ok);
        // Two attempts are recorded in both rows, so the cancel at the third question adds none.
        QCOMPARE(check.header.AttemptCount, 2);
    }

    void openCancelledAtThePassword() {
        const QString bank = PreparedBank();
        auto form = MakeForm();
        const LanguageStrings& lang = form->Preferences().Lang();
        ModalScript cancel;
        cancel.Then([](QWidget* w) {
            auto* dlg = qobject_cast<TPasswordDlg*>(w);
            if (dlg == nullptr) return false;
            QTest::keyClick(dlg, Qt::Key_Escape);
            return true;
        });
        form->Window().OpenBank(bank);
        QVERIFY(Settle(*form));
        QVERIFY(cancel.Done());
        // The dialog's cancel is also visible through DialogResult, and the status shows the
        // cancel text.
        QCOMPARE(DialogResult::Text(), QString("CANCEL"));
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(), lang[5]);
        QVERIFY(!form->Controller().IsOpen());
    }

    // A foreign file, a damaged bank or a missing one is turned away before any password is
    // asked, saying what is wrong with it.
    void openRefusesBeforeThePassword_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");  // follows the path in the message
        QTest::newRow("a renamed document") << "foreign"
                                            << ": not a Cofferlane bank";
        QTest::newRow("a truncated bank") << "truncated"
                                          << ": damaged: the header is cut short (1000 of ";
        QTest::newRow("no such file") << "missing"
                                      << ": No such file or directory";
    }
    void openRefusesBeforeThePassword() {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        const QString path = Path("chosen.bnk");
        if (kind == "foreign") {
            // The file starts with another format's signature and is padded to just over 40000
            // bytes.
            WriteFile(path, "%PDF-1.4\n" + QByteArray(40000, 'j'));
        } else if (kind == "truncated") {
            QVERIFY(QFile::copy(PreparedBank(), path));
            // Cut to 1000 bytes, which is the first number in the expected "(1000 of " message.
            QVERIFY(QFile::resize(path, 1000));
        }
        auto form = MakeForm();
        const LanguageStrings& lang = form->Preferences().Lang();
        bool passwordAsked = false;
        QString message;
        ModalScript script;
        // A single step handles whichever window comes up. A password dialog only sets the flag
        // and escapes, so the test fails at the flag rather than hanging.
        script.Then([&](QWidget* w) {
            if (qobject_cast<TPasswordDlg*>(w) != nullptr) {
                passwordAsked = true;
                QTest::keyClick(w, Qt::Key_Escape);
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                message = box->text();
                box->accept();
            } else if (auto* error = qobject_cast<TErrorForm*>(w)) {
                message = error->Message();
                error->accept();
            } else {
                return false;
            }
            return true;
        });
        form->Window().OpenBank(path);
        QVERIFY(Settle(*form));
        QTRY_VERIFY(script.Done());
        QVERIFY(!passwordAsked);
        QVERIFY2(message.contains(path + told), qPrintable(message));
        QVERIFY(!form->Controller().IsOpen());
        // The missing file's message is not checked against the string entry or the status line;
        // only the other two kinds are.
        if (kind != "missing") {
            QCOMPARE(form->Window().StatusLine()->Messenger().Text(), lang[1]);
            QVERIFY(message.startsWith(lang[1]));
        }
    }

    // A bank that may only be read opens from File > Open for reading, with the commands that
    // would change it off and the reason in the status line.
    void aBankThatMayOnlyBeReadOpensForReading_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::newRow("header checksum fails")
            << "checksum"
            << "Opened for reading only: the bank header is damaged (its checksum does not "
               "match)";
        QTest::newRow("read-only file")
            << "mode"
            << "Opened for reading only: the bank file cannot be written (it is read-only)";
    }
    void aBankThatMayOnlyBeReadOpensForReading() {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        // Owner-read-only permissions do not stop the root user from writing, so the "mode" row
        // would not exercise anything there.
        if (kind == "mode" && ::geteuid() == 0) QSKIP("file modes do not bind root");
        const QString bank = PreparedBank();
        if (kind == "checksum") {
            QFile f(bank);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The first CRC byte is XORed with 0x5a, a nonzero value, so the stored checksum is
            // certain to differ.
            QVERIFY(f.seek(32932));  // HeaderCrc
            const QByteArray crc = f.read(4);
            QVERIFY(f.seek(32932));
            f.write(QByteArray(1, static_cast<char>(crc[0] ^ 0x5a)));
            f.close();
        } else {
            // The owner keeps read permission only; all write bits are cleared.
            QVERIFY(QFile::setPermissions(bank, QFileDevice::ReadOwner));
        }
        const QByteArray before = ReadFile(bank);
        auto form = MakeForm();
        ModalScript script;
        script.ChooseFile(bank).Then(TypePassword(QString::fromStdString(kPassword)));
        form->Window().FileOpen();
        QVERIFY(Settle(*form));
        QTRY_VERIFY(script.Done());
        QVERIFY(Settle(*form));
        QVERIFY(form->Controller().IsOpen());
        QCOMPARE(form->Window().StatusLine()->Messenger().Text(), status);
        // The commands that would change the bank must be off.
        for (const char* name :
             {"VuvazizuMenu", "DeleteMenu", "RenameMenu", "NewFolderMenu", "ReIndexMenu"})
            QVERIFY2(!form->Window().ActionNamed(name)->isEnabled(), name);
        // Reading commands and File > Open stay available.
        for (const char* name : {"BankPropertiesMenu", "FullFileCRCCheckMenu", "FileOpenItem"})
            QVERIFY2(form->Window().ActionNamed(name)->isEnabled(), name);
        QCOMPARE(form->Browse().FolderName()->count(), 3);
        // Destroying the program closes the bank. The comparison after it covers anything written
        // at close.
        form.reset();
        QCOMPARE(ReadFile(bank), before);  // not a byte written, the close included
    }

    void commandLineWordsJoinIntoOneBankPath() {
        // An unquoted path with a blank reaches the program as two arguments.
        QDir().mkpath(Path("my banks"));
        const QString prepared = PreparedBank();
        QVERIFY(QFile::rename(prepared, Path("my banks/home.bnk")));
        QFile ini(Path("Cofferlane.ini"));
        ini.open(QIODevice::WriteOnly);
        // This INI has no [View] section, unlike the one MakeForm writes.
        ini.write("[Internal]\nCheck Association=0\n");
        ini.close();
        // The two arguments, ".../my" and "banks/home.bnk", must be joined with a blank to reach
        // the renamed bank.
        ProgramParts form({Path("my"), "banks/home.bnk"});
        ModalScript script;
        script.Then(TypePassword(QString::fromStdString(kPassword)));
        // The bank named on the command line is opened only once the window is shown, and the
        // script answers its password question.
        ShowNow(form);
        QVERIFY(Settle(form));
        QVERIFY(script.Done());
        QCOMPARE(QString::fromStdString(form.Controller().Header().BankPath),
                 Path("my banks/home.bnk"));
        QCOMPARE(form.Window().ListView()->Count(), 5);
    }

    void aFailedRebuildIsReportedAndRefreshStaysUsable() {
        const QString bank = PreparedBank();
        QVERIFY(!bank.isEmpty());
        auto form = MakeForm();
        ModalScript open;
        open.Then(TypePassword(QString::fromStdString(kPassword)));
        form->Window().OpenBank(bank);
        QVERIFY(Settle(*form));
        // The bank file is deleted while it is open, so the rebuild that refresh starts cannot
        // read the header.
        QVERIFY(QFile::remove(bank));
        ModalScript script;
        QString report;
        script.AcceptError(&report);
        auto* refresh = form->Window().findChild<QAction*>("RefreshView");
        refresh->trigger();
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        QVERIFY2(report.startsWith("Error whilst Reading Bank Header\n"), qPrintable(report));
        // After the error, refresh must stay enabled, which means the failed job did not leave it
        // turned off.
        QVERIFY(refresh->isEnabled());
    }

    void reIndexOnQuitBeforeThePurge() {
        const QString bank = PreparedBank();
        QVERIFY(!bank.isEmpty());
        {
            BankEngine engine(m_quiet);
            Bank b;
            b.SetPassword(kPassword);
            b.header.BankPath = bank.toStdString();
            QCOMPARE(engine.ReadHeader(b), HeaderStatus::Ok);
            // Deleting bank index 5, mid.doc, marks the header as needing a re-index. The 3 MB of
            // that file is the space the re-index should recover.
            QCOMPARE(engine.DelFile(b, 5), ChangeResult::Done);  // the 3 MB file: space to recover
            QVERIFY(b.header.NeedsReIndex);
        }
        const qint64 before = QFileInfo(bank).size();
        auto form = MakeForm();
        ModalScript script;
        script.Then(TypePassword(QString::fromStdString(kPassword)));
        form->Window().OpenBank(bank);
        QVERIFY(Settle(*form));
        QVERIFY(form->Controller().Header().NeedsReIndex);
        // The setting is changed in the preferences in memory, so closing the window is what
        // triggers the re-index.
        form->Preferences().SettingsValues().reIndexQuit = true;
        // The re-index runs on the worker; the window goes once it is done.
        form->Window().close();
        QVERIFY(QTest::qWaitFor([&] { return !form->Window().isVisible(); }, 20000));
        // Over 2,000,000 bytes must be gone, out of the roughly 3,000,000 that mid.doc took.
        QVERIFY(QFileInfo(bank).size() < before - 2000000);
        QVERIFY(!form->Controller().IsOpen());
        Bank after;
        after.SetPassword(kPassword);
        after.header.BankPath = bank.toStdString();
        BankEngine engine(m_quiet);
        QCOMPARE(engine.ReadHeader(after), HeaderStatus::Ok);
        QVERIFY(!after.header.NeedsReIndex);
        // Six files remain: the seven added, minus the deleted one.
        QCOMPARE(after.header.FileCount, 6);
    }

    void fullFileCrcMismatchWarnsAndStillOpens() {
        const QString bank = PreparedBank();
        QVERIFY(!bank.isEmpty());
        {
            BankEngine engine(m_quiet);
            Bank b;
            b.SetPassword(kPassword);
            b.header.BankPath = bank.toStdString();
            QCOMPARE(engine.ReadHeader(b), HeaderStatus::Ok);
            // The whole-file CRC is stored first, so the byte flipped below makes the check on
            // open fail.
            engine.StoreFullFileCrc(b);
        }
        QFile f(bank);  // change one byte behind the header
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The byte three from the end is XORed with 0x5a, which is certain to change it.
        f.seek(f.size() - 3);
        const char c = f.peek(1)[0];
        f.write(QByteArray(1, static_cast<char>(c ^ 0x5a)));
        f.close();
        auto form = MakeForm();
        ModalScript script;
        script.Then(TypePassword(QString::fromStdString(kPassword))).AnswerBox(QMessageBox::Ok);
        form->Window().OpenBank(bank);
        QVERIFY(Settle(*form));
        QVERIFY(script.Done());
        // One box is shown, joining two string entries. Its OK lets the open continue, and the
        // list then shows the root's five items.
        QCOMPARE(script.boxTexts, QStringList({form->Preferences().Lang()[2] + "\n" +
                                               form->Preferences().Lang()[3]}));
        QVERIFY(form->Controller().IsOpen());
        QCOMPARE(form->Window().ListView()->Count(), 5);
    }
};

// Expands to main(): private XDG folders, the offscreen platform unless one is already set, the
// application object, then the Qt Test run of this class.
COFFERLANE_GUI_TEST_MAIN(TestBankWindow)
#include "TestBankWindow.moc"
