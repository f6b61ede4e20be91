#include "TMainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "AppError.h"
#include "AppPaths.h"
#include "BankListView.h"
#include "CofferlaneApplication.h"
#include "FileAssociation.h"
#include "IconCodec.h"
#include "IniFile.h"
#include "SizeText.h"
#include "StartSequence.h"
#include "TErrorForm.h"
#include "THelpWindow.h"
#include "TMessageWindow.h"
#include "TStatusLine.h"
#include "bank/BankIoError.h"
#include "bank/TempFolder.h"
#include "dialogs/Centring.h"
#include "dialogs/DialogResult.h"
#include "dialogs/TAboutForm.h"
#include "dialogs/TNewBankOptions.h"
#include "dialogs/TNewFolderForm.h"
#include "dialogs/TPasswordDlg.h"
#include "dialogs/TStatus.h"
#include "dialogs/TWaitExecutedForm.h"
#include "dialogs/Taddstatus.h"
#include "dialogs/Tdescramblingform.h"
#include "dialogs/Textractstatus.h"
#include "dialogs/Treindexstatus.h"
#include "dialogs/Tscramblingform.h"
#include "ui_TMainForm.h"

namespace cofferlane {

namespace {

const QString kRoot = QStringLiteral("\\");
const QString kView = QStringLiteral("View");
const QString kInternal = QStringLiteral("Internal");
const QString kBankSection = QStringLiteral("Bank");
const QString kPosition = QStringLiteral("Position");
const QString kDeSkrambling = QStringLiteral("DeSkrambling");

QString FromStd(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QIcon ThemeIcon(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const QIcon icon = QIcon::fromTheme(QLatin1String(n));
        if (!icon.isNull()) return icon;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation

TMainForm::TMainForm(QStringList commandLine, QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::TMainForm),
      m_commandLine(std::move(commandLine)),
      m_dropTimer(new QTimer(this)),
      m_engine(*this) {
    InitResources();
    ui->setupUi(this);
    SetCentringAnchor(this);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/cofferlane.svg")));
    setContextMenuPolicy(Qt::NoContextMenu);
    resize(569, 297);
    setMinimumSize(420, 220);

    m_folderImage = QIcon(QStringLiteral(":/pictures/FolderImage.svg")).pixmap(QSize(32, 32), 1.0);
    m_errorIcon = QIcon(QStringLiteral(":/pictures/ErrorIcon.svg")).pixmap(QSize(32, 32), 1.0);

    m_dropTimer->setObjectName(QStringLiteral("DropMessageTimer"));
    m_dropTimer->setInterval(25);
    connect(m_dropTimer, &QTimer::timeout, this, &TMainForm::DropMessageTimerTimer);
    StatusLine()->drawPanel = [this](QPainter& p) { StatusLineDrawPanel(p); };

    // The folder box and the up button sit on the tool bar after the commands.
    ui->ToolBar1->addSeparator();
    m_folderName = new QComboBox(ui->ToolBar1);
    m_folderName->setObjectName(QStringLiteral("FolderName"));
    m_folderName->setEditable(true);
    m_folderName->lineEdit()->setReadOnly(true);  // typed characters are discarded
    m_folderName->setMinimumContentsLength(18);
    m_folderName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_folderName->setInsertPolicy(QComboBox::NoInsert);
    m_folderName->addItem(kRoot);
    m_folderName->setEditText(kRoot);
    m_folderName->setToolTip(QStringLiteral("The folder shown"));
    ui->ToolBar1->addWidget(m_folderName);
    m_upDirButton = new QToolButton(ui->ToolBar1);
    m_upDirButton->setObjectName(QStringLiteral("UpDirButton"));
    m_upDirButton->setIcon(ThemeIcon({"go-up", "go-top"}));
    m_upDirButton->setToolTip(QStringLiteral("Move up one directory level"));
    m_upDirButton->setStatusTip(QStringLiteral("Move up one directory level"));
    m_upDirButton->setAutoRaise(true);
    m_upDirButton->setEnabled(false);
    ui->ToolBar1->addWidget(m_upDirButton);

    const struct {
        QAction* action;
        std::initializer_list<const char*> icons;
    } actionIcons[] = {
        {ui->NewBankToolButton1, {"document-new"}},
        {ui->OpenBankToolButton, {"document-open"}},
        {ui->ImportToolButton, {"list-add", "go-bottom"}},
        {ui->ExportToolButton, {"document-save-as", "document-save"}},
        {ui->DeleteFileToolButton, {"edit-delete", "list-remove"}},
        {ui->PropertiesToolButton, {"document-properties", "dialog-information"}},
        {ui->ReindexButton, {"view-refresh", "system-run"}},
        {ui->FileNewItem, {"document-new"}},
        {ui->FileOpenItem, {"document-open"}},
        {ui->FileExitItem, {"application-exit"}},
        {ui->RefreshView, {"view-refresh"}},
        {ui->HelpContentsItem, {"help-contents", "help-browser"}},
        {ui->HelpAboutItem, {"help-about"}},
        {ui->NewFolderMenu, {"folder-new"}},
        {ui->DeleteMenu, {"edit-delete"}},
    };
    for (const auto& a : actionIcons) a.action->setIcon(ThemeIcon(a.icons));
    // The tool buttons carry the names of their commands.
    for (QAction* a : ui->ToolBar1->actions()) {
        if (QWidget* w = ui->ToolBar1->widgetForAction(a);
            w && !a->isSeparator() && !a->objectName().isEmpty())
            w->setObjectName(a->objectName());
    }
    const struct {
        QToolButton* button;
        QAction* like;
    } speed[] = {
        {ui->SpeedButton2, ui->NewBankToolButton1},   {ui->SpeedButton1, ui->OpenBankToolButton},
        {ui->SpeedButton3, ui->ImportToolButton},     {ui->SpeedButton4, ui->ExportToolButton},
        {ui->SpeedButton5, ui->DeleteFileToolButton}, {ui->SpeedButton6, ui->PropertiesToolButton},
    };
    for (const auto& s : speed) s.button->setIcon(s.like->icon());

    auto* styles = new QActionGroup(this);
    for (QAction* a :
         {ui->LargeIconsMenu, ui->SmallIconsMenu, ui->ListIconsMenu, ui->DetailsIconsMenu})
        styles->addAction(a);
    ListView()->SetStyle(BankListView::Style::LargeIcons);

    m_newDialog =
        new QFileDialog(this, QStringLiteral("Please choose a name for your Cofferlane Bank"));
    m_newDialog->setObjectName(QStringLiteral("NewDialog"));
    m_newDialog->setAcceptMode(QFileDialog::AcceptSave);
    m_newDialog->setFileMode(QFileDialog::AnyFile);
    m_openDialog = new QFileDialog(this, QStringLiteral("Select a bank file to open"));
    m_openDialog->setObjectName(QStringLiteral("OpenDialog"));
    m_openDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_openDialog->setFileMode(QFileDialog::ExistingFile);
    for (QFileDialog* d : {m_newDialog, m_openDialog}) {
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setNameFilters(
            {QStringLiteral("Cofferlane Bank File (*.bnk)"), QStringLiteral("All Files (*)")});
    }
    m_newDialog->setDefaultSuffix(QStringLiteral("bnk"));

    BuildPopups();
    ConnectCommands();

    // FormCreate.
    CofferlaneApplication::SetExceptionHandler(
        [this](const std::exception& e) { HandleAppException(e); });
    qApp->installEventFilter(this);
    SetCaption(QStringLiteral("Cofferlane  v1.04 BETA"));
    StatusMessage(QStringLiteral("Welcome to Cofferlane"));
}

TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    CofferlaneApplication::SetExceptionHandler({});
    // The windows without a parent belong to this one.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_waitExecuted, m_errorForm, m_newFolderForm, m_addstatus, m_messageWindow,
             m_newBankOptions, m_about, m_passwordDlg, m_scramblingform, m_descramblingform,
             m_extractstatus, m_status, m_reindexstatus, m_help})
        delete w;
    if (CentringAnchor() == this) SetCentringAnchor(nullptr);
    delete ui;
}

void TMainForm::CreateFirstWindows() {
    m_waitExecuted = new TWaitExecutedForm([this](int n) { return m_lang[n]; }, this);
    m_errorForm = new TErrorForm(this);
    m_newFolderForm = new TNewFolderForm(this);
}

void TMainForm::CreateOtherWindows() {
    // The progress windows stand alone (no parent), so that disabling the main window while
    // one is up does not disable the window itself.
    m_addstatus = new Taddstatus();
    m_messageWindow = new TMessageWindow(this);
    m_newBankOptions = new TNewBankOptions([this](int n) { return m_lang[n]; }, this);
    m_about = new TAboutForm(this);
    m_passwordDlg = new TPasswordDlg(this);
    m_scramblingform = new Tscramblingform();
    m_descramblingform = new Tdescramblingform();
    m_extractstatus = new Textractstatus();
    m_status = new TStatus();
    m_reindexstatus = new Treindexstatus();
    m_help = new THelpWindow(AppPaths::HelpDir(), this);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_addstatus, m_scramblingform, m_descramblingform,
                                         m_extractstatus, m_status, m_reindexstatus})
        w->setWindowIcon(windowIcon());
}

