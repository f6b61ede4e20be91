// Renders the program's windows to PNG files for a look by eye: the main window on a sample
// bank in each view style, every dialog, and the progress windows. Run by screenshots.sh
// under Xvfb; the first argument is the output folder.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <atomic>
#include <functional>

#include "AppPaths.h"
#include "AppPreferences.h"
#include "BankBrowser.h"
#include "BankController.h"
#include "BankListView.h"
#include "CofferlaneApplication.h"
#include "DialogQuestions.h"
#include "ErrorReporter.h"
#include "IconCodec.h"
#include "OpenedFiles.h"
#include "OpenedFilesWindow.h"
#include "ProgressWindows.h"
#include "RecentBanks.h"
#include "TMainForm.h"
#include "TMessageWindow.h"
#include "TStatusLine.h"
#include "Tpreferences.h"
#include "TrayPresence.h"
#include "bank/BankEngine.h"
#include "commands/CommandSet.h"
#include "commands/LockCommand.h"
#include "dialogs/ProgressDialog.h"
#include "dialogs/RecoveryReportWindow.h"
#include "dialogs/TAboutForm.h"
#include "dialogs/TBankProperties.h"
#include "dialogs/TErrorForm.h"
#include "dialogs/TFilePropertiesDlg.h"
#include "dialogs/THelpWindow.h"
#include "dialogs/TNewBankOptions.h"
#include "dialogs/TNewFolderForm.h"
#include "dialogs/TPasswordDlg.h"
#include "dialogs/TSplashBox.h"
#include "dialogs/TStatus.h"
#include "dialogs/TWaitExecutedForm.h"
#include "dialogs/Taddstatus.h"
#include "dialogs/Tdescramblingform.h"
#include "dialogs/Textractstatus.h"
#include "dialogs/Treindexstatus.h"
#include "dialogs/Tscramblingform.h"
#include "program/ProgramParts.h"
#include "program/StartSequence.h"

using namespace cofferlane;

