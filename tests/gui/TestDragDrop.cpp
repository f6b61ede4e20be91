// Files dropped on the main window, through real drag events carrying a URI list, and banked
// files dragged out of it: the list's mouse starting a real drag (which the offscreen platform
// ends at once, without a drop), and the drop asking the drag's data for the files, as a file
// manager does. Each bank is read back through a fresh engine, not through the window.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>

#include "BankController.h"
#include "BankListView.h"
#include "CommandFixture.h"
#include "FileDrag.h"
#include "ModalScript.h"
#include "SizeText.h"
#include "TStatusLine.h"

// Each test runs between the fixture's Begin and End. m_ask is used here in two ways: its queues
// (yesNo, saveFiles, newBanks, passwords) are filled before the program asks, and Texts(kind) and
// asked are read afterwards to see what was put to the user.
class TestDragDrop : public QObject, protected CommandFixture {
    Q_OBJECT

    // Drags `data` over the list and drops it there, as a file manager does. True when the
    // window took the drop; its questions and its work have run by the return.
    bool DropOnList(QMimeData& data) {
        ProgramParts& form = Parts();
        // The events go to the active view's viewport, because Qt item views take drag and drop
        // events there rather than on the view itself.
        QWidget* viewport = form.Window().ListView()->ActiveView()->viewport();
        const QPoint at = viewport->rect().center();
        // Copy and move are both offered, as a file manager offers them. If the window refuses the
        // enter event, the function stops here, so no drop event reaches a window that declined
        // the drag.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        // Accepting the drop is not enough: the window must also choose the copy action. A drop it
        // ignores, or takes as a move, counts as refused.
        if (!drop.isAccepted() || drop.dropAction() != Qt::CopyAction) return false;
        QTest::qWait(10);  // the drop is taken up after its event
        // The result of Settle is returned as it stands, so a drop whose work does not settle also
        // gives false.
        return Settle(form);
    }

    // setUrls gives the data the text/uri-list format. Remote URLs go through the same path as
    // local files, which the web case of refusedDrops relies on.
    static std::unique_ptr<QMimeData> UriList(const QList<QUrl>& urls) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    // Each path becomes a file URL. The window decides later what the path actually is: a file, a
    // folder, a link or the bank itself.
    static std::unique_ptr<QMimeData> Files(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        return UriList(urls);
    }

    // The data of a drag of the selection (nothing is extracted before a drop asks).
    std::unique_ptr<QMimeData> PrepareDrag() {
        // A null pointer means either that nothing in the selection could be carried (a folder
        // alone, as the mouse test shows) or that the preparation did not settle. Either way
        // callers can simply QVERIFY the pointer.
        std::unique_ptr<QMimeData> carried =
            Parts().DragOut().Prepare(Parts().Browse().SelectedFiles());
        if (!carried || !Settle(Parts())) return nullptr;
        return carried;
    }