template <typename Handler>
void TMainForm::Connect(QAction* action, Handler handler) {
    connect(action, &QAction::triggered, this, [this, handler] {
        try {
            handler();
        } catch (const std::exception& e) {
            HandleAppException(e);
        }
    });
}

void TMainForm::ConnectCommands() {
    auto newBank = [this] { FileNew(); };
    auto openBank = [this] { FileOpen(); };
    for (QAction* a : {ui->FileNewItem, ui->NewBankToolButton1, ui->NewBankPop})
        Connect(a, newBank);
    for (QAction* a : {ui->FileOpenItem, ui->OpenBankToolButton, ui->OpenBankPop})
        Connect(a, openBank);
    connect(ui->SpeedButton2, &QToolButton::clicked, ui->NewBankToolButton1, &QAction::trigger);
    connect(ui->SpeedButton1, &QToolButton::clicked, ui->OpenBankToolButton, &QAction::trigger);
    Connect(ui->FileExitItem, [this] { FileExit(); });
    Connect(ui->RefreshView, [this] { RefreshViewClick(); });
    Connect(ui->ViewMessageLog1, [this] { ViewMessageLog1Click(); });
    Connect(ui->HelpContentsItem, [this] { HelpContents(); });
    Connect(ui->HelpSearchItem, [this] { HelpSearch(); });
    Connect(ui->HelpHowToUseItem, [this] { HelpHowToUse(); });
    Connect(ui->HelpAboutItem, [this] { HelpAbout(); });
    Connect(ui->Open2, [this] {
        const int row = ListView()->FirstSelected();
        if (row >= 0 && ListView()->Data(row) == 0) OpenFolderItem(row);
    });

    // The view toggles: the action's check mark has flipped when these run.
    Connect(ui->ToolBarMenu, [this] { ui->ToolBar1->setVisible(ui->ToolBarMenu->isChecked()); });
    Connect(ui->StatusBarViewMenu,
            [this] { StatusLine()->setVisible(ui->StatusBarViewMenu->isChecked()); });
    Connect(ui->LargeIconsMenu, [this] { ApplyViewStyle(ui->LargeIconsMenu); });
    Connect(ui->SmallIconsMenu, [this] { ApplyViewStyle(ui->SmallIconsMenu); });
    Connect(ui->ListIconsMenu, [this] { ApplyViewStyle(ui->ListIconsMenu); });
    Connect(ui->DetailsIconsMenu, [this] { ApplyViewStyle(ui->DetailsIconsMenu); });
    Connect(ui->ArrangeIcons1, [this] {
        // Unchecking leaves the items in their present order.
        if (ui->ArrangeIcons1->isChecked()) ListView()->SortByCaption();
    });
    Connect(ui->Windows98StyleHotTrack1,
            [this] { ListView()->SetHotTrack(ui->Windows98StyleHotTrack1->isChecked()); });

    connect(m_folderName, &QComboBox::activated, this, [this](int) {
        try {
            FolderNameChange();
        } catch (const std::exception& e) {
            HandleAppException(e);
        }
    });
    connect(m_upDirButton, &QToolButton::clicked, this, [this] {
        try {
            UpDirButtonClick();
        } catch (const std::exception& e) {
            HandleAppException(e);
        }
    });
    connect(ListView(), &BankListView::selectionChanged, this, [this] {
        try {
            ListViewChange();
        } catch (const std::exception& e) {
            HandleAppException(e);
        }
    });
    connect(ListView(), &BankListView::itemDoubleClicked, this, [this](int row) {
        try {
            if (row >= 0 && ListView()->Data(row) == 0) OpenFolderItem(row);
        } catch (const std::exception& e) {
            HandleAppException(e);
        }
    });
    connect(ListView(), &BankListView::contextMenuAt, this, [this](int, const QPoint& at) {
        const int row = ListView()->FirstSelected();
        QMenu* menu =
            row < 0 ? m_bankPopUp : (ListView()->Data(row) == 0 ? m_folderPopup : m_filePopUp);
        menu->popup(at);
    });
}

