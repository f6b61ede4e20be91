// Moving banked files to another folder: File > Move to Folder by its key, and the list's own
// files dropped on one of its folder items. Each case is checked by what a fresh engine reads
// back from the bank, and a drop also by what is left in the program's temporary folder: a
// move decrypts nothing.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QInputDialog>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "BankController.h"
#include "BankListView.h"
#include "CommandFixture.h"
#include "FileDrag.h"
#include "ModalScript.h"
#include "TStatusLine.h"

class TestMoveFiles : public QObject, protected CommandFixture {
    Q_OBJECT

    // a.txt, b.txt, c.txt at the root, d.txt in Work; the folders Work and Other.
    QString FourFiles() {
        const QString bank = MakeBank(
            {{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}, {"d.txt", "D"}}, {"Work", "Other"});
        Opened other(bank);
        if (other.engine.MoveFiles(other.bank, {FileRef(4)}, "Work") != MoveResult::Done) return {};
        return bank;
    }

    // name -> folder, as a fresh engine reads the bank.
    static QStringList Where(const QString& bank) {
        QStringList where;
        for (const auto& f : Opened(bank).files)
            where << QString::fromStdString(std::string(FileNamePart(f.record.FileName)) + "=" +
                                            f.record.Folder);
        return where;
    }

    static QStringList TemporaryEntries() {
        return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/cofferlane")
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QPoint CentreOf(const QString& caption) {
        QAbstractItemView* view = Form().ListView()->ActiveView();
        return view->visualRect(view->model()->index(Row(caption), 0)).center();
    }

    // Carries `data` over the list to `at` and drops it there, as the window system does:
    // enter, move, drop. True when the drop was taken.
    bool DragAndDrop(QMimeData& data, const QPoint& at) {
        QWidget* viewport = Form().ListView()->ActiveView()->viewport();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(true);
        QApplication::sendEvent(viewport, &move);
        const bool allowed = move.isAccepted() && move.dropAction() == Qt::MoveAction;
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        const bool taken = drop.isAccepted() && drop.dropAction() == Qt::MoveAction;
        if (taken != allowed) return false;  // the pointer said one thing and the drop another
        QTest::qWait(10);                    // the move starts after the drop event
        return Settle(Parts()) && taken;
    }

  private slots:
    void init() { Begin(); }
    void cleanup() { End(); }

    void moveToFolderByKeys_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("offered");  // one a line
        QTest::addColumn<QString>("answer");   // null: cancelled
        QTest::addColumn<QStringList>("after");
        QTest::newRow("two of the root into a folder")
            << "\\" << QStringList{"a.txt", "c.txt", "Work"} << "Work\nOther"
            << "Work" << QStringList{"a.txt=Work", "b.txt=\\", "c.txt=Work", "d.txt=Work"};
        QTest::newRow("out of a folder to the root")
            << "Work" << QStringList{"d.txt"} << "\\\nOther"
            << "\\" << QStringList{"a.txt=\\", "b.txt=\\", "c.txt=\\", "d.txt=\\"};
        QTest::newRow("from one folder to another")
            << "Work" << QStringList{"d.txt"} << "\\\nOther"
            << "Other" << QStringList{"a.txt=\\", "b.txt=\\", "c.txt=\\", "d.txt=Other"};
        QTest::newRow("cancelled") << "\\" << QStringList{"b.txt"} << "Work\nOther" << QString()
                                   << QStringList{"a.txt=\\", "b.txt=\\", "c.txt=\\", "d.txt=Work"};
    }
    void moveToFolderByKeys() {
        QFETCH(QString, shown);
        QFETCH(QStringList, selected);
        QFETCH(QString, offered);
        QFETCH(QString, answer);
        QFETCH(QStringList, after);
        const QString bank = FourFiles();
        QVERIFY(Open(bank));
        const QByteArray before = ReadFile(bank);
        ProgramParts& form = Parts();
        if (shown != "\\") form.Browse().ShowFolder(shown);
        SelectCaptions(selected);
        m_ask.bankFolders.push_back(answer);
        QVERIFY(PressKey(Qt::Key_M, Qt::ControlModifier));
        QCOMPARE(m_ask.Texts("bankfolder"), QStringList{offered});
        QCOMPARE(Where(bank), after);
        if (answer.isNull()) {
            QCOMPARE(ReadFile(bank), before);
            return;
        }
        // The list shows the outcome: the moved files are gone from the folder shown.
        for (const QString& name : selected)
            if (name.endsWith(".txt")) QCOMPARE(Row(name), -1);
        const int files = static_cast<int>(selected.filter(".txt").size());
        QCOMPARE(form.Window().StatusLine()->Messenger().Text(),
                 QString("%1 file(s) moved to %2").arg(files).arg(answer));
    }

