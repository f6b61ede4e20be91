#include "TMainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <map>

#include "AppError.h"
#include "AppPaths.h"
#include "AppPreferences.h"
#include "BankBrowser.h"
#include "BankController.h"
#include "BankListView.h"
#include "BankSession.h"
#include "CofferlaneApplication.h"
#include "CopyFolders.h"
#include "DialogQuestions.h"
#include "ErrorReporter.h"
#include "FileAssociation.h"
#include "FileDrag.h"
#include "FileDrop.h"
#include "Guarded.h"
#include "IconCache.h"
#include "IconCodec.h"
#include "IdleLock.h"
#include "IniFile.h"
#include "OpenedFiles.h"
#include "OpenedFilesWindow.h"
#include "ProgressWindows.h"
#include "QtText.h"
#include "QuestionsRoute.h"
#include "SizeText.h"
#include "StartSequence.h"
#include "TMessageWindow.h"
#include "TStatusLine.h"
#include "TTrayIcon.h"
#include "TrayPresence.h"
#include "bank/BankIoError.h"
#include "bank/TempFolder.h"
#include "commands/CommandSet.h"
#include "commands/LockCommand.h"
#include "commands/OpenBankCommand.h"
#include "commands/RenameCommand.h"
#include "dialogs/Centring.h"
#include "dialogs/DialogResult.h"
#include "dialogs/TAboutForm.h"
#include "dialogs/TBankProperties.h"
#include "dialogs/TErrorForm.h"
#include "dialogs/TFilePropertiesDlg.h"
#include "dialogs/THelpWindow.h"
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
      m_controller(new BankController(DefaultFileSystem(), this)),
      m_dialogQuestions(std::make_unique<DialogQuestions>(*this)),
      m_questions(std::make_unique<QuestionsRoute>(*m_dialogQuestions)),
      m_progress(new ProgressWindows(*m_controller, this)),
      m_errors(new ErrorReporter(*m_controller, *m_progress, *m_questions, *this)),
      m_preferences(new AppPreferences(*this, *m_questions, *m_errors, this)),
      m_idle(new IdleLock(this)) {
    InitResources();
    ui->setupUi(this);
    SetCentringAnchor(this);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/cofferlane.svg")));
    setContextMenuPolicy(Qt::NoContextMenu);
    resize(569, 297);
    setMinimumSize(420, 220);

    m_icons = std::make_unique<IconCache>();
    m_browser =
        new BankBrowser(*m_controller, *ListView(), *ui->ToolBar1, *StatusLine(), *m_icons, *this);

    StatusLine()->FollowSettings(m_preferences->SettingsRecord());
    connect(m_preferences, &AppPreferences::applied, this, [this] {
        m_idle->SetInterval(m_preferences->SettingsRecord().lockAfterIdleMinutes * 60 * 1000);
    });
    connect(m_preferences, &AppPreferences::helpRequested, this,
            [this] { m_help->ShowTopicModal(QStringLiteral("settings.html")); });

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

    BuildPopups();
    connect(m_browser, &BankBrowser::fileActivated, ui->Open1, &QAction::trigger);
    BuildParts();
    m_start =
        new StartSequence(std::move(commandLine), *m_preferences, *m_session, *m_commands, this);
    ConnectCommands();
    ConnectController();
    m_tray = new TrayPresence(*this, ui->OpenFilesView, *StatusLine());
    m_commands->AddAlias("VuvazizuMenu", m_tray->ScrambleFile1());
    m_commands->AddAlias("LockMenu", m_tray->Lock1());
    connect(m_tray, &TrayPresence::aboutRequested, this, Guarded([this] { HelpAbout(); }));
    connect(m_idle, &IdleLock::idle, this, Guarded([this] { m_commands->Lock().LockWhenIdle(); }));

    // FormCreate (the error reporter is the application's exception handler already).
    qApp->installEventFilter(this);
    StatusMessage(QStringLiteral("Welcome to Cofferlane"));
}