void TMainForm::BuildPopups() {
    m_filePopUp = new QMenu(this);
    m_filePopUp->setObjectName(QStringLiteral("FilePopUp"));
    m_filePopUp->addActions({ui->Open1, ui->DeVuvazizu1, ui->Delete1, ui->Rename1,
                             ui->NewFolderPopup, ui->Properties1});
    m_filePopUp->setDefaultAction(ui->Open1);
    // The first item carries the folder picture of the hidden image MenuFolder.
    ui->Open1->setIcon(QIcon(QStringLiteral(":/pictures/MenuFolder.svg")));
    m_folderPopup = new QMenu(this);
    m_folderPopup->setObjectName(QStringLiteral("FolderPopup"));
    m_folderPopup->addActions({ui->Open2, ui->Delete2});
    m_folderPopup->setDefaultAction(ui->Open2);
    m_bankPopUp = new QMenu(this);
    m_bankPopUp->setObjectName(QStringLiteral("BankPopUp"));
    m_bankPopUp->addActions({ui->NewBankPop, ui->NewFolderPopup2, ui->OpenBankPop, ui->VuvazizuPop,
                             ui->ReIndexBank1, ui->BankPropPopup});
    m_bankPopUp->setDefaultAction(ui->NewFolderPopup2);
}

BankListView* TMainForm::ListView() const {
    return ui->ListView;
}
TStatusLine* TMainForm::StatusLine() const {
    return ui->StatusLine;
}

// ---------------------------------------------------------------------------------------
// Settings

void TMainForm::LoadSettingsFromIni() {
    const IniFile ini(AppPaths::IniPath());
    m_settings.showSplashScreen =
        ini.ReadBool(kInternal, QStringLiteral("Show Splash Screen"), true);

    if (!ini.ReadBool(kView, QStringLiteral("Show Toolbar"), true)) ToolBarMenuClick();
    if (!ini.ReadBool(kView, QStringLiteral("Show Statusbar"), true)) StatusBarViewMenuClick();
    if (ini.ReadBool(kView, QStringLiteral("Show Large Icons"), true)) LargeIconsMenuClick();
    if (ini.ReadBool(kView, QStringLiteral("Show Small Icons"), false)) SmallIconsMenuClick();
    if (ini.ReadBool(kView, QStringLiteral("Show List Icons"), false)) ListIconsMenuClick();
    if (ini.ReadBool(kView, QStringLiteral("Show Details"), false)) DetailsIconsMenuClick();
    if (ini.ReadBool(kView, QStringLiteral("Arrange Alphabetically"), false)) ArrangeIcons1Click();
    if (ini.ReadBool(kView, QStringLiteral("Windows98 HotTrack"), false))
        Windows98StyleHotTrack1Click();

    m_settings.advancedMessages =
        ini.ReadBool(kInternal, QStringLiteral("Advanced Messages"), false);
    const qint64 delay = ini.ReadInteger(
        kInternal, QStringLiteral("Scrolling Status Message Delay"), m_settings.scrollingDelay);
    if (delay < 0 || delay > 65535) throw AppError("Range check error");
    m_settings.scrollingDelay = static_cast<std::uint16_t>(delay);
    m_messenger.delay = m_settings.scrollingDelay;
    m_settings.toOriginalDir = ini.ReadBool(kDeSkrambling, QStringLiteral("To Original Dir"), true);
    const qint64 speed = ini.ReadInteger(
        kInternal, QStringLiteral("Scrolling Status Message Speed"), m_dropTimer->interval());
    if (speed < 0 || speed > 2147483647) throw AppError("Range check error");
    SetDropTimerInterval(static_cast<int>(speed));
    m_settings.niceScrollingMessages = ini.ReadBool(
        kInternal, QStringLiteral("Nice Scrolling Messages"), m_settings.niceScrollingMessages);
    m_settings.showHints = ini.ReadBool(kInternal, QStringLiteral("Show Hints"), true);
    m_settings.reIndexNow = ini.ReadBool(kBankSection, QStringLiteral("ReIndexNow"), true);
    m_settings.reIndexQuit = ini.ReadBool(kBankSection, QStringLiteral("ReIndexQuit"), false);
    m_settings.reIndexNever = ini.ReadBool(kBankSection, QStringLiteral("ReIndexNever"), false);
    m_settings.showNotifyIcon = ini.ReadBool(kInternal, QStringLiteral("Show Notify Icon"), true);
    m_settings.splashDelay =
        static_cast<int>(ini.ReadInteger(kInternal, QStringLiteral("Splash Delay"), 2000));
    m_settings.runAssociatedProgram =
        ini.ReadBool(kInternal, QStringLiteral("Run Associated Program"), false);
    m_settings.languageFilename =
        ini.ReadString(kInternal, QStringLiteral("Language Filename"), m_settings.languageFilename);
    m_settings.checkAssociation =
        ini.ReadBool(kInternal, QStringLiteral("Check Association"), true);
    m_settings.showAttempts = ini.ReadBool(kBankSection, QStringLiteral("Show Attempts"), true);
    m_settings.animateStatusMessages =
        ini.ReadBool(kInternal, QStringLiteral("Animate Status Messages"), false);
    m_settings.extractThumbnails =
        ini.ReadBool(kInternal, QStringLiteral("Extract Thumbnails"), false);
}

