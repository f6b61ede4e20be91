#include "TMainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>

#include "AppPaths.h"
#include "AppPreferences.h"
#include "BankBrowser.h"
#include "BankController.h"
#include "BankListView.h"
#include "BankSession.h"
#include "DialogQuestions.h"
#include "ErrorReporter.h"
#include "FileDrag.h"
#include "FileDrop.h"
#include "FolderMount.h"
#include "Guarded.h"
#include "IconCache.h"
#include "IdleLock.h"
#include "OpenedFiles.h"
#include "OpenedFilesWindow.h"
#include "ProgressWindows.h"
#include "QtText.h"
#include "QuestionsRoute.h"
#include "SignalExit.h"
#include "SizeText.h"
#include "StartSequence.h"
#include "TMessageWindow.h"
#include "TStatusLine.h"
#include "TrayPresence.h"
#include "commands/BankPropertiesCommand.h"
#include "commands/CommandSet.h"
#include "commands/FilePropertiesCommand.h"
#include "commands/LockCommand.h"
#include "commands/MoveToFolderCommand.h"
#include "commands/OpenBankCommand.h"
#include "commands/RenameCommand.h"
#include "dialogs/Centring.h"
#include "dialogs/TAboutForm.h"
#include "dialogs/TBankProperties.h"
#include "dialogs/TFilePropertiesDlg.h"
#include "dialogs/THelpWindow.h"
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