TMainForm::~TMainForm() {
    // The worker stops (a running job is cancelled) before the windows it reports to go.
    m_controller->disconnect(this);
    m_controller->disconnect(m_drag);  // it wipes its copies when it goes
    m_controller->disconnect(m_opened);
    m_controller->Events().disconnect(this);
    delete m_controller;
    m_controller = nullptr;
    qApp->removeEventFilter(this);
    delete m_errors;  // no longer the exception handler
    m_errors = nullptr;
    delete m_progress;  // the progress windows, which have no parent
    m_progress = nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{m_waitExecuted, m_messageWindow, m_about,
                                                      m_help, m_preferences->PreferencesDialog()})
        delete w;
    if (CentringAnchor() == this) SetCentringAnchor(nullptr);
    delete ui;
}

void TMainForm::CreateFirstWindows() {
    m_waitExecuted =
        new TWaitExecutedForm([this](int n) { return m_preferences->Lang()[n]; }, this);
    m_errors->CreateErrorForm();
    m_dialogQuestions->CreateNewFolderForm();
}

void TMainForm::CreateOtherWindows() {
    m_progress->Add(ProgressWindow::Adding, new Taddstatus());
    m_messageWindow = new TMessageWindow(this);
    m_preferences->CreateDialog(this);
    m_dialogQuestions->CreateNewBankOptions([this](int n) { return m_preferences->Lang()[n]; });
    m_about = new TAboutForm(this);
    m_dialogQuestions->CreatePasswordDlg();
    m_progress->Add(ProgressWindow::Sealing, new Tscramblingform());
    m_progress->Add(ProgressWindow::Unsealing, new Tdescramblingform());
    m_progress->Add(ProgressWindow::Extracting, new Textractstatus());
    m_progress->Add(ProgressWindow::Status, new TStatus());
    m_progress->Add(ProgressWindow::ReIndexing, new Treindexstatus());
    m_help = new THelpWindow(AppPaths::HelpDir(), this);
    m_fileProperties = new TFilePropertiesDlg(this);
    m_bankProperties = new TBankProperties(this);
}

template <typename Handler>
void TMainForm::Connect(QAction* action, Handler handler) {
    connect(action, &QAction::triggered, this, Guarded(std::move(handler)));
}

void TMainForm::ConnectCommands() {
    Connect(ui->FileExitItem, [this] { FileExit(); });
    Connect(ui->ViewMessageLog1, [this] { ViewMessageLog1Click(); });
    Connect(ui->HelpContentsItem, [this] { HelpContents(); });
    Connect(ui->HelpSearchItem, [this] { HelpSearch(); });
    Connect(ui->HelpHowToUseItem, [this] { HelpHowToUse(); });
    Connect(ui->HelpAboutItem, [this] { HelpAbout(); });
    Connect(ui->Open2, [this] { m_browser->OpenSelectedFolder(); });

    // The view toggles: the action's check mark has flipped when these run.
    Connect(ui->ToolBarMenu, [this] { ui->ToolBar1->setVisible(ui->ToolBarMenu->isChecked()); });
    Connect(ui->StatusBarViewMenu,
            [this] { StatusLine()->setVisible(ui->StatusBarViewMenu->isChecked()); });
    Connect(ui->LargeIconsMenu, [this] { ApplyViewStyle(ui->LargeIconsMenu); });
    Connect(ui->SmallIconsMenu, [this] { ApplyViewStyle(ui->SmallIconsMenu); });
    Connect(ui->ListIconsMenu, [this] { ApplyViewStyle(ui->ListIconsMenu); });
    Connect(ui->DetailsIconsMenu, [this] { ApplyViewStyle(ui->DetailsIconsMenu); });
    Connect(ui->ArrangeIcons1, [this] { m_browser->SetArranged(ui->ArrangeIcons1->isChecked()); });
    Connect(ui->Windows98StyleHotTrack1,
            [this] { ListView()->SetHotTrack(ui->Windows98StyleHotTrack1->isChecked()); });

    connect(m_browser, &BankBrowser::captionEdited, this,
            Guarded([this](quint32 data, const QString& oldCaption, const QString& text) {
                m_commands->Rename().Edited(data, oldCaption, text);
            }));
    connect(m_browser, &BankBrowser::selectionChanged, m_commands, &CommandSet::UpdateCommands);
    connect(ListView(), &BankListView::dragStarted, this,
            Guarded([this](QWidget* viewport) { StartDragOut(viewport); }));
}