void TMainForm::SaveSettingsToIni() {
    IniFile ini(AppPaths::IniPath());
    ini.Hold();
    ini.WriteBool(kView, QStringLiteral("Show Toolbar"), ui->ToolBarMenu->isChecked());
    ini.WriteBool(kView, QStringLiteral("Show Statusbar"), ui->StatusBarViewMenu->isChecked());
    ini.WriteBool(kView, QStringLiteral("Show Large Icons"), ui->LargeIconsMenu->isChecked());
    ini.WriteBool(kView, QStringLiteral("Show Small Icons"), ui->SmallIconsMenu->isChecked());
    ini.WriteBool(kView, QStringLiteral("Show List Icons"), ui->ListIconsMenu->isChecked());
    ini.WriteBool(kView, QStringLiteral("Show Details"), ui->DetailsIconsMenu->isChecked());
    ini.WriteBool(kView, QStringLiteral("Arrange Alphabetically"), ui->ArrangeIcons1->isChecked());
    ini.WriteBool(kView, QStringLiteral("Windows98 HotTrack"),
                  ui->Windows98StyleHotTrack1->isChecked());

    ini.WriteBool(kInternal, QStringLiteral("Advanced Messages"), m_settings.advancedMessages);
    ini.WriteInteger(kInternal, QStringLiteral("Scrolling Status Message Delay"),
                     m_settings.scrollingDelay);
    ini.WriteInteger(kInternal, QStringLiteral("Scrolling Status Message Speed"),
                     m_dropTimer->interval());
    ini.WriteBool(kDeSkrambling, QStringLiteral("To Original Dir"), m_settings.toOriginalDir);
    ini.WriteBool(kInternal, QStringLiteral("Nice Scrolling Messages"),
                  m_settings.niceScrollingMessages);
    ini.WriteBool(kInternal, QStringLiteral("Show Hints"), m_settings.showHints);

    if (m_settings.saveSize) {
        ini.WriteInteger(kPosition, QStringLiteral("Width"), width());
        ini.WriteInteger(kPosition, QStringLiteral("Height"), height());
    }
    ini.WriteInteger(kPosition, QStringLiteral("Top"), y());
    ini.WriteInteger(kPosition, QStringLiteral("Left"), x());

    ini.WriteBool(kPosition, QStringLiteral("Save Position"), m_settings.savePosition);
    ini.WriteBool(kPosition, QStringLiteral("Save Size"), m_settings.saveSize);
    ini.WriteBool(kInternal, QStringLiteral("Show Splash Screen"), m_settings.showSplashScreen);
    ini.WriteBool(kBankSection, QStringLiteral("ReIndexNow"), m_settings.reIndexNow);
    ini.WriteBool(kBankSection, QStringLiteral("ReIndexQuit"), m_settings.reIndexQuit);
    ini.WriteBool(kBankSection, QStringLiteral("ReIndexNever"), m_settings.reIndexNever);
    ini.WriteBool(kInternal, QStringLiteral("Show Notify Icon"), m_settings.showNotifyIcon);
    ini.WriteInteger(kInternal, QStringLiteral("Splash Delay"), m_settings.splashDelay);
    ini.WriteBool(kInternal, QStringLiteral("Run Associated Program"),
                  m_settings.runAssociatedProgram);
    ini.WriteString(kInternal, QStringLiteral("Language Filename"), m_settings.languageFilename);
    ini.WriteBool(kInternal, QStringLiteral("Check Association"), m_settings.checkAssociation);
    ini.WriteBool(kBankSection, QStringLiteral("Show Attempts"), m_settings.showAttempts);
    ini.WriteBool(kInternal, QStringLiteral("Animate Status Messages"),
                  m_settings.animateStatusMessages);
    ini.WriteBool(kInternal, QStringLiteral("Extract Thumbnails"), m_settings.extractThumbnails);
    ini.Flush();
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;  // a restore from the task bar is not a show
    if (!m_firstShown) {
        try {
            FormShowLayout();
        } catch (const std::exception& e) {
            HandleAppException(e);
            return;  // the rest of the show is skipped
        }
    }
    // The questions and the password dialog come once the window is on the screen, so that
    // they have a window to sit on.
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                FormShowRest();
            } catch (const std::exception& e) {
                HandleAppException(e);
            }
        },
        Qt::QueuedConnection);
}

void TMainForm::FormShow() {
    if (!m_firstShown) FormShowLayout();
    FormShowRest();
}