QIcon ThemeIcon(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const QIcon icon = QIcon::fromTheme(QLatin1String(n));
        if (!icon.isNull()) return icon;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation: FormCreate, the parts, the windows in their order

TMainForm::TMainForm(QStringList commandLine, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TMainForm) {
    InitResources();
    ui->setupUi(this);
    SetCentringAnchor(this);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/cofferlane.svg")));
    setContextMenuPolicy(Qt::NoContextMenu);
    resize(569, 297);
    setMinimumSize(420, 220);
    DecorateActions();
    auto* styles = new QActionGroup(this);
    for (QAction* a :
         {ui->LargeIconsMenu, ui->SmallIconsMenu, ui->ListIconsMenu, ui->DetailsIconsMenu})
        styles->addAction(a);
    ListView()->SetStyle(BankListView::Style::LargeIcons);

    BuildParts(std::move(commandLine));
    BuildPopups();
    ConnectParts();
    ConnectActions();
    setAcceptDrops(true);
    qApp->installEventFilter(this);  // the tool tips follow "Show Hints"
    StatusMessage(QStringLiteral("Welcome to Cofferlane"));
}

TMainForm::~TMainForm() {
    // A name still being edited is committed as the list goes; the bank it would be renamed
    // in is gone by then.
    disconnect(m_browser, &BankBrowser::captionEdited, nullptr, nullptr);
    // The folder is unmounted while the worker can still store what was being written.
    delete m_folder;
    // The worker stops (a running job is cancelled) before the parts it reports to go, and
    // no part hears of the bank closing with it.
    m_controller->disconnect();
    m_controller->Events().disconnect();
    delete m_controller;
    m_controller = nullptr;
    qApp->removeEventFilter(this);
    delete m_progress;  // its windows have no parent, and give the window back as they go
    m_progress = nullptr;
    // Last of the parts with no parent: the others report to it until the worker is gone.
    delete m_errors;
    m_errors = nullptr;
    if (CentringAnchor() == this) SetCentringAnchor(nullptr);
    delete ui;
}

void TMainForm::DecorateActions() {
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
}

void TMainForm::BuildParts(QStringList commandLine) {
    m_controller = new BankController(DefaultFileSystem(), this);
    m_dialogs = std::make_unique<DialogQuestions>(*this);
    m_questions = std::make_unique<QuestionsRoute>(*m_dialogs);
    m_progress = new ProgressWindows(*m_controller, this);
    // From here on the application's exception handler (FormCreate).
    m_errors = new ErrorReporter(*m_controller, *m_progress, *m_questions, *this);
    m_preferences = new AppPreferences(*this, *m_questions, *m_errors, this);
    StatusLine()->FollowSettings(m_preferences->SettingsRecord());
    m_icons = std::make_unique<IconCache>();
    m_browser =
        new BankBrowser(*m_controller, *ListView(), *ui->ToolBar1, *StatusLine(), *m_icons, *this);
    m_opened = new OpenedFiles(*m_controller, *m_questions, *StatusLine(), *m_errors,
                               *m_preferences, this);
    m_drag = new FileDrag(*m_controller, *m_browser, *StatusLine(), this);
    m_folder = new FolderMount(*m_controller, *m_questions, *StatusLine(), this);
    m_session = new BankSession(*m_controller, *m_opened, *m_drag, *StatusLine(), *m_errors,
                                m_preferences->SettingsRecord(), *m_folder, this);
    m_context = std::make_unique<CommandContext>(CommandContext{
        *m_controller, *m_browser, *m_questions, *StatusLine(), *m_errors, *m_preferences,
        m_preferences->SettingsRecord(), m_preferences->Lang(), *m_session, *m_opened});
    m_commands = new CommandSet(*m_context, *this);
    m_drop = new FileDrop(*m_context, m_commands->NewBank(), m_commands->Vuvazizu(), this);
    m_openedWindow = new OpenedFilesWindow(*m_opened, *this);
    m_tray = new TrayPresence(*this, ui->OpenFilesView, *StatusLine());
    m_idle = new IdleLock(this);
    m_signals = new SignalExit(this);
    m_start = new StartSequence(std::move(commandLine), *m_preferences, *m_session, *m_commands,
                                *this, this);
}

void TMainForm::ConnectParts() {
    connect(&m_controller->Events(), &WorkerEvents::status, StatusLine(),
            &TStatusLine::StatusMessage);
    connect(m_preferences, &AppPreferences::applied, m_idle, [this] {
        m_idle->SetInterval(m_preferences->SettingsRecord().lockAfterIdleMinutes * 60 * 1000);
    });
    connect(m_preferences, &AppPreferences::helpRequested, this,
            [this] { m_help->ShowTopicModal(QStringLiteral("settings.html")); });
    connect(m_session, &BankSession::closeAgain, this, &QWidget::close);
    connect(m_signals, &SignalExit::requested, this, [this] {
        m_session->EndWithoutQuestions();
        close();
    });
    connect(m_session, &BankSession::bankReset, this, [this] { m_dialogs->WipeSecrets(); });
    connect(m_browser, &BankBrowser::selectionChanged, m_commands, &CommandSet::UpdateCommands);
    connect(m_browser, &BankBrowser::fileActivated, ui->Open1, &QAction::trigger);
    connect(m_browser, &BankBrowser::captionEdited, m_commands,
            Guarded([this](quint32 data, const QString& oldCaption, const QString& text) {
                m_commands->Rename().Edited(data, oldCaption, text);
            }));
    connect(ListView(), &BankListView::dragStarted, m_drag,
            Guarded([this](QWidget* viewport) { m_drag->DragSelection(viewport); }));
    connect(ListView(), &BankListView::filesDroppedOnFolder, m_commands,
            [this](const ListDragData& data, const QString& folder) {
                m_commands->MoveToFolder().MoveDropped(data.BankPath(), data.Files(), folder);
            });
    m_commands->AddAlias("VuvazizuMenu", m_tray->ScrambleFile1());
    m_commands->AddAlias("LockMenu", m_tray->Lock1());
    m_commands->AddAlias("OpenAsFolderMenu", m_tray->OpenAsFolder1());
    connect(m_tray, &TrayPresence::aboutRequested, this, Guarded([this] { HelpAbout(); }));
    connect(m_idle, &IdleLock::idle, m_commands,
            Guarded([this] { m_commands->Lock().LockWhenIdle(); }));
}

void TMainForm::BuildPopups() {
    auto* filePopUp = new QMenu(this);
    filePopUp->setObjectName(QStringLiteral("FilePopUp"));
    filePopUp->addActions({ui->Open1, ui->DeVuvazizu1, ui->Delete1, ui->Rename1,
                           ui->MoveToFolderMenu, ui->NewFolderPopup, ui->Properties1});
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
    m_browser->SetArrangeActions(
        {ui->ArrangeByName, ui->ArrangeBySize, ui->ArrangeByBankIndex, ui->ArrangeByComment},
        ui->ArrangeIcons1);
}

void TMainForm::ConnectActions() {
    const auto on = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, Guarded(std::move(handler)));
    };
    on(ui->FileExitItem, [this] { FileExit(); });
    on(ui->ViewMessageLog1, [this] { ViewMessageLog1Click(); });
    on(ui->HelpContentsItem, [this] { HelpContents(); });
    on(ui->HelpSearchItem, [this] { HelpSearch(); });
    on(ui->HelpHowToUseItem, [this] { HelpHowToUse(); });
    on(ui->HelpAboutItem, [this] { HelpAbout(); });
    on(ui->Open2, [this] { m_browser->OpenSelectedFolder(); });
    on(ui->OpenFilesView, [this] { m_openedWindow->ShowBeside(); });
    // The view toggles: the action's check mark has flipped when these run.
    on(ui->ToolBarMenu, [this] { ui->ToolBar1->setVisible(ui->ToolBarMenu->isChecked()); });
    on(ui->StatusBarViewMenu,
       [this] { StatusLine()->setVisible(ui->StatusBarViewMenu->isChecked()); });
    for (QAction* style :
         {ui->LargeIconsMenu, ui->SmallIconsMenu, ui->ListIconsMenu, ui->DetailsIconsMenu})
        on(style, [this, style] { ApplyViewStyle(style); });
    on(ui->ArrangeIcons1, [this] { m_browser->SetArranged(ui->ArrangeIcons1->isChecked()); });
    on(ui->Windows98StyleHotTrack1,
       [this] { ListView()->SetHotTrack(ui->Windows98StyleHotTrack1->isChecked()); });
}