void TMainForm::BuildParts() {
    m_opened = new OpenedFiles(*m_controller, *this, this);
    m_drag = new FileDrag(*m_controller, *this, this);
    m_session = new BankSession(*m_controller, *m_opened, *m_drag, *StatusLine(), *m_errors,
                                m_preferences->SettingsRecord(), this);
    connect(m_session, &BankSession::closeAgain, this, &QWidget::close);
    connect(m_session, &BankSession::bankReset, this, [this] { m_dialogQuestions->WipeSecrets(); });
    m_context = std::make_unique<CommandContext>(CommandContext{*m_controller, *this, *m_session});
    CommandContext& ctx = *m_context;
    m_commands = new CommandSet(ctx, *this, *m_browser, *m_opened);
    m_drop = new FileDrop(ctx, m_commands->NewBank(), m_commands->Vuvazizu(), this);
    setAcceptDrops(true);
    m_openedWindow = new OpenedFilesWindow(*m_opened, *this);
    Connect(ui->OpenFilesView, [this] { ShowOpenFiles(); });
}

void TMainForm::ConnectController() {
    connect(&m_controller->Events(), &WorkerEvents::status, StatusLine(),
            &TStatusLine::StatusMessage);
}

CommandState TMainForm::State() const {
    return m_commands->State();
}

void TMainForm::UpdateCommands() {
    m_commands->UpdateCommands();
}

QAction* TMainForm::ActionNamed(const QString& name) const {
    return findChild<QAction*>(name);
}

void TMainForm::BuildPopups() {
    auto* filePopUp = new QMenu(this);
    filePopUp->setObjectName(QStringLiteral("FilePopUp"));
    filePopUp->addActions({ui->Open1, ui->DeVuvazizu1, ui->Delete1, ui->Rename1, ui->NewFolderPopup,
                           ui->Properties1});
    filePopUp->setDefaultAction(ui->Open1);
    // The first item carries the folder picture of the hidden image MenuFolder.
    ui->Open1->setIcon(QIcon(QStringLiteral(":/pictures/MenuFolder.svg")));
    auto* folderPopup = new QMenu(this);
    folderPopup->setObjectName(QStringLiteral("FolderPopup"));
    folderPopup->addActions({ui->Open2, ui->Delete2});
    folderPopup->setDefaultAction(ui->Open2);
    auto* bankPopUp = new QMenu(this);
    bankPopUp->setObjectName(QStringLiteral("BankPopUp"));
    bankPopUp->addActions({ui->NewBankPop, ui->NewFolderPopup2, ui->OpenBankPop, ui->VuvazizuPop,
                           ui->ReIndexBank1, ui->BankPropPopup});
    bankPopUp->setDefaultAction(ui->NewFolderPopup2);
    m_browser->SetPopups(filePopUp, folderPopup, bankPopUp);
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
    m_preferences->LoadSettingsFromIni();
}

void TMainForm::SaveSettingsToIni() {
    m_preferences->SaveSettingsToIni();
}

Settings& TMainForm::Prefs() {
    return m_preferences->SettingsRecord();
}

const Settings& TMainForm::Prefs() const {
    return m_preferences->SettingsRecord();
}

const LanguageStrings& TMainForm::Lang() const {
    return m_preferences->Lang();
}

SettingsStore TMainForm::Store() {
    return m_preferences->Store();
}

SettingValue TMainForm::WindowValue(WindowSetting which) const {
    switch (which) {
        case WindowSetting::ShowToolbar:
            return ui->ToolBarMenu->isChecked();
        case WindowSetting::ShowStatusbar:
            return ui->StatusBarViewMenu->isChecked();
        case WindowSetting::LargeIcons:
            return ui->LargeIconsMenu->isChecked();
        case WindowSetting::SmallIcons:
            return ui->SmallIconsMenu->isChecked();
        case WindowSetting::ListIcons:
            return ui->ListIconsMenu->isChecked();
        case WindowSetting::Details:
            return ui->DetailsIconsMenu->isChecked();
        case WindowSetting::Arrange:
            return ui->ArrangeIcons1->isChecked();
        case WindowSetting::HotTrack:
            return ui->Windows98StyleHotTrack1->isChecked();
        case WindowSetting::DropSpeed:
            return qint64{StatusLine()->DropMessageTimer()->interval()};
        case WindowSetting::Top:
            return qint64{y()};
        case WindowSetting::Left:
            return qint64{x()};
        case WindowSetting::Width:
            return qint64{width()};
        case WindowSetting::Height:
            return qint64{height()};
    }
    return false;
}