    // Every entry of the program's temporary folder.
    static QStringList TemporaryEntries() {
        // Tests expect this list to be empty whenever no drop has asked for copies. Hidden is
        // included so leftover dot-entries are caught too.
        return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/cofferlane")
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

  private slots:
    void init() { Begin(); }
    void cleanup() { End(); }

    void droppedFilesLandInTheShownFolder() {
        // The bank holds old.txt at the top and an empty folder named Work. Showing Work makes it
        // the target of the drop.
        const QString bank = MakeBank({{"old.txt", "old"}}, {"Work"});
        QVERIFY(Open(bank));
        ProgramParts& form = Parts();
        form.Browse().ShowFolder("Work");
        // A 70000-byte file and a 3-byte file, so the content round trip is checked for both a
        // large and a tiny file.
        const QByteArray one = Pattern(70000, 1), two = Pattern(3, 2);
        auto data = Files({Source("one.bin", one), Source("two.txt", two)});
        QVERIFY(DropOnList(*data));
        // The list shows 2 rows because only Work is shown, and old.txt sits outside it.
        QCOMPARE(form.Window().StatusLine()->Panel0(), QString("2 of 2 scrambled"));
        QCOMPARE(form.Window().ListView()->Count(), 2);
        // Plain files need no question and no notice.
        QVERIFY(m_ask.Texts("yesno").isEmpty() && m_ask.Texts("tell").isEmpty());

        // Opened reads the bank through its own engine. Its files are indexed from 0 while Data
        // counts from 1, so files[1] and Data(2) both refer to one.bin.
        Opened check(bank);
        QCOMPARE(check.Names(), QStringList({"old.txt", "one.bin", "two.txt"}));
        QCOMPARE(check.files[1].record.Folder, std::string("Work"));
        QCOMPARE(check.files[2].record.Folder, std::string("Work"));
        QCOMPARE(check.Data(2), one);
        QCOMPARE(check.Data(3), two);
    }

    void aDroppedFolderIsAskedAboutOnceAndAddedFlatWithoutLinks_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void aDroppedFolderIsAskedAboutOnceAndAddedFlatWithoutLinks() {
        QFETCH(bool, answer);
        const QString bank = MakeBank({});
        QVERIFY(Open(bank));
        // tree/a.txt, tree/sub/b.bin, tree/sub/deeper/c.txt; a link to a file outside and a
        // link to a folder outside, whose file must not come in either.
        QVERIFY(QDir().mkpath(Path("tree/sub/deeper")));
        QVERIFY(QDir().mkpath(Path("outside")));
        const QByteArray a = "alpha", b = Pattern(3000, 5), c = Pattern(70000, 6);
        // Total content is 5 + 3000 + 70000 = 73005 bytes, the size the question must show.
        WriteFile(Path("tree/a.txt"), a);
        WriteFile(Path("tree/sub/b.bin"), b);
        WriteFile(Path("tree/sub/deeper/c.txt"), c);
        WriteFile(Path("outside/secret.txt"), "not to be added");
        // Two symbolic links: one to a file and one to a folder, both pointing outside the dropped
        // tree.
        QVERIFY(QFile::link(Path("outside/secret.txt"), Path("tree/link-to-file")));
        QVERIFY(QFile::link(Path("outside"), Path("tree/sub/link-to-folder")));
        // The bank's bytes are kept so the "no" case can show the file was not touched at all.
        const QByteArray before = ReadFile(bank);

        // The answer is queued before the drop, because the question is asked while the drop is
        // being handled.
        m_ask.yesNo.push_back(answer);
        auto data = Files({Path("tree")});
        QVERIFY(DropOnList(*data));

        const QStringList questions = m_ask.Texts("yesno");
        QCOMPARE(questions.size(), 1);
        // The count is 3, so both links are left out of it. trimmed() strips any spaces around
        // FormatBytes' text, as the question shows the size without them.
        const QString size = FormatBytes(static_cast<std::int32_t>(a.size() + b.size() + c.size()));
        QCOMPARE(questions[0],
                 QString("Add the 3 files (%1) in 'tree' and its subfolders?").arg(size.trimmed()));
        // The notice about the links comes in both the yes and the no case. Names are given
        // relative to the dropped folder's parent.
        const QStringList told = m_ask.Texts("tell");
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0], QString("2 item(s) not added: symbolic links are not followed, and only "
                                  "plain files are added.\ntree/link-to-file\n"
                                  "tree/sub/link-to-folder"));
        Opened check(bank);
        if (!answer) {
            QCOMPARE(ReadFile(bank), before);
            return;
        }
        QCOMPARE(check.Names(), QStringList({"a.txt", "b.bin", "c.txt"}));
        // Added flat: every file lands in the root folder "\\", whichever subfolder it came from.
        for (const auto& f : check.files) QCOMPARE(f.record.Folder, std::string("\\"));
        QCOMPARE(check.Data(1), a);
        QCOMPARE(check.Data(2), b);
        QCOMPARE(check.Data(3), c);
        QCOMPARE(Form().StatusLine()->Panel0(), QString("3 of 3 scrambled"));
    }

    void refusedDrops_data() {
        QTest::addColumn<QString>("drop");
        QTest::newRow("our own drag") << "own";
        QTest::newRow("the bank itself among the files") << "bank";
        QTest::newRow("the bank inside a dropped folder") << "bank in folder";
        QTest::newRow("no local file") << "web";
    }
    void refusedDrops() {
        QFETCH(QString, drop);
        const QString bank = MakeBank({{"kept.txt", "kept"}});
        QVERIFY(Open(bank));
        const QByteArray before = ReadFile(bank);
        ProgramParts& form = Parts();
        // The data of a drag made by our own list must be refused at the drop, and no copies may
        // be extracted for it.
        if (drop == "own") {
            // The data of a real drag out of our list.
            form.Window().ListView()->Select(Row("kept.txt"));
            std::unique_ptr<QMimeData> own = PrepareDrag();
            QVERIFY(own);
            QVERIFY(!DropOnList(*own));
            QCOMPARE(TemporaryEntries(), QStringList());  // nothing decrypted for it
        } else if (drop == "bank") {
            // The whole drop is refused when the bank is among the files, so first.txt is not
            // added either, as the checks below the branches confirm.
            auto data = Files({Source("first.txt", "first"), bank});
            QVERIFY(DropOnList(*data));
            QCOMPARE(m_ask.Texts("tell").size(), 1);
            QVERIFY(m_ask.Texts("tell")[0].startsWith(
                "You cannot vuvazizu the current bank file into itself!\n" + bank));
        } else if (drop == "bank in folder") {
            // Only the bank is left out; the rest of the folder goes in.
            auto data = Files({m_dir->path()});
            m_ask.yesNo.push_back(false);
            QVERIFY(DropOnList(*data));
            QCOMPARE(m_ask.Texts("tell").size(), 1);
            QVERIFY2(m_ask.Texts("tell")[0].contains("vault.bnk (the bank itself)"),
                     qPrintable(m_ask.Texts("tell")[0]));
        } else {
            // The drop is taken, but a URL that is not a local file only earns a status message.
            auto data = UriList({QUrl("https://example.org/file.txt")});
            QVERIFY(DropOnList(*data));
            QCOMPARE(form.Window().StatusLine()->Messenger().Text(),
                     QString("1 dropped item(s) not a local file; ignored"));
        }
        // Only these two cases pass with no question and no notice at all.
        if (drop == "own" || drop == "web")
            QVERIFY(m_ask.Texts("yesno").isEmpty() && m_ask.Texts("tell").isEmpty());
        QCOMPARE(ReadFile(bank), before);
        QCOMPARE(Opened(bank).Names(), QStringList({"kept.txt"}));
    }

    void aDropWithNoBankOpenAsksForANewBankFirst_data() {
        QTest::addColumn<bool>("create");
        QTest::newRow("created") << true;
        QTest::newRow("cancelled") << false;
    }
    void aDropWithNoBankOpenAsksForANewBankFirst() {
        QFETCH(bool, create);
        ProgramParts& form = Parts();
        const QString made = Path("dropped.bnk");
        // An empty name stands for a cancelled save dialog.
        m_ask.saveFiles.push_back(create ? made : QString());
        if (create)
            m_ask.newBanks.push_back(
                Questions::NewBankChoice{88, SecureString(kPassword.toStdString())});
        auto data = Files({Source("first.txt", "hello")});
        QVERIFY(DropOnList(*data));
        // When the bank is created, two questions come: the save dialog, then the new-bank
        // question. When cancelled, only the dialog comes.
        QCOMPARE(m_ask.asked.size(), create ? 2u : 1u);
        QCOMPARE(m_ask.asked[0].kind, QString("newfile"));
        QCOMPARE(form.Controller().IsOpen(), create);
        if (!create) {
            QVERIFY(!QFile::exists(made));
            return;
        }
        Opened check(made);
        QVERIFY(check.Ok());
        QCOMPARE(check.Names(), QStringList({"first.txt"}));
        QCOMPARE(check.Data(1), QByteArray("hello"));
    }

    void aDragOffersOwnerOnlyCopiesUntilTheBankCloses_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("bank closed") << "close";
        QTest::newRow("another bank opened") << "other";
        QTest::newRow("program closed") << "exit";
        QTest::newRow("bank locked") << "lock";
    }
    void aDragOffersOwnerOnlyCopiesUntilTheBankCloses() {
        QFETCH(QString, ending);
        const QByteArray a = Pattern(40000, 3), b = Pattern(17, 4);
        const QString bank = MakeBank({{"a.bin", a}, {"b.txt", b}, {"c.txt", "c"}}, {"Folder"});
        QVERIFY(Open(bank));
        SelectCaptions({"a.bin", "b.txt", "Folder"});
        std::unique_ptr<QMimeData> data = PrepareDrag();
        QVERIFY(data);
        // kOwnFormat marks the data as our own drag, which is how refusedDrops makes its "own"
        // case.
        QVERIFY(data->hasFormat(FileDrag::kOwnFormat));
        const QList<QUrl> urls = data->urls();
        // Three captions were selected but only two URLs come back, because the folder Folder is
        // not carried.
        QCOMPARE(urls.size(), 2);
        QStringList names;
        for (const QUrl& u : urls) {
            QVERIFY(u.isLocalFile());
            names << QFileInfo(u.toLocalFile()).fileName();
            // 0x0077 masks the group and other permission bits, so the copies must be readable by
            // their owner alone.
            QCOMPARE(QFileInfo(u.toLocalFile()).permissions() & 0x0077, QFileDevice::Permissions());
        }
        QCOMPARE(names, QStringList({"a.bin", "b.txt"}));
        QCOMPARE(ReadFile(urls[0].toLocalFile()), a);
        QCOMPARE(ReadFile(urls[1].toLocalFile()), b);
        // folder is the directory holding the copies, and folder.path() is its parent, the
        // program's temporary root.
        const QFileInfo folder(QFileInfo(urls[0].toLocalFile()).path());
        QCOMPARE(folder.path(), qEnvironmentVariable("XDG_RUNTIME_DIR") + "/cofferlane");
        QCOMPARE(folder.permissions() & 0x0077, QFileDevice::Permissions());

        // A file manager copies after the drop has returned: the copies are still there.
        QTest::qWait(20);
        QVERIFY(QFile::exists(urls[0].toLocalFile()));
        if (ending == "close") {
            Form().ResetBankState();
        } else if (ending == "lock") {
            // An empty password leaves the bank locked, so the unlock question is asked once and
            // fails.
            m_ask.passwords.push_back(QString());  // stays locked
            QVERIFY(Parts().Commands().Lock().Lock());
            // QTRY_COMPARE is used because the password question arrives only after the lock's
            // work has run.
            QTRY_COMPARE(m_ask.Texts("password"), QStringList{bank});
            QVERIFY(Settle(Parts()));
            QVERIFY(!Parts().Controller().IsOpen());
        } else if (ending == "other") {
            const QString other = Path("other.bnk");
            QVERIFY(QFile::copy(bank, other));
            QVERIFY(Open(other));
        } else {
            // What a killed program left goes too.
            QVERIFY(QDir().mkpath(folder.path() + "/drag-left-by-a-killed-program"));
            WriteFile(folder.path() + "/drag-left-by-a-killed-program/old.txt", "plain");
            // The first close is refused while the closing work runs on the worker. The window
            // hides only after that work settles.
            QVERIFY(!Form().close());  // the closing work runs on the worker first
            QVERIFY(Settle(Parts()));
            QTRY_VERIFY(!Form().isVisible());
        }
        // Every ending removes the copies, their folder, and any leftover folder beside them.
        for (const QUrl& u : urls) QVERIFY(!QFile::exists(u.toLocalFile()));
        QVERIFY(!QFileInfo::exists(folder.filePath()));
        QVERIFY(!QFileInfo::exists(folder.path() + "/drag-left-by-a-killed-program"));
    }

    void theListsMouseStartsADragAtOnceBeyondTenPixels_data() {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("alsoSelected");
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<bool>("drags");
        // (9, 9) does not drag while (10, 0) does, so the ten-pixel threshold is checked on each
        // axis separately, not on their sum.
        QTest::newRow("9 pixels on both axes") << "a.txt"
                                               << "" << QPoint(9, 9) << false;
        QTest::newRow("10 pixels across") << "a.txt"
                                          << "" << QPoint(10, 0) << true;
        QTest::newRow("10 pixels up") << "a.txt"
                                      << "" << QPoint(0, -10) << true;
        // Over a folder the gesture still starts a drag, even though nothing can be carried.
        QTest::newRow("a folder alone (the gesture, nothing to drag)")
            << "Folder"
            << "" << QPoint(30, 0) << true;
        QTest::newRow("one of two selected, dragged") << "a.txt"
                                                      << "b.txt" << QPoint(0, 10) << true;
        // A 3-pixel move is a plain click, which later reduces the two-row selection to the
        // pressed row.
        QTest::newRow("one of two selected, not dragged") << "a.txt"
                                                          << "b.txt" << QPoint(3, 3) << false;
    }
    void theListsMouseStartsADragAtOnceBeyondTenPixels() {
        QFETCH(QString, pressed);
        QFETCH(QString, alsoSelected);
        QFETCH(QPoint, move);
        QFETCH(bool, drags);
        QVERIFY(Open(MakeBank({{"a.txt", "alpha"}, {"b.txt", "beta"}}, {"Folder"})));
        ProgramParts& form = Parts();
        // The second row is selected only when a row names one. Otherwise the press alone selects
        // the pressed row.
        if (!alsoSelected.isEmpty()) SelectCaptions({pressed, alsoSelected});
        QAbstractItemView* view = form.Window().ListView()->ActiveView();
        QWidget* viewport = view->viewport();
        // The press lands on the centre of the pressed row's cell, so the move is measured from
        // there.
        const QPoint at = view->visualRect(view->model()->index(Row(pressed), 0)).center();
        QSignalSpy started(form.Window().ListView(), &BankListView::dragStarted);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(viewport, at + move);
        // The real drag has run (this platform ends it at once, dropped nowhere), and nothing
        // was decrypted for it: only a drop outside the program asks for copies.
        QCOMPARE(started.size(), drags ? 1 : 0);
        // The controller is not busy: starting a drag extracts nothing.
        QVERIFY(!form.Controller().Busy());
        if (pressed == "Folder")  // folders are not dragged
            QVERIFY(!form.DragOut().Prepare(form.Browse().SelectedFiles()));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at + move);
        QVERIFY(Settle(form));
        // No copy folders are recorded, whether or not the drag ran.
        QVERIFY(form.DragOut().Folders().empty());
        QCOMPARE(TemporaryEntries(), QStringList());
        QVERIFY(!form.Window().StatusLine()->Messenger().Text().contains("Drag"));
        if (!drags && !alsoSelected.isEmpty())  // a plain click on one of them selects it alone
            QCOMPARE(form.Window().ListView()->SelectedRows(), QList<int>({Row(pressed)}));
    }

    void aDropBeforeTheCopiesAreReadyWaitsForThem() {
        // The file manager asks for the data at the drop; only then are the files extracted.
        const QByteArray big = Pattern(24 << 20, 8), small = "beta";
        QVERIFY(Open(MakeBank({{"big.bin", big}, {"b.txt", small}})));
        SelectCaptions({"big.bin", "b.txt"});
        ProgramParts& form = Parts();
        bool progressShown = false;
        const auto shown = connect(
            &form.Controller().Events(), &WorkerEvents::progressBegin, this,
            [&](int window) { progressShown |= window == int(ProgressWindow::Extracting); });
        std::unique_ptr<QMimeData> data = form.DragOut().Prepare(form.Browse().SelectedFiles());
        QVERIFY(data);
        QVERIFY(Settle(form));
        // Preparing alone extracts nothing; the temporary folder stays empty until urls() is
        // asked.
        QCOMPARE(TemporaryEntries(), QStringList());
        const QList<QUrl> urls = data->urls();  // extracts, and waits for the extraction
        disconnect(shown);
        QVERIFY(progressShown);    // the progress window was up while the drop waited
        QCOMPARE(urls.size(), 2);  // in bank order
        QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), QString("b.txt"));
        QCOMPARE(ReadFile(urls[0].toLocalFile()), small);
        QCOMPARE(ReadFile(urls[1].toLocalFile()), big);
        QVERIFY(Settle(form));
        // Asked again (a file manager may ask twice), the same copies.
        QCOMPARE(data->urls(), urls);
        QCOMPARE(form.DragOut().Folders().size(), 1u);
    }

    void aCancelledOrFailedExtractionGivesTheDropNothing_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("Cancel while the drop waits") << "cancel";
        QTest::newRow("the file gone from the bank") << "stale";
        QTest::newRow("the bank file gone") << "error";
        QTest::newRow("no room for the copy") << "disk full";
    }
    void aCancelledOrFailedExtractionGivesTheDropNothing() {
        QFETCH(QString, ending);
        // 64 << 20 is 64 MiB, for the one selected file.
        const QByteArray big = Pattern(64 << 20, 9);
        const QString bank = MakeBank({{"big.bin", big}, {"small.txt", "s"}});
        QVERIFY(Open(bank));
        SelectCaptions({"big.bin"});
        ProgramParts& form = Parts();
        ModalScript script;
        QString report;
        if (ending == "stale") {
            // Another program deletes the file after it was listed.
            Opened other(bank);
            // A second engine deletes the file after the window listed it, so the window's list no
            // longer matches the bank.
            QCOMPARE(other.engine.DelFile(other.bank, 1), ChangeResult::Done);
        } else if (ending == "error") {
            QVERIFY(QFile::remove(bank));
            // AcceptError answers the error box and stores its text in report, which is checked
            // after settling.
            script.AcceptError(&report);
        } else if (ending == "disk full") {
            QVERIFY(RouteThroughFaulty());
            // Writes through the faulty route are made to fail for good, so the copy cannot be
            // written.
            m_faulty.Arm(test::FaultOp::Write, 1, /*forGood=*/true);
            script.AcceptError(&report);
        } else {
            auto* window = form.Progress().Window(ProgressWindow::Extracting);
            // Cancel is clicked as soon as extraction progress begins, which is while urls() below
            // is waiting.
            connect(&form.Controller().Events(), &WorkerEvents::progressBegin, window,
                    [window](int which) {
                        if (which == int(ProgressWindow::Extracting))
                            window->CancelButton()->click();
                    });
        }
        std::unique_ptr<QMimeData> data = form.DragOut().Prepare(form.Browse().SelectedFiles());
        QVERIFY(data);
        // The URL format is offered from the start, before any extraction, so the drop target sees
        // files on offer even though none arrive.
        QVERIFY(data->hasUrls());  // offered all along
        QCOMPARE(data->urls(), QList<QUrl>());
        // The raw text/uri-list data is empty as well, not just the decoded list.
        QCOMPARE(data->data("text/uri-list"), QByteArray());
        QVERIFY(Settle(form));
        // script.Done() confirms that each scripted answer, such as the error box in the error and
        // disk-full cases, was used.
        QVERIFY(script.Done());
        QVERIFY(Unroute());
        // A failed or cancelled extraction leaves no copy folder behind.
        QVERIFY(form.DragOut().Folders().empty());
        QCOMPARE(TemporaryEntries(), QStringList());
        if (ending == "cancel")
            QCOMPARE(form.Window().StatusLine()->Messenger().Text(), QString("Drag cancelled"));
        if (ending == "stale")
            QCOMPARE(form.Window().StatusLine()->Messenger().Text(),
                     QString("1 file(s) left out of the drag: another program changed the bank"));
        if (ending == "error") QVERIFY2(report.startsWith("Error whilst "), qPrintable(report));
        if (ending == "disk full") {
            // The copy it was writing is named, and no other program is blamed.
            QVERIFY2(report.endsWith("/big.bin: No space left on device"), qPrintable(report));
            QVERIFY(!form.Window().StatusLine()->Messenger().Text().contains("another program"));
        }
    }
};

COFFERLANE_GUI_TEST_MAIN(TestDragDrop)
#include "TestDragDrop.moc"