void TMainForm::CreateFirstWindows() {
    m_waitExecuted =
        new TWaitExecutedForm([this](int n) { return m_preferences->Lang()[n]; }, this);
    m_errors->CreateErrorForm();
    m_dialogs->CreateNewFolderForm();
}

void TMainForm::CreateOtherWindows() {
    m_progress->Add(ProgressWindow::Adding, new Taddstatus());
    m_messageWindow = new TMessageWindow(this);
    m_commands->FileProperties().SetDialog(new TFilePropertiesDlg(this));
    m_preferences->CreateDialog(this);
    m_dialogs->CreateNewBankOptions([this](int n) { return m_preferences->Lang()[n]; });
    m_about = new TAboutForm(this);
    m_dialogs->CreatePasswordDlg();
    m_progress->Add(ProgressWindow::Sealing, new Tscramblingform());
    m_progress->Add(ProgressWindow::Unsealing, new Tdescramblingform());
    m_progress->Add(ProgressWindow::Extracting, new Textractstatus());
    m_progress->Add(ProgressWindow::Status, new TStatus());
    m_progress->Add(ProgressWindow::ReIndexing, new Treindexstatus());
    m_commands->BankProperties().SetDialog(new TBankProperties(this));
    m_help = new THelpWindow(AppPaths::HelpDir(), this);
}

void TMainForm::SetQuestions(Questions* questions) {
    m_questions->AnswerBy(questions);
}

// ---------------------------------------------------------------------------------------
// The window's own settings: the View menu's check marks, the drop speed, the geometry

QAction* TMainForm::ViewAction(WindowSetting which) const {
    switch (which) {
        case WindowSetting::ShowToolbar:
            return ui->ToolBarMenu;
        case WindowSetting::ShowStatusbar:
            return ui->StatusBarViewMenu;
        case WindowSetting::LargeIcons:
            return ui->LargeIconsMenu;
        case WindowSetting::SmallIcons:
            return ui->SmallIconsMenu;
        case WindowSetting::ListIcons:
            return ui->ListIconsMenu;
        case WindowSetting::Details:
            return ui->DetailsIconsMenu;
        case WindowSetting::Arrange:
            return ui->ArrangeIcons1;
        case WindowSetting::HotTrack:
            return ui->Windows98StyleHotTrack1;
        default:
            return nullptr;
    }
}

SettingValue TMainForm::WindowValue(WindowSetting which) const {
    if (const QAction* view = ViewAction(which)) return view->isChecked();
    switch (which) {
        case WindowSetting::SortColumn:
            return qint64{ListView()->SortColumn()};
        case WindowSetting::SortDescending:
            return ListView()->SortOrder() == Qt::DescendingOrder;
        case WindowSetting::DropSpeed:
            return qint64{DropMessageTimer()->interval()};
        case WindowSetting::Top:
            return qint64{y()};
        case WindowSetting::Left:
            return qint64{x()};
        case WindowSetting::Width:
            return qint64{width()};
        case WindowSetting::Height:
            return qint64{height()};
        default:
            return false;
    }
}