void TMainForm::FormShowLayout() {
    LoadSettingsFromIni();
    const IniFile ini(AppPaths::IniPath());
    m_settings.savePosition =
        ini.ReadBool(kPosition, QStringLiteral("Save Position"), m_settings.savePosition);
    m_settings.saveSize = ini.ReadBool(kPosition, QStringLiteral("Save Size"), m_settings.saveSize);
    if (m_settings.savePosition) {
        const int top = static_cast<int>(ini.ReadInteger(kPosition, QStringLiteral("Top"), y()));
        move(x(), top);
        const int left = static_cast<int>(ini.ReadInteger(kPosition, QStringLiteral("Left"), x()));
        move(left, y());
    }
    // The saved size applies whatever "Save Size" says now.
    const int h = static_cast<int>(ini.ReadInteger(kPosition, QStringLiteral("Height"), height()));
    resize(width(), h);
    const int w = static_cast<int>(ini.ReadInteger(kPosition, QStringLiteral("Width"), width()));
    resize(w, height());
}

void TMainForm::FormShowRest() {
    if (!m_firstShown) {
        const IniFile ini(AppPaths::IniPath());
        if (!m_languageLoaded) {
            ReadLanguageFile();
            m_languageLoaded = true;
        }
        if (ini.ReadBool(kInternal, QStringLiteral("Check Association"), true)) CheckAssociation();
        m_firstShown = true;
        SetMenus(false);
        SetFileMenus(false);
    }
    if (!m_commandLine.isEmpty()) {
        // An unquoted path with blanks arrives as several arguments.
        const QString path = m_commandLine.join(u' ');
        m_openDialog->selectFile(path);
        OpenBank(path);
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool closed = false;
    try {
        closed = FormClose();
    } catch (const std::exception& e) {
        HandleAppException(e);
    }
    if (closed) {
        event->accept();
        // The windows without a parent go with the main window.
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_addstatus, m_scramblingform, m_descramblingform,
                                             m_extractstatus, m_status, m_reindexstatus})
            if (w) w->hide();
    } else {
        event->ignore();
    }
}

bool TMainForm::FormClose() {
    if (m_settings.reIndexQuit && m_bank.IsOpen() && m_bank.record.NeedsReIndex)
        m_engine.ReIndexBank(m_bank);
    StatusMessage(QStringLiteral("Deleting temp files..."));
    QCoreApplication::processEvents();

    // A file that cannot be wiped ends the close here: the window stays open.
    const TempFolder temp(m_engine.Files());
    const std::string dir = temp.Path();
    for (const std::string& name : m_engine.Files().List(dir, "Purging temporary files"))
        WipeFile(dir + "/" + name, *this, m_engine.Files());
    QDir().rmdir(QString::fromStdString(dir));

    try {
        SaveSettingsToIni();
    } catch (const std::exception& e) {
        // The settings cannot be kept, but the user must still be able to quit: report it
        // and go on closing.
        HandleAppException(e);
    }
    ResetBankState();
    return true;
}

// ---------------------------------------------------------------------------------------
// Status line, hints and errors

void TMainForm::StatusMessage(const QString& text) {
    if (!m_settings.niceScrollingMessages) return;
    // An interval of 0 gives a timer without ticks: the message keeps its first frame.
    if (m_dropTimer->interval() > 0) m_dropTimer->start();
    m_messenger.Start(text);
    StatusLine()->update();
}

void TMainForm::StatusMessage(std::string_view text) {
    StatusMessage(FromStd(text));
}

void TMainForm::SetDropTimerInterval(int ms) {
    m_dropTimer->setInterval(ms);
    if (ms == 0) {
        m_dropTimer->stop();
    } else if (m_messenger.Active()) {
        m_dropTimer->start();
    }
}

void TMainForm::DropMessageTimerTimer() {
    const StatusMessenger::Tick tick = m_messenger.OnTimer(StatusLine()->height());
    if (tick.repaint) StatusLine()->update();
    if (tick.stopTimer) m_dropTimer->stop();
}

void TMainForm::StatusLineDrawPanel(QPainter& painter) {
    if (!m_messenger.Active()) return;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    painter.setFont(font);
    const int top = m_messenger.TextTop(StatusLine()->height(), m_settings.animateStatusMessages);
    painter.drawText(StatusLine()->Panel0Width() + 6, top + QFontMetrics(font).ascent(),
                     m_messenger.Text());
}

void TMainForm::ShowHint(const QString& hint) {
    if (m_settings.showHints) StatusMessage(hint);
}

bool TMainForm::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && !m_settings.showHints) return true;
    return QMainWindow::eventFilter(watched, event);
}

QString TMainForm::ErrorReport(const QString& operation, const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    QString report = QStringLiteral("Error whilst ") + operation + u'\n' + text;
    const auto* io = dynamic_cast<const BankIoError*>(&error);
    if ((io != nullptr && io->Kind() == IoErrorKind::InUse) || text == FromStd(kInUseCause))
        report += u'\n' + FromStd(kInUseExplanation);
    return report;
}

void TMainForm::CloseProgressWindows() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_scramblingform, m_descramblingform, m_addstatus,
                                         m_extractstatus, m_reindexstatus, m_status})
        if (w != nullptr && w->isVisible()) w->close();
}

void TMainForm::HandleAppException(const std::exception& error) {
    CloseProgressWindows();
    ShowError(ErrorReport(m_currentOperation, error));
}

void TMainForm::ShowError(const QString& text) {
    if (m_errorForm == nullptr) m_errorForm = new TErrorForm(this);
    m_errorForm->SetMessage(text);
    m_errorForm->exec();
}

// ---------------------------------------------------------------------------------------
// Language file and association

void TMainForm::ReadLanguageFile() {
    m_currentOperation = QStringLiteral("Loading Language Strings");
    m_lang.Load(AppPaths::LanguagePath(m_settings.languageFilename));
}