void TMainForm::SetWindowValue(WindowSetting which, const SettingValue& value) {
    const bool on = std::holds_alternative<bool>(value) && std::get<bool>(value);
    const int number =
        std::holds_alternative<qint64>(value) ? static_cast<int>(std::get<qint64>(value)) : 0;
    // A view key runs its View command when the menu does not show it yet. Of the view styles
    // only a true one acts, so the last true one wins.
    const auto toggleTo = [on](QAction* action) {
        if (action->isChecked() != on) action->trigger();
    };
    const auto chooseIf = [on](QAction* style) {
        if (on) style->trigger();
    };
    switch (which) {
        case WindowSetting::ShowToolbar:
            return toggleTo(ui->ToolBarMenu);
        case WindowSetting::ShowStatusbar:
            return toggleTo(ui->StatusBarViewMenu);
        case WindowSetting::Arrange:
            return toggleTo(ui->ArrangeIcons1);
        case WindowSetting::HotTrack:
            return toggleTo(ui->Windows98StyleHotTrack1);
        case WindowSetting::LargeIcons:
            return chooseIf(ui->LargeIconsMenu);
        case WindowSetting::SmallIcons:
            return chooseIf(ui->SmallIconsMenu);
        case WindowSetting::ListIcons:
            return chooseIf(ui->ListIconsMenu);
        case WindowSetting::Details:
            return chooseIf(ui->DetailsIconsMenu);
        case WindowSetting::DropSpeed:
            return SetDropTimerInterval(number);
        case WindowSetting::Top:
            return move(x(), number);
        case WindowSetting::Left:
            return move(number, y());
        case WindowSetting::Width:
            return resize(number, height());
        case WindowSetting::Height:
            return resize(width(), number);
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A restore from the task bar or the notification area is not a show.
    if (event->spontaneous() || m_tray->ShowingFromTray()) return;
    m_start->Shown();
}

void TMainForm::FormShow() {
    m_start->FormShow();
}

void TMainForm::FormShowLayout() {
    m_start->FormShowLayout();
}

void TMainForm::FormShowRest() {
    m_start->FormShowRest();
}

bool TMainForm::FirstShown() const {
    return m_start->FirstShown();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!m_session->ReadyToClose()) {
        event->ignore();  // the session closes the window again when it may go on
        return;
    }
    bool closed = false;
    try {
        closed = FormClose();
    } catch (const std::exception& e) {
        HandleAppException(e);
    }
    m_session->Closed();
    if (closed) {
        event->accept();
        // The windows without a parent go with the main window.
        m_progress->CloseAll();
    } else {
        event->ignore();
    }
}

bool TMainForm::FormClose() {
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
    StatusLine()->StatusMessage(text);
}

void TMainForm::SetDropTimerInterval(int ms) {
    StatusLine()->SetDropTimerInterval(ms);
}

void TMainForm::DropMessageTimerTimer() {
    StatusLine()->DropMessageTimerTimer();
}

const StatusMessenger& TMainForm::Messenger() const {
    return StatusLine()->Messenger();
}

QTimer* TMainForm::DropMessageTimer() const {
    return StatusLine()->DropMessageTimer();
}

void TMainForm::ShowHint(const QString& hint) {
    StatusLine()->ShowHint(hint);
}

bool TMainForm::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && !m_preferences->SettingsRecord().showHints) return true;
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Drag and drop