namespace {

// The folder every PNG goes to. main sets it before the first Save.
QString g_out;

// Five rounds of event processing with 20 ms pauses, about 100 ms in all, let queued layout and
// repaint events finish before a grab.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// Waits for the bank controller's job (opening the bank, a command) to finish.
void Idle(ProgramParts& main) {
    // Events are processed while polling, so the worker's completion can reach the controller;
    // otherwise Busy would never clear.
    while (main.Controller().Busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    Settle();
}

// Saves the next modal window (a question) and answers it with `button`.
void SaveModal(const QString& name, QMessageBox::StandardButton button) {
    // Retries every 50 ms until a QMessageBox is the active modal window; the box's own event loop
    // runs the timer. It must be called before the action that shows the box, because that action
    // blocks in the modal loop. The grab comes before the click, which closes the box.
    QTimer::singleShot(50, [name, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            SaveModal(name, button);
            return;
        }
        box->grab().save(QDir(g_out).filePath(name + ".png"));
        box->button(button)->click();
    });
}

// Settles first, so the grab shows the widget's latest state.
void Save(QWidget* w, const QString& name) {
    Settle();
    w->grab().save(QDir(g_out).filePath(name + ".png"));
}

// The file is closed when f goes out of scope; open and write failures are ignored.
void Sample(const QString& dir, const QString& name, const QByteArray& bytes) {
    QFile f(QDir(dir).filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Builds the sample bank with a BankEngine directly and silent events, so no window takes part.
// The results of the engine calls are discarded. The source files go under dir/src, with sizes far
// apart so the size column and sorting by size show distinct values.
QString MakeBank(const QString& dir) {
    NullBankEvents quiet;
    BankEngine engine(quiet);
    Bank bank;
    const QString path = QDir(dir).filePath("Household.bnk");
    bank.InitNew(path.toStdString(), 88, "screenshots");
    (void)engine.CreateBank(bank);
    (void)engine.AddFolder(bank, "Letters");
    (void)engine.AddFolder(bank, "Photos");
    const QString src = QDir(dir).filePath("src");
    QDir().mkpath(src);
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(70, 130, 180));
    picture.save(QDir(src).filePath("harbour.png"));
    Sample(src, "passwords.txt", QByteArray(1536, 'x'));
    Sample(src, "tax-return-2025.pdf", QByteArray(250000, 'p'));
    Sample(src, "budget.ods", QByteArray(42000, 'o'));
    Sample(src, "wedding-speech.odt", QByteArray(18000, 'w'));
    Sample(src, "backup.zip", QByteArray(3300000, 'z'));
    Sample(src, "recording.mp3", QByteArray(900000, 'm'));
    Sample(src, "notes.html", QByteArray(5000, 'h'));
    Sample(src, "insurance.txt", QByteArray(700, 'i'));
    // Fills an IconImage from its start with the bytes IconCodec gives for the path.
    const IconProvider icons = [](const std::string& s) -> std::optional<IconImage> {
        const QByteArray b = IconCodec::ForFile(QString::fromStdString(s), true);
        IconImage image;
        std::copy(b.begin(), b.end(), image.begin());
        return image;
    };
    // "\\" is the bank's root folder, the same name ShowFolder is given below.
    const struct {
        const char* name;
        const char* folder;
    } files[] = {{"passwords.txt", "\\"},
                 {"tax-return-2025.pdf", "\\"},
                 {"budget.ods", "\\"},
                 {"backup.zip", "\\"},
                 {"recording.mp3", "\\"},
                 {"notes.html", "\\"},
                 {"wedding-speech.odt", "Letters"},
                 {"insurance.txt", "Letters"},
                 {"harbour.png", "Photos"}};
    for (const auto& f : files)
        (void)engine.AddFile(bank, QDir(src).filePath(f.name).toStdString(), f.folder, icons);
    return path;
}

// Answers the password dialog when it comes up.
void AnswerPassword(const QString& password) {
    // Works the same way as SaveModal, but waits for a TPasswordDlg, fills its Password edit and
    // clicks OKBtn.
    QTimer::singleShot(50, [password] {
        auto* dlg = qobject_cast<TPasswordDlg*>(QApplication::activeModalWidget());
        if (dlg == nullptr) {
            AnswerPassword(password);
            return;
        }
        dlg->findChild<QLineEdit*>("Password")->setText(password);
        dlg->findChild<QPushButton*>("OKBtn")->click();
    });
}

}  // namespace

namespace {

// Runs `act` on the active modal window once it accepts it (returns true).
void WhenModal(const std::function<bool(QWidget*)>& act) {
    // act gets whatever window is modal, possibly nullptr, and returns false to be asked again 50
    // ms later. Several of these may wait at once; because each accepts only its own window, they
    // can be registered in any order.
    QTimer::singleShot(50, [act] {
        if (!act(QApplication::activeModalWidget())) WhenModal(act);
    });
}

// The file properties and both pages of the bank properties, opened by their commands on
// the shown bank, with a bank comment and three failed password attempts to show.
void SavePropertiesDialogs(ProgramParts& main) {
    // Shows the root folder and waits, so the header job below runs on an idle controller.
    main.Browse().ShowFolder(QStringLiteral("\\"));
    Idle(main);
    (void)main.Controller().Run(
        QStringLiteral("Writing bank header"), [](BankEngine& engine, Bank& bank) {
            // Each attempt reads the header afresh, so they come first.
            for (const char* typed : {"letmein", "password1", "hunter2"})
                (void)engine.RecordFailedAttempt(bank, typed);
            // The comments and the cleared AttemptsPending flag are written in one ChangeHeader
            // call, after the three attempts.
            engine.ChangeHeader(bank, [&](Bank& b) {
                engine.SetBankComment(b, 1, "Household papers, scanned in 2026.");
                engine.SetBankComment(b, 2, "Ask Sam before deleting anything.");
                b.header.AttemptsPending = false;
            });
        });
    Idle(main);
    // Finds the file by caption, since the list order depends on the view.
    for (int row = 0; row < main.Window().ListView()->Count(); ++row)
        if (main.Window().ListView()->Caption(row) == QLatin1String("tax-return-2025.pdf"))
            main.Window().ListView()->Select(row);
    // A TBankProperties window is refused outright, so this handler takes only the file dialog and
    // leaves the bank dialog to the next one.
    WhenModal([](QWidget* w) {
        auto* dialog = qobject_cast<TFilePropertiesDlg*>(w);
        if (dialog == nullptr || qobject_cast<TBankProperties*>(w) != nullptr) return false;
        dialog->findChild<QLineEdit*>("CommentEdit")->setText(QStringLiteral("Filed in March"));
        Save(dialog, "file-properties");
        dialog->reject();
        return true;
    });
    // Triggered after the handler is registered, because the dialog blocks in its modal loop.
    main.Window().ActionNamed("PropertiesDropDown")->trigger();
    Idle(main);
    WhenModal([](QWidget* w) {
        auto* dialog = qobject_cast<TBankProperties*>(w);
        if (dialog == nullptr) return false;
        Save(dialog, "bank-properties-general");
        dialog->ShowPage(TBankProperties::Security);
        Save(dialog, "bank-properties-security");
        dialog->reject();
        return true;
    });
    main.Window().ActionNamed("BankPropertiesMenu")->trigger();
    Idle(main);
}

}  // namespace

// Each step waits with Idle or Settle before its shot, so the windows show the result of the step
// before.
int main(int argc, char** argv) {
    CofferlaneApplication app(argc, argv);
    InitResources();
    UseIconTheme();
    // Without an argument, the PNGs go to "screenshots" under the current folder.
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_out);
    // The temporary folder serves as the config folder, so the user's own settings are never read
    // or changed, and it is removed at exit.
    QTemporaryDir home;
    AppPaths::SetConfigDirOverride(home.path());
    {
        // Written before ProgramParts is built, so the program starts with these settings.
        QFile ini(QDir(home.path()).filePath("Cofferlane.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(
            "[Internal]\nCheck Association=0\nNice Scrolling Messages=1\n"
            "Scrolling Status Message Speed=0\n");
    }
    // AnswerPassword below gives the same string that MakeBank passed to InitNew.
    const QString bank = MakeBank(home.path());

    // The password answer is registered before the window is shown, so its timer is already
    // waiting when opening the bank asks.
    ProgramParts main({bank});
    main.Window().move(80, 60);
    AnswerPassword(QStringLiteral("screenshots"));
    main.Window().show();
    QCoreApplication::sendPostedEvents();
    main.Window().resize(640, 400);
    Idle(main);
    // A selected row makes the highlight show in every view style.
    main.Window().ListView()->Select(1);
    main.Window().StatusMessage(QStringLiteral("Bank opened."));
    main.Window().LargeIconsMenuClick();
    Save(&main.Window(), "main-large-icons");
    main.Window().SmallIconsMenuClick();
    Save(&main.Window(), "main-small-icons");
    main.Window().ListIconsMenuClick();
    Save(&main.Window(), "main-list");
    main.Window().DetailsIconsMenuClick();
    Save(&main.Window(), "main-details");
    // Opens the item second from the end of the list.
    main.Browse().OpenFolderItem(main.Window().ListView()->Count() - 2);
    Save(&main.Window(), "main-details-folder");
    main.Browse().ShowFolder(QStringLiteral("\\"));
    main.Browse().FilterBox()->setText(QStringLiteral("tax"));
    main.Browse().FilterBox()->setFocus();
    Save(&main.Window(), "main-filter");
    main.Browse().FilterBox()->clear();
    // Sorted by size, largest first, as two clicks on the Size header leave it.
    main.Window().ListView()->ClickSort(1);
    main.Window().ListView()->ClickSort(1);
    main.Window().ListView()->Select(2);
    Save(&main.Window(), "main-details-sorted");
    // Back to unsorted, so the row numbers used further down match the bank's own order.
    main.Window().ListView()->SetSort(BankListView::NoSortColumn, Qt::AscendingOrder);
    main.Window().ReDrawList();

    // File > Recent Banks, with a path whose line break is shown escaped.
    {
        // Uses the same settings object as the running window, so its menu shows the change.
        RecentBanks recent(main.Preferences().SettingsValues());
        const QStringList before = recent.Paths();
        recent.Remember(QStringLiteral("/home/sam/Archive/Old\nletters & bills.bnk"));
        // After the new path, the earlier paths are remembered again, from last to first.
        for (auto it = before.crbegin(); it != before.crend(); ++it) recent.Remember(*it);
        auto* menu = main.Window().findChild<QMenu*>(QStringLiteral("RecentBanksMenu"));
        menu->popup(main.Window().geometry().center());
        Save(menu, "menu-recent-banks");
        menu->close();
    }

    // prepare runs before show, so the shot holds the filled-in content. Each widget is hidden
    // afterwards so it cannot cover the next one.
    const auto shot = [](QWidget* w, const QString& name,
                         const std::function<void()>& prepare = {}) {
        if (prepare) prepare();
        w->show();
        Save(w, name);
        w->hide();
    };
    shot(main.Dialogs().NewBankOptions(), "dialog-new-bank");
    shot(main.Dialogs().PasswordDlg(), "dialog-password");
    shot(main.Dialogs().NewFolderForm(), "dialog-new-folder");
    shot(main.WaitExecutedForm(), "dialog-wait-executed",
         [&] { main.WaitExecutedForm()->SetFileName("/run/user/1000/cofferlane/budget.ods"); });
    shot(main.Errors().ErrorForm(), "dialog-error", [&] {
        main.Errors().ErrorForm()->SetMessage(
            "Error whilst Adding a file to the bank\nI/O error 32\n"
            "File is being used by another application");
    });
    shot(main.AboutForm(), "dialog-about");
    shot(main.MessageWindow(), "dialog-message-log");
    // HelpContents shows the help window itself, so it is saved directly rather than through shot.
    main.Window().HelpContents();
    Save(main.HelpWindow(), "dialog-help");
    main.HelpWindow()->hide();
    // Preferences, a shot a page (each show starts on the first).
    main.Preferences().PreferencesDialog()->show();
    const char* pages[] = {"preferences-general", "preferences-advanced", "preferences-bank"};
    // Indices 0 to 2 match the three names in pages.
    for (int page = 0; page < 3; ++page) {
        main.Preferences()
            .PreferencesDialog()
            ->findChild<QTabWidget*>("PageControl1")
            ->setCurrentIndex(page);
        Save(main.Preferences().PreferencesDialog(), pages[page]);
    }
    main.Preferences().PreferencesDialog()->hide();
    TSplashBox splash;
    shot(&splash, "splash");

    // The progress windows are driven by hand, outside any job, and each one ends before the next
    // begins.
    main.Progress().ProgressBegin(ProgressWindow::Adding, "");
    main.Progress().ProgressStep(ProgressWindow::Adding, 60);
    Save(main.Progress().Window(ProgressWindow::Adding), "progress-adding");
    main.Progress().ProgressEnd(ProgressWindow::Adding);
    main.Progress().ProgressBegin(ProgressWindow::Extracting, "");
    main.Progress().ProgressStep(ProgressWindow::Extracting, 35);
    Save(main.Progress().Window(ProgressWindow::Extracting), "progress-extracting");
    main.Progress().ProgressEnd(ProgressWindow::Extracting);
    main.Progress().ProgressBegin(ProgressWindow::ReIndexing, "");
    main.Progress().ProgressStep(ProgressWindow::ReIndexing, 80);
    Save(main.Progress().Window(ProgressWindow::ReIndexing), "progress-reindexing");
    main.Progress().ProgressEnd(ProgressWindow::ReIndexing);
    main.Progress().ProgressBegin(ProgressWindow::Sealing, "");
    Save(main.Progress().Window(ProgressWindow::Sealing), "progress-sealing");
    main.Progress().ProgressEnd(ProgressWindow::Sealing);
    main.Progress().ProgressBegin(ProgressWindow::Status, "Generating Full File CRC");
    main.Progress().ProgressStep(ProgressWindow::Status, 50);
    Save(main.Progress().Window(ProgressWindow::Status), "progress-status");
    main.Progress().ProgressEnd(ProgressWindow::Status);

    // The questions the commands ask, as real message boxes.
    main.Browse().ShowFolder(QStringLiteral("\\"));
    Idle(main);
    main.Window().ListView()->Select(0);
    main.Window().ListView()->Select(1, true);
    // Registered before the trigger, because the question blocks. No leaves both selected files in
    // the bank.
    SaveModal("question-delete", QMessageBox::No);
    main.Window().ActionNamed("DeleteMenu")->trigger();
    Idle(main);
    // The NameCollision call below is modal and waits; this handler saves the box and clicks Skip.
    WhenModal([](QWidget* w) {
        if (w == nullptr || w->objectName() != QLatin1String("NameCollisionBox")) return false;
        Save(w, "question-name-collision");
        w->findChild<QPushButton*>(QStringLiteral("Skip"))->click();
        return true;
    });
    (void)main.Dialogs().NameCollision(QStringLiteral("tax-return-2025.pdf"),
                                       QStringLiteral("/home/sam/Documents"));

    // Busy: a job holds the worker with its progress window up; the commands wait.
    std::atomic<bool> go{false};
    (void)main.Controller().Run(QStringLiteral("Vuvazizing files"), [&go](BankEngine&, Bank&) {
        while (!go) QThread::msleep(5);
    });
    // The worker is held by the job above until go is set, so the controller stays busy while this
    // window is shown by hand.
    main.Progress().ProgressBegin(ProgressWindow::Adding, "");
    main.Progress().ProgressStep(ProgressWindow::Adding, 45);
    main.Window().StatusLine()->SetPanel0(QStringLiteral("1 of 3 scrambled"));
    Settle();
    {
        // The whole screen area of both windows, as the user sees them.
        const QRect area = main.Window().frameGeometry().united(
            main.Progress().Window(ProgressWindow::Adding)->frameGeometry());
        // The pixmap is sized and scaled by the device pixel ratio to match what grab returns. Any
        // part of the combined rectangle that neither window covers stays dark grey.
        QPixmap busy(area.size() * main.Window().devicePixelRatioF());
        busy.setDevicePixelRatio(main.Window().devicePixelRatioF());
        busy.fill(Qt::darkGray);
        QPainter p(&busy);
        // Each grab is placed at its window's offset from the top-left of the combined rectangle.
        p.drawPixmap(main.Window().geometry().topLeft() - area.topLeft(), main.Window().grab());
        p.drawPixmap(
            main.Progress().Window(ProgressWindow::Adding)->geometry().topLeft() - area.topLeft(),
            main.Progress().Window(ProgressWindow::Adding)->grab());
        p.end();
        busy.save(QDir(g_out).filePath("main-busy.png"));
    }
    main.Progress().ProgressEnd(ProgressWindow::Adding);
    // Set only after the shot; then Idle waits for the job to notice the flag and end.
    go = true;
    Idle(main);

    SavePropertiesDialogs(main);

    // The notification-area icon's menu (here without a notification area, so without Hide).
    main.Tray().TarPopup()->popup(main.Window().geometry().center());
    Save(main.Tray().TarPopup(), "tray-menu");
    main.Tray().TarPopup()->close();

    // Locked: the window emptied, then the password asked again for the same bank.
    WhenModal([&main](QWidget* w) {
        auto* dlg = qobject_cast<TPasswordDlg*>(w);
        if (dlg == nullptr) return false;
        Save(&main.Window(), "main-locked");
        Save(dlg, "question-lock-password");
        dlg->findChild<QLineEdit*>("Password")->setText(QStringLiteral("screenshots"));
        dlg->findChild<QPushButton*>("OKBtn")->click();
        return true;
    });
    // The wait is capped at 1500 rounds, until the controller reports the bank open again.
    if (main.Commands().Lock().Lock()) {
        for (int i = 0; i < 1500 && !main.Controller().IsOpen(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    }
    Idle(main);

    // The question a folder dropped from the file manager brings, answered No.
    {
        // A folder with a subfolder and three files to drop.
        const QString tree = QDir(home.path()).filePath("Scans");
        QDir().mkpath(tree + "/2025");
        Sample(tree, "passport.pdf", QByteArray(180000, 's'));
        Sample(tree + "/2025", "receipt-0412.pdf", QByteArray(64000, 'r'));
        Sample(tree + "/2025", "receipt-0519.pdf", QByteArray(72000, 'r'));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(tree)});
        QWidget* list = main.Window().ListView()->ActiveView()->viewport();
        const QPointF at = list->rect().center();
        // The enter event is sent before the drop, the order a real drag delivers them.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list, &drop);
        // No keeps the dropped folder out of the bank.
        SaveModal("question-drop-folder", QMessageBox::No);
        Settle();
        Idle(main);
    }

    // A banked file opened with its program (none is started here), then changed by it: the
    // confirmation, the question the change brings, answered No, and the Open Files list.
    {
        // A launcher that does nothing, so opening a file starts no program.
        main.Opened().SetLauncher([](const QString&, std::function<void()>) {});
        main.Browse().ShowFolder(QStringLiteral("\\"));
        Idle(main);
        for (int row = 0; row < main.Window().ListView()->Count(); ++row)
            if (main.Window().ListView()->Caption(row) == QStringLiteral("passwords.txt"))
                main.Window().ListView()->Select(row);
        SaveModal("question-open-file", QMessageBox::Yes);
        main.Window().ActionNamed("Open1")->trigger();
        Idle(main);
        // Only when a copy was made. Rewriting it with 1600 bytes instead of 1536 makes CheckNow
        // see a change and ask; the answer is No.
        if (!main.Opened().Copies().empty()) {
            Sample(QString::fromStdString(main.Opened().Copies()[0].folder), "passwords.txt",
                   QByteArray(1600, 'y'));
            SaveModal("question-copy-changed", QMessageBox::No);
            main.Opened().CheckNow();
            Save(&main.OpenedWindow(), "open-files");
        }
    }

    // A damaged bank (its header overwritten): the failed open offers recovery, the new bank's
    // name is asked, the report is shown, and the recovered bank opens.
    {
        main.Opened().WipeAll();  // the changed copy above would be asked about first
        const QString damaged = QDir(home.path()).filePath("Damaged.bnk");
        // ReadWrite does not truncate, so only the first kBankHeaderSize bytes become zeros and
        // the rest of the file stays as it was.
        QFile::copy(bank, damaged);
        QFile f(damaged);
        f.open(QIODevice::ReadWrite);
        f.write(QByteArray(static_cast<qsizetype>(kBankHeaderSize), '\0'));
        f.close();
        // All three handlers are registered before OpenBank, and each takes only its own window.
        // So the recovery question, the save dialog and the report are answered in whatever order
        // they appear.
        WhenModal([](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr) return false;
            for (QAbstractButton* b : box->buttons()) {
                // Of the box's buttons, only the one whose text starts with "Recover its files" is
                // clicked.
                if (!b->text().startsWith(QStringLiteral("Recover its files"))) continue;
                Save(box, "question-recover");
                b->click();
                return true;
            }
            return false;
        });
        WhenModal([](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog == nullptr) return false;
            Save(dialog, "recover-save-as");
            static_cast<QDialog*>(dialog)->accept();  // the proposed name, as Save would
            return true;
        });
        WhenModal([](QWidget* w) {
            auto* window = qobject_cast<RecoveryReportWindow*>(w);
            if (window == nullptr) return false;
            Save(window, "recovery-report");
            window->accept();
            return true;
        });
        AnswerPassword(QStringLiteral("screenshots"));
        main.Window().OpenBank(damaged);
        // Waits, up to 1500 rounds, until the controller's path contains "recovered".
        for (int i = 0; i < 1500 && !main.Controller().Path().contains("recovered"); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        Idle(main);
        Save(&main.Window(), "main-recovered");
    }

    main.Preferences().SettingsValues().checkAssociation = false;
    return 0;
}