void TMainForm::CheckAssociation() {
    if (FileAssociation::InstalledDescription() == QLatin1String(FileAssociation::kDescription))
        return;
    if (QMessageBox::question(this, m_lang[21], m_lang[25], QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    LogMessage("========== RegisterFileExt()");
    FileAssociation::RegisterFileExt(QCoreApplication::applicationFilePath());
    QMessageBox::information(this, m_lang[19], m_lang[18]);
}

// ---------------------------------------------------------------------------------------
// Browser

bool TMainForm::ReadHeaderChecked() {
    const HeaderStatus status = m_engine.ReadHeader(m_bank);
    if (status != HeaderStatus::Ok) {
        DialogResult::Set(FromStd(ResultText(status)));
        return false;
    }
    SetBankCaption();
    return true;
}

void TMainForm::SetBankCaption() {
    SetCaption(QStringLiteral("Cofferlane - ") + FromStd(FileNamePart(m_bank.record.BankPath)));
}

void TMainForm::SetCaption(const QString& caption) {
    // The application title follows the caption. It is set first: the window system appends
    // the application title to a caption that does not already end with it.
    QGuiApplication::setApplicationDisplayName(caption);
    setWindowTitle(caption);
}

void TMainForm::ReDrawList() {
    ui->RefreshView->setEnabled(false);
    // Should the rebuild fail, what was read so far is shown and Refresh works again.
    struct FillGuard {
        BankListView* list;
        QAction* refresh;
        ~FillGuard() {
            if (list->Filling()) list->EndFill();
            refresh->setEnabled(true);
        }
    } guard{ListView(), ui->RefreshView};
    SetFileMenus(false);
    (void)ReadHeaderChecked();  // a refusal has been reported by the header read itself
    const bool sorted = ui->ArrangeIcons1->isChecked();

    // A folder name that is no longer in the table falls back to the root.
    const QString shown = m_folderName->currentText();
    const std::string shownStd = shown.toStdString();
    const auto& folders = m_bank.record.Folders;
    if (std::find(folders.begin(), folders.end(), shownStd) == folders.end())
        m_folderName->setEditText(kRoot);
    m_currentFolder = m_folderName->currentText();
    LogMessage("========== ReDrawList(" + std::string(FileNamePart(m_bank.record.BankPath)) + ")");

    BankListView* list = ListView();
    list->Clear();
    list->BeginFill();
    const int count = m_bank.record.FileCount;
    m_status->setWindowTitle(QStringLiteral("Extracting File information from Bank File..."));
    m_status->ProgressBar()->setMaximum(std::max(count, 1));
    m_status->ProgressBar()->setValue(0);
    if (count > 0) {
        m_status->show();
        m_status->repaint();
    }

    // One pass over the bank with one sealing context, instead of opening the file again for
    // every record; the progress bar still moves per file.
    const std::vector<BankedFileEntry> entries =
        m_bank.IsOpen() ? m_engine.ListFiles(m_bank) : std::vector<BankedFileEntry>{};
    const std::string current = m_currentFolder.toStdString();
    m_currentOperation = QStringLiteral("ReDrawListView() Loop");
    int done = 0;
    for (const BankedFileEntry& entry : entries) {
        const BankedFileHeader& rec = entry.header;
        if (rec.Folder == current) {
            const QImage icon =
                IconCodec::Decode(QByteArray(reinterpret_cast<const char*>(rec.Icon.data()),
                                             static_cast<qsizetype>(rec.Icon.size())));
            QPixmap large = icon.isNull() ? m_errorIcon : QPixmap::fromImage(icon);
            if (large.size() != QSize(32, 32))
                large = large.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            const QPixmap small =
                large.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            list->AppendItem(FromStd(FileNamePart(rec.FileName)), entry.bankIndex, large, small,
                             {FormatBytes(static_cast<std::int32_t>(rec.Size)),
                              QString::number(rec.BankIndex), FromStd(rec.Comment)});
        }
        m_status->ProgressBar()->setValue(++done);
        ProcessPending();
    }
    if (m_currentFolder == kRoot) {
        const QPixmap small =
            m_folderImage.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        for (const std::string& folder : folders) {
            if (!folder.empty() && FromStd(folder) != m_currentFolder)
                list->AppendItem(FromStd(folder), 0, m_folderImage, small, {});
        }
    }
    list->EndFill();
    m_upDirButton->setEnabled(m_currentFolder != kRoot);
    m_status->ProgressBar()->setMaximum(100);
    m_status->hide();
    if (sorted) list->SortByCaption();
    ui->RefreshView->setEnabled(true);
    ListViewChange();
}

void TMainForm::ResetBankState() {
    m_bank.Reset();
    if (m_passwordDlg) m_passwordDlg->WipePassword();
    if (m_newBankOptions) m_newBankOptions->WipePasswords();
    ListView()->Clear();
}

void TMainForm::FillFolderBox() {
    const QString text = m_folderName->currentText();
    m_folderName->clear();
    m_folderName->addItem(kRoot);
    for (const std::string& folder : m_bank.record.Folders)
        if (!folder.empty()) m_folderName->addItem(FromStd(folder));
    m_folderName->setEditText(text);
}

std::uint16_t TMainForm::BankIndexOf(int position) const {
    return static_cast<std::uint16_t>(ListView()->Data(position));
}

std::vector<std::uint16_t> TMainForm::SelectedBankIndexes() const {
    std::vector<std::uint16_t> indexes;
    for (int row : ListView()->SelectedRows())
        if (const auto data = BankIndexOf(row); data > 0) indexes.push_back(data);
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

void TMainForm::SetMenus(bool active) {
    for (QAction* a : {ui->VuvazizuMenu, ui->ReIndexMenu, ui->FullFileCRCCheckMenu, ui->RefreshView,
                       ui->BankPropertiesMenu, ui->NewFolderMenu, ui->ImportToolButton,
                       ui->ReindexButton, ui->NewFolderPopup, ui->VuvazizuPop, ui->ReIndexBank1,
                       ui->NewFolderPopup2, ui->BankPropPopup})
        a->setEnabled(active);
    LogMessage(active ? "========== SetMenus(Active)" : "========== SetMenus(InActive)");
}

void TMainForm::SetFileMenus(bool active) {
    for (QAction* a : {ui->DeleteMenu, ui->RenameMenu, ui->PropertiesDropDown, ui->DeVuvazizuMenu,
                       ui->ExportToolButton, ui->DeleteFileToolButton, ui->PropertiesToolButton})
        a->setEnabled(active);
    LogMessage(active ? "========== SetFileMenus(Active)" : "========== SetFileMenus(InActive)");
}

QString TMainForm::BytesCommas(std::int32_t number) {
    return cofferlane::BytesCommas(number);
}
QString TMainForm::FormatBytes(std::int32_t number) {
    return cofferlane::FormatBytes(number);
}

void TMainForm::ListViewChange() {
    BankListView* list = ListView();
    const int first = list->FirstSelected();
    if (first >= 0 && list->Data(first) == 0) {
        ui->PropertiesDropDown->setEnabled(false);
        ui->DeleteMenu->setEnabled(true);
        StatusLine()->SetPanel0(QStringLiteral("1 folder selected"));
        return;
    }
    ui->PropertiesDropDown->setEnabled(true);
    SetFileMenus(first >= 0);
    if (first < 0) {
        const int n = m_bank.record.FileCount;
        StatusLine()->SetPanel0(QStringLiteral("%1 file%2 in bank").arg(n).arg(n == 1 ? "" : "s"));
        return;
    }
    const auto k = list->SelectedRows().size();
    QString sizePart;
    if (k == 1) {
        BankedFileHeader rec;
        m_engine.GetFileInfo(m_bank, list->Data(first), rec);
        if (rec.Size >= 1)
            sizePart = u'(' + FormatBytes(static_cast<std::int32_t>(rec.Size)) + u')';
    }
    StatusLine()->SetPanel0(
        QStringLiteral("%1 file%2 selected %3").arg(k).arg(k == 1 ? "" : "s").arg(sizePart));
}

void TMainForm::FolderNameChange() {
    ReDrawList();
}

void TMainForm::UpDirButtonClick() {
    m_currentFolder = kRoot;
    m_folderName->setEditText(kRoot);
    ReDrawList();
}

void TMainForm::OpenFolderItem(int row) {
    m_currentFolder = ListView()->Caption(row);
    m_folderName->setEditText(m_currentFolder);
    ReDrawList();
}

void TMainForm::RefreshViewClick() {
    if (ui->RefreshView->isEnabled()) ReDrawList();
}

void TMainForm::ApplyViewStyle(QAction* chosen) {
    chosen->setChecked(true);
    BankListView::Style style = BankListView::Style::LargeIcons;
    if (chosen == ui->SmallIconsMenu) style = BankListView::Style::SmallIcons;
    if (chosen == ui->ListIconsMenu) style = BankListView::Style::List;
    if (chosen == ui->DetailsIconsMenu) style = BankListView::Style::Details;
    ListView()->SetStyle(style);
}

void TMainForm::LargeIconsMenuClick() {
    ui->LargeIconsMenu->trigger();
}
void TMainForm::SmallIconsMenuClick() {
    ui->SmallIconsMenu->trigger();
}
void TMainForm::ListIconsMenuClick() {
    ui->ListIconsMenu->trigger();
}
void TMainForm::DetailsIconsMenuClick() {
    ui->DetailsIconsMenu->trigger();
}
void TMainForm::ArrangeIcons1Click() {
    ui->ArrangeIcons1->trigger();
}
void TMainForm::Windows98StyleHotTrack1Click() {
    ui->Windows98StyleHotTrack1->trigger();
}
void TMainForm::ToolBarMenuClick() {
    ui->ToolBarMenu->trigger();
}
void TMainForm::StatusBarViewMenuClick() {
    ui->StatusBarViewMenu->trigger();
}

// ---------------------------------------------------------------------------------------
// Commands

void TMainForm::FileNew() {
    const QString cancelled = QStringLiteral("New Bank Operation Cancelled!");
    if (m_newDialog->exec() != QDialog::Accepted || m_newDialog->selectedFiles().isEmpty()) {
        StatusMessage(cancelled);
        return;
    }
    const QString path = m_newDialog->selectedFiles().first();
    DialogResult::Clear();
    m_newBankOptions->exec();
    if (DialogResult::Text() != QLatin1String("OK")) {
        StatusMessage(cancelled);
        return;
    }
    m_currentFolder = kRoot;
    m_folderName->clear();
    m_folderName->addItem(kRoot);
    m_folderName->setEditText(kRoot);

    m_bank.InitNew(path.toStdString(), m_newBankOptions->CipherCode(),
                   m_newBankOptions->PasswordText().toStdString());
    const bool created = m_engine.CreateBank(m_bank);
    ListView()->Clear();
    if (created) {
        StatusMessage(QStringLiteral("A new Cofferlane Bank file has just been created."));
        SetMenus(true);
        SetBankCaption();
        ListViewChange();
    } else {
        SetMenus(false);
        StatusMessage(QStringLiteral("An error occurred whilst creating the new bank file!"));
    }
}

void TMainForm::FileOpen() {
    while (true) {
        if (m_openDialog->exec() != QDialog::Accepted || m_openDialog->selectedFiles().isEmpty()) {
            StatusMessage(m_lang[5]);
            return;
        }
        const QString path = m_openDialog->selectedFiles().first();
        if (QFileInfo(path).isWritable()) {
            OpenBank(path);
            return;
        }
        // A bank is written to whenever it is used, even on a wrong password.
        QMessageBox::warning(this, QStringLiteral("Select a bank file to open"),
                             path + QStringLiteral("\nThis file is read-only. Please choose "
                                                   "another file."));
    }
}

void TMainForm::OpenBank(const QString& path) {
    if (m_settings.reIndexQuit && m_bank.IsOpen() && m_bank.record.NeedsReIndex)
        m_engine.ReIndexBank(m_bank);
    ResetBankState();

    DialogResult::Clear();
    m_passwordDlg->exec();
    if (DialogResult::Text() != QLatin1String("OK")) {
        // No bank is open any more: the bank commands go with it.
        SetMenus(false);
        SetCaption(QStringLiteral("Cofferlane  v1.04 BETA"));
        StatusMessage(m_lang[5]);
        return;
    }
    const std::string typed = m_passwordDlg->PasswordText().toStdString();
    m_bank.SetPassword(typed);
    m_bank.record = BankHeader{};
    m_bank.record.BankPath = path.toStdString();
    DialogResult::Clear();

    if (!ReadHeaderChecked()) {
        StatusMessage(m_lang[1]);
        ListView()->Clear();
        SetMenus(false);
        ResetBankState();
        return;
    }
    m_bank.record.BankPath = path.toStdString();

    if (!m_engine.CheckBankPassword(m_bank, typed)) {
        StatusMessage(m_lang[13]);
        QMessageBox::warning(this, m_lang[7], m_lang[13]);
        // Recorded with the folder table exactly as stored; the entry keeps the length of
        // what was typed, never the text.
        m_engine.RecordFailedAttempt(m_bank, typed);
        ResetBankState();
        SetMenus(false);
        SetCaption(QStringLiteral("Cofferlane  v1.04 BETA"));
        return;
    }

    if (m_bank.record.FullCrcValid && m_engine.FullFileCrc(m_bank) != m_bank.record.FullCrc)
        QMessageBox::warning(this, m_lang[7], m_lang[2] + u'\n' + m_lang[3]);

    m_currentFolder = kRoot;
    m_folderName->setEditText(kRoot);
    ReDrawList();
    StatusMessage(m_lang[4]);
    SetMenus(true);

    if (m_bank.record.AttemptsPending && m_settings.showAttempts) {
        const auto answer = QMessageBox::warning(this, m_lang[7], m_lang[16] + u'\n' + m_lang[17],
                                                 QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            m_bank.record.AttemptsPending = false;
            m_engine.WriteHeader(m_bank);
        }
    }
    FillFolderBox();
}

void TMainForm::FileExit() {
    close();
}

void TMainForm::HelpContents() {
    m_help->ShowContents();
}
void TMainForm::HelpSearch() {
    m_help->ShowSearch(QString());
}
void TMainForm::HelpHowToUse() {
    m_help->ShowHelpOnHelp();
}
void TMainForm::HelpAbout() {
    m_about->exec();
}
void TMainForm::ViewMessageLog1Click() {
    m_messageWindow->show();
}

IconProvider TMainForm::Icons() const {
    const bool thumbnails = m_settings.extractThumbnails;
    return [thumbnails](const std::string& source) -> std::optional<IconImage> {
        const QByteArray bytes = IconCodec::ForFile(QString::fromStdString(source), thumbnails);
        if (bytes.size() != static_cast<qsizetype>(kIconImageSize)) return std::nullopt;
        IconImage image;
        std::copy(bytes.begin(), bytes.end(), image.begin());
        return image;
    };
}

// ---------------------------------------------------------------------------------------
// BankEvents

void TMainForm::CurrentOperation(std::string_view operation) {
    m_currentOperation = FromStd(operation);
}

void TMainForm::LogMessage(std::string_view) {
    // Trace lines are accepted and dropped: the message log starts and stays empty.
}

void TMainForm::Warning(std::string_view caption, std::string_view text, MessageIcon icon) {
    const QMessageBox::Icon boxIcon = icon == MessageIcon::Information ? QMessageBox::Information
                                      : icon == MessageIcon::Error     ? QMessageBox::Critical
                                                                       : QMessageBox::Warning;
    QMessageBox box(boxIcon, FromStd(caption), FromStd(text), QMessageBox::Ok, this);
    box.exec();
}

QWidget* TMainForm::ProgressWindowOf(ProgressWindow window) const {
    switch (window) {
        case ProgressWindow::Adding:
            return m_addstatus;
        case ProgressWindow::Extracting:
            return m_extractstatus;
        case ProgressWindow::ReIndexing:
            return m_reindexstatus;
        case ProgressWindow::Status:
            return m_status;
        case ProgressWindow::Sealing:
            return m_scramblingform;
        case ProgressWindow::Unsealing:
            return m_descramblingform;
    }
    return nullptr;
}

void TMainForm::ProgressBegin(ProgressWindow window, std::string_view caption) {
    QWidget* w = ProgressWindowOf(window);
    if (w == nullptr) return;
    if (window == ProgressWindow::Status) {
        m_status->setWindowTitle(FromStd(caption));
        m_status->ProgressBar()->setMaximum(100);
    }
    if (auto* add = qobject_cast<Taddstatus*>(w)) add->ProgressBar()->setValue(0);
    if (window == ProgressWindow::Status) m_status->ProgressBar()->setValue(0);
    w->show();
    w->repaint();
}

void TMainForm::ProgressStep(ProgressWindow window, int percent) {
    QWidget* w = ProgressWindowOf(window);
    if (auto* add = qobject_cast<Taddstatus*>(w)) add->ProgressBar()->setValue(percent);
    if (window == ProgressWindow::Status && m_status) m_status->ProgressBar()->setValue(percent);
}

void TMainForm::ProgressEnd(ProgressWindow window) {
    if (QWidget* w = ProgressWindowOf(window)) w->hide();
}

void TMainForm::ProcessPending() {
    QCoreApplication::processEvents();
}

}  // namespace cofferlane