    void theRealDialogOffersTheFoldersAndTakesTheOneChosen() {
        const QString bank = FourFiles();
        QVERIFY(Open(bank));
        SelectCaptions({"b.txt"});
        Parts().SetQuestions(nullptr);  // the program's own dialog
        ModalScript script;
        QStringList listed;
        script.Then([&listed](QWidget* w) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            if (dialog == nullptr) return false;
            listed = dialog->comboBoxItems();
            QListView* list = nullptr;  // the dialog's list, not its combo box's pop-up
            for (QListView* view : dialog->findChildren<QListView*>())
                if (view->isVisible()) list = view;
            if (list == nullptr) return false;
            // A click on the second folder and OK, as a user picks one.
            QTest::qWait(20);  // laid out
            const QPoint second = list->visualRect(list->model()->index(1, 0)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second);
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text().remove(u'&') == "OK") button->click();
            return true;
        });
        QVERIFY(Trigger("MoveToFolderMenu"));
        QTRY_VERIFY(script.Done());
        QVERIFY(Settle(Parts()));
        QCOMPARE(listed, QStringList({"Work", "Other"}));
        QCOMPARE(Where(bank), QStringList({"a.txt=\\", "b.txt=Other", "c.txt=\\", "d.txt=Work"}));
    }

    void theMoveIsForSelectedFilesOfABankThatMayChange_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing selected") << QStringList{} << false << false;
        QTest::newRow("a folder alone") << QStringList{"Work"} << false << false;
        QTest::newRow("a file") << QStringList{"a.txt"} << false << true;
        QTest::newRow("a file and a folder") << QStringList{"Other", "a.txt"} << false << true;
        QTest::newRow("a file of a read-only bank") << QStringList{"a.txt"} << true << false;
    }
    void theMoveIsForSelectedFilesOfABankThatMayChange() {
        QFETCH(QStringList, selected);
        QFETCH(bool, readOnly);
        QFETCH(bool, enabled);
        const QString bank = FourFiles();
        if (readOnly) {
            // A header whose checksum fails opens for reading only.
            QFile f(bank);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(32932));  // HeaderCrc
            const QByteArray crc = f.read(1);
            QVERIFY(f.seek(32932));
            f.write(QByteArray(1, static_cast<char>(crc[0] ^ 0x5a)));
        }
        QVERIFY(Open(bank));
        const QByteArray before = ReadFile(bank);
        SelectCaptions(selected);
        QCOMPARE(Form().ActionNamed("MoveToFolderMenu")->isEnabled(), enabled);
        // Ctrl+M asks only where the menu item is on (and is cancelled here).
        if (enabled) m_ask.bankFolders.push_back(QString());
        QVERIFY(PressKey(Qt::Key_M, Qt::ControlModifier));
        QCOMPARE(m_ask.Texts("bankfolder").size(), enabled ? 1 : 0);
        QCOMPARE(ReadFile(bank), before);
    }

    void aBankChangedMeanwhileMovesNothingAndSaysWhy_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("told");  // empty: the error window
        QTest::newRow("a file deleted")
            << "delete"
            << "The bank was changed by another program since it was listed; nothing was moved.";
        QTest::newRow("the folder removed")
            << "rmdir"
            << "The bank has no folder called 'Other' any more; nothing was moved.";
        QTest::newRow("the bank file gone") << "gone"
                                            << "";
    }
    void aBankChangedMeanwhileMovesNothingAndSaysWhy() {
        QFETCH(QString, change);
        QFETCH(QString, told);
        const QString bank = FourFiles();
        QVERIFY(Open(bank));
        SelectCaptions({"a.txt", "b.txt"});
        QStringList expected;
        {
            Opened other(bank);
            if (change == "delete") {
                QCOMPARE(other.engine.DelFile(other.bank, 1), ChangeResult::Done);
                expected = {"b.txt=\\", "c.txt=\\", "d.txt=Work"};
            } else if (change == "rmdir") {
                QCOMPARE(other.engine.RemoveFolder(other.bank, "Other", false), FolderResult::Done);
                expected = {"a.txt=\\", "b.txt=\\", "c.txt=\\", "d.txt=Work"};
            }
        }
        ModalScript script;
        QString report;
        if (change == "gone") {
            QVERIFY(QFile::rename(bank, Path("elsewhere.bnk")));
            script.AcceptError(&report);
        }
        m_ask.bankFolders.push_back("Other");
        QVERIFY(PressKey(Qt::Key_M, Qt::ControlModifier));
        QTRY_VERIFY(script.Done());
        QVERIFY(Settle(Parts()));
        if (change == "gone") {
            QVERIFY2(report.startsWith("Error whilst "), qPrintable(report));
            QVERIFY2(report.contains("vault.bnk"), qPrintable(report));
            QCOMPARE(Where(Path("elsewhere.bnk")),
                     QStringList({"a.txt=\\", "b.txt=\\", "c.txt=\\", "d.txt=Work"}));
            return;
        }
        QCOMPARE(m_ask.Texts("tell"), QStringList{told});
        QCOMPARE(Where(bank), expected);
    }

    void theListsFilesDroppedOnAFolderMoveWithoutACopy_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("moves");
        QTest::newRow("on a folder item") << "Work" << true;
        QTest::newRow("on a file item") << "c.txt" << false;
        QTest::newRow("on the empty area") << "" << false;
        QTest::newRow("a drag from another bank") << "other bank" << false;
    }
    void theListsFilesDroppedOnAFolderMoveWithoutACopy() {
        QFETCH(QString, target);
        QFETCH(bool, moves);
        const QString bank = FourFiles();
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        SelectCaptions({"a.txt", "b.txt"});

        // The real gesture: the drag runs (this platform ends it at once, dropped nowhere) and
        // nothing is decrypted for it.
        QSignalSpy started(form.Window().ListView(), &BankListView::dragStarted);
        QWidget* viewport = form.Window().ListView()->ActiveView()->viewport();
        const QPoint from = CentreOf("a.txt");
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport, from + QPoint(0, 20));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 20));
        QCOMPARE(started.size(), 1);
        QVERIFY(!form.Controller().Busy());

        // The same data again, carried to the drop.
        SelectCaptions({"a.txt", "b.txt"});
        std::unique_ptr<ListDragData> data = form.DragOut().Prepare(form.Browse().SelectedFiles());
        QVERIFY(data);
        QString where = target;
        if (target == "other bank") {
            const QString other = Path("other.bnk");
            QVERIFY(QFile::copy(bank, other));
            QVERIFY(Open(other));
            where = "Work";
        }
        const QPoint at =
            where.isEmpty() ? viewport->rect().bottomRight() - QPoint(5, 5) : CentreOf(where);
        QVERIFY(where.isEmpty() || Row(where) >= 0);
        // A drag that began in another bank (which only a change of bank in the middle of
        // the drag can bring) may look like a move to the list, but moves nothing.
        const bool taken = DragAndDrop(*data, at);
        if (target != "other bank") QCOMPARE(taken, moves);
        const QStringList unchanged = {"a.txt=\\", "b.txt=\\", "c.txt=\\", "d.txt=Work"};
        QCOMPARE(Where(bank),
                 moves ? QStringList({"a.txt=Work", "b.txt=Work", "c.txt=\\", "d.txt=Work"})
                       : unchanged);
        if (target == "other bank") QCOMPARE(Where(Path("other.bnk")), unchanged);
        if (moves) {
            QCOMPARE(Row("a.txt"), -1);
            QCOMPARE(form.Window().StatusLine()->Messenger().Text(),
                     QString("2 file(s) moved to Work"));
        }
        // Nothing was decrypted: no copy, no drag folder, and the window asked nothing.
        QVERIFY(!data->CopiesRequested());
        QVERIFY(form.DragOut().Folders().empty());
        QCOMPARE(TemporaryEntries(), QStringList());
        QVERIFY(m_ask.Texts("tell").isEmpty() && m_ask.Texts("bankfolder").isEmpty());
    }
};

COFFERLANE_GUI_TEST_MAIN(TestMoveFiles)
#include "TestMoveFiles.moc"