void TMainForm::StartDragOut(QWidget* viewport) {
    // The files are extracted first, on the worker with the progress window and Cancel; the
    // drag starts when they are all in place, if the button is still held by then.
    const std::vector<BankedFileEntry> files = SelectedFiles();
    if (files.empty()) return;  // folders alone are not dragged out
    QPointer<QWidget> source(viewport);
    (void)m_drag->Prepare(files, [this, source](std::unique_ptr<QMimeData> data) {
        if (!ListView()->LeftHeld() || source.isNull()) {
            StatusMessage(
                QStringLiteral("Drag not started: the mouse button was released "
                               "before the files were ready"));
            return;
        }
        // The drag loop runs after the job's completion has returned, so the window's
        // commands follow the finished job while it runs.
        auto* held = data.release();
        QTimer::singleShot(0, this, [this, source, held] {
            std::unique_ptr<QMimeData> owned(held);
            if (source.isNull()) return;
            auto* drag = new QDrag(source);
            drag->setMimeData(owned.release());
            drag->exec(Qt::CopyAction, Qt::CopyAction);
        });
    });
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);  // the same test on entering as on every move
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
    if (m_drop->Accepts(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
    try {
        if (m_drop->Drop(event->mimeData())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
    } catch (const std::exception& e) {
        HandleAppException(e);
    }
    event->ignore();
}

void TMainForm::HandleAppException(const std::exception& error) {
    m_errors->HandleAppException(error);
}

void TMainForm::ShowError(const QString& text) {
    m_errors->ShowError(text);
}

QString TMainForm::CurrentOperationText() const {
    return m_errors->CurrentOperationText();
}

TErrorForm* TMainForm::ErrorForm() const {
    return m_errors->ErrorForm();
}

Questions& TMainForm::Ask() const {
    return *m_questions;
}

TStatus* TMainForm::StatusWindow() const {
    return static_cast<TStatus*>(m_progress->Window(ProgressWindow::Status));
}
Taddstatus* TMainForm::AddStatus() const {
    return static_cast<Taddstatus*>(m_progress->Window(ProgressWindow::Adding));
}
Textractstatus* TMainForm::ExtractStatus() const {
    return static_cast<Textractstatus*>(m_progress->Window(ProgressWindow::Extracting));
}
Treindexstatus* TMainForm::ReindexStatus() const {
    return static_cast<Treindexstatus*>(m_progress->Window(ProgressWindow::ReIndexing));
}
Tscramblingform* TMainForm::ScramblingForm() const {
    return static_cast<Tscramblingform*>(m_progress->Window(ProgressWindow::Sealing));
}
Tdescramblingform* TMainForm::DescramblingForm() const {
    return static_cast<Tdescramblingform*>(m_progress->Window(ProgressWindow::Unsealing));
}

// ---------------------------------------------------------------------------------------
// Language file and association

void TMainForm::ShowPreferences() {
    m_preferences->ShowPreferences();
}

bool TMainForm::ApplyPreferences(const SettingChanges& values) {
    return m_preferences->ApplyPreferences(values);
}

// ---------------------------------------------------------------------------------------
// Browser

void TMainForm::ReDrawList() {
    m_browser->ReDrawList();
}

void TMainForm::ResetBankState() {
    m_session->ResetBankState();
}

void TMainForm::FillFolderBox() {
    m_browser->FillFolderBox();
}

std::uint16_t TMainForm::BankIndexOf(int position) const {
    return m_browser->BankIndexOf(position);
}

std::vector<std::uint16_t> TMainForm::SelectedBankIndexes() const {
    return m_browser->SelectedBankIndexes();
}

std::vector<BankedFileEntry> TMainForm::SelectedFiles() const {
    return m_browser->SelectedFiles();
}

QString TMainForm::SelectedFolder() const {
    return m_browser->SelectedFolder();
}

void TMainForm::EditSelectedCaption() {
    m_browser->EditSelectedCaption();
}

QString TMainForm::CurrentFolder() const {
    return m_browser->CurrentFolder();
}

void TMainForm::ShowFolder(const QString& folder) {
    m_browser->ShowFolder(folder);
}

QComboBox* TMainForm::FolderName() const {
    return m_browser->FolderName();
}

QToolButton* TMainForm::UpDirButton() const {
    return m_browser->UpDirButton();
}

void TMainForm::SetPanel0(const QString& text) {
    StatusLine()->SetPanel0(text);
}

void TMainForm::ReportError(const std::exception& error) {
    HandleAppException(error);
}

void TMainForm::ResetFolder() {
    m_browser->ResetFolder();
}

void TMainForm::ShowOpenFiles() {
    m_openedWindow->ShowBeside();
}

TNewBankOptions* TMainForm::NewBankOptions() const {
    return m_dialogQuestions->NewBankOptions();
}

TPasswordDlg* TMainForm::PasswordDlg() const {
    return m_dialogQuestions->PasswordDlg();
}

TNewFolderForm* TMainForm::NewFolderForm() const {
    return m_dialogQuestions->NewFolderForm();
}

void TMainForm::SweepLeftoverCopies() {
    m_session->SweepLeftoverCopies();
}

void TMainForm::BankOpened(bool) {
    // The list and the caption followed the controller's change already.
    FillFolderBox();
}

QString TMainForm::BytesCommas(std::int32_t number) {
    return cofferlane::BytesCommas(number);
}
QString TMainForm::FormatBytes(std::int32_t number) {
    return cofferlane::FormatBytes(number);
}

void TMainForm::ListViewChange() {
    m_browser->ListViewChange();
}

void TMainForm::FolderNameChange() {
    m_browser->FolderNameChange();
}

void TMainForm::UpDirButtonClick() {
    m_browser->UpDirButtonClick();
}

void TMainForm::OpenFolderItem(int row) {
    m_browser->OpenFolderItem(row);
}

void TMainForm::RefreshViewClick() {
    ui->RefreshView->trigger();  // reads the bank again on the worker
}

void TMainForm::ApplyViewStyle(QAction* chosen) {
    chosen->setChecked(true);
    BankListView::Style style = BankListView::Style::LargeIcons;
    if (chosen == ui->SmallIconsMenu) style = BankListView::Style::SmallIcons;
    if (chosen == ui->ListIconsMenu) style = BankListView::Style::List;
    if (chosen == ui->DetailsIconsMenu) style = BankListView::Style::Details;
    m_browser->SetStyle(style);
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
    ui->FileNewItem->trigger();
}

void TMainForm::FileOpen() {
    ui->FileOpenItem->trigger();
}

void TMainForm::OpenBank(const QString& path) {
    try {
        m_commands->OpenBank().Open(path);
    } catch (const std::exception& e) {
        HandleAppException(e);
    }
}

void TMainForm::SetQuestions(Questions* questions) {
    m_questions->AnswerBy(questions);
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

IconProvider TMainForm::IconsFor(const std::vector<std::string>& sources) {
    return IconCodec::TypeIcons(sources, m_preferences->SettingsRecord().extractThumbnails);
}

// ---------------------------------------------------------------------------------------
// The engine's events, arriving from the worker

void TMainForm::CurrentOperation(std::string_view operation) {
    m_errors->CurrentOperation(FromStd(operation));
}

QPixmap TMainForm::FileIcon(const BankedFileEntry& entry) {
    return m_icons->FileIcon(entry);
}

void TMainForm::ProgressBegin(ProgressWindow window, std::string_view caption) {
    m_progress->ProgressBegin(window, caption);
}

void TMainForm::ProgressStep(ProgressWindow window, int percent) {
    m_progress->ProgressStep(window, percent);
}

void TMainForm::ProgressEnd(ProgressWindow window) {
    m_progress->ProgressEnd(window);
}

// ---------------------------------------------------------------------------------------
// Lock and the notification-area icon

bool TMainForm::LockBank() {
    return m_commands->Lock().Lock();
}

void TMainForm::SetIdleLockInterval(int ms) {
    m_idle->SetInterval(ms);
}

QTimer* TMainForm::IdleTimer() const {
    return m_idle->IdleTimer();
}

void TMainForm::IdleTimerTimer() {
    m_commands->Lock().LockWhenIdle();
}

TTrayIcon* TMainForm::TrayIcon1() const {
    return m_tray->TrayIcon1();
}

QMenu* TMainForm::TarPopup() const {
    return m_tray->TarPopup();
}

void TMainForm::NewCofferlaneWindow1Click() {
    m_tray->NewCofferlaneWindow1Click();
}

void TMainForm::HideToTray() {
    m_tray->HideToTray();
}

void TMainForm::ShowFromTray() {
    m_tray->ShowFromTray();
}

}  // namespace cofferlane