void TMainForm::SetWindowValue(WindowSetting which, const SettingValue& value) {
    const bool on = std::holds_alternative<bool>(value) && std::get<bool>(value);
    const int number =
        std::holds_alternative<qint64>(value) ? static_cast<int>(std::get<qint64>(value)) : 0;
    if (QAction* view = ViewAction(which)) {
        // A view key runs its View command when the menu does not show it yet. Of the view
        // styles only a true one acts, so the last true one wins.
        if (view->actionGroup() != nullptr) {
            if (on) view->trigger();
        } else if (view->isChecked() != on) {
            view->trigger();
        }
        return;
    }
    switch (which) {
        case WindowSetting::SortColumn:
            return ListView()->SetSort(number, ListView()->SortOrder());
        case WindowSetting::SortDescending:
            return ListView()->SetSort(ListView()->SortColumn(),
                                       on ? Qt::DescendingOrder : Qt::AscendingOrder);
        case WindowSetting::DropSpeed:
            return StatusLine()->SetDropTimerInterval(number);
        case WindowSetting::Top:
            return move(x(), number);
        case WindowSetting::Left:
            return move(number, y());
        case WindowSetting::Width:
            return resize(number, height());
        case WindowSetting::Height:
            return resize(width(), number);
        default:
            return;
    }
}

void TMainForm::ApplyViewStyle(QAction* chosen) {
    chosen->setChecked(true);
    BankListView::Style style = BankListView::Style::LargeIcons;
    if (chosen == ui->SmallIconsMenu) style = BankListView::Style::SmallIcons;
    if (chosen == ui->ListIconsMenu) style = BankListView::Style::List;
    if (chosen == ui->DetailsIconsMenu) style = BankListView::Style::Details;
    m_browser->SetStyle(style);
}

// ---------------------------------------------------------------------------------------
// Qt's events, handed to the parts

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A restore from the task bar or the notification area is not a show.
    if (event->spontaneous() || m_tray->ShowingFromTray()) return;
    m_start->Shown();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!m_session->ReadyToClose()) {
        event->ignore();  // the session closes the window again once it may go on
        return;
    }
    bool closed = false;
    try {
        closed = FormClose();
    } catch (const std::exception& e) {
        HandleAppException(e);
    }
    m_session->Closed();
    if (!closed) {
        event->ignore();
        return;
    }
    event->accept();
    m_progress->CloseAll();  // the windows without a parent go with the main window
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

// ---------------------------------------------------------------------------------------
// The handlers, delegated

void TMainForm::FormShow() {
    m_start->FormShow();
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

void TMainForm::LoadSettingsFromIni() {
    m_preferences->LoadSettingsFromIni();
}
void TMainForm::SaveSettingsToIni() {
    m_preferences->SaveSettingsToIni();
}

void TMainForm::StatusMessage(const QString& text) {
    StatusLine()->StatusMessage(text);
}
void TMainForm::ShowHint(const QString& hint) {
    StatusLine()->ShowHint(hint);
}
void TMainForm::DropMessageTimerTimer() {
    StatusLine()->DropMessageTimerTimer();
}
void TMainForm::CurrentOperation(std::string_view operation) {
    m_errors->CurrentOperation(FromStd(operation));
}
void TMainForm::ShowError(const QString& text) {
    m_errors->ShowError(text);
}
void TMainForm::HandleAppException(const std::exception& error) {
    m_errors->HandleAppException(error);
}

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
QString TMainForm::CurrentFolder() const {
    return m_browser->CurrentFolder();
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
void TMainForm::RefreshViewClick() {
    ui->RefreshView->trigger();  // reads the bank again on the worker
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

void TMainForm::FileNew() {
    ui->FileNewItem->trigger();
}
void TMainForm::FileOpen() {
    ui->FileOpenItem->trigger();
}
void TMainForm::OpenBank(const QString& path) {
    Guarded([this, path] { m_commands->OpenBank().Open(path); })();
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
void TMainForm::NewCofferlaneWindow1Click() {
    m_tray->NewCofferlaneWindow1Click();
}

// ---------------------------------------------------------------------------------------
// Widgets

BankListView* TMainForm::ListView() const {
    return ui->ListView;
}
TStatusLine* TMainForm::StatusLine() const {
    return ui->StatusLine;
}
QComboBox* TMainForm::FolderName() const {
    return m_browser->FolderName();
}
QToolButton* TMainForm::UpDirButton() const {
    return m_browser->UpDirButton();
}
QTimer* TMainForm::DropMessageTimer() const {
    return StatusLine()->DropMessageTimer();
}
TTrayIcon* TMainForm::TrayIcon1() const {
    return m_tray->TrayIcon1();
}
QMenu* TMainForm::TarPopup() const {
    return m_tray->TarPopup();
}
QAction* TMainForm::ActionNamed(const QString& name) const {
    return findChild<QAction*>(name);
}

}  // namespace cofferlane
