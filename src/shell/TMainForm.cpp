/*
 * The main window, built from its generated form. The constructor registers resources, lays out
 * the widgets, gives actions theme icons, builds the three popup menus and connects each action
 * through Guarded to a handler that forwards to a part held by m_parts. As WindowSettings it reads
 * and writes its own settings: check-mark keys map to View actions, and the rest map to the list,
 * the drop timer or the geometry. Qt's show, close, status-tip and drag events are passed on to
 * the parts, and the named handlers are one-line delegates or triggers of their menu actions.
 */
#include "TMainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMenu>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "AppPreferences.h"
#include "BankBrowser.h"
#include "BankListView.h"
#include "BankSession.h"
#include "ErrorReporter.h"
#include "Guarded.h"
#include "OpenedFilesWindow.h"
#include "ProgressWindows.h"
#include "QtText.h"
#include "TMessageWindow.h"
#include "TStatusLine.h"
#include "TrayPresence.h"
#include "commands/CommandSet.h"
#include "commands/OpenBankCommand.h"
#include "dialogs/Centring.h"
#include "dialogs/TAboutForm.h"
#include "dialogs/THelpWindow.h"
#include "program/FileDrop.h"
#include "program/ProgramParts.h"
#include "program/StartSequence.h"
#include "ui_TMainForm.h"

namespace cofferlane {

namespace {

// Tries each theme name in order and returns the first icon the current theme has. When no name
// matches, the icon is null and the action shows no picture.
QIcon ThemeIcon(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const QIcon icon = QIcon::fromTheme(QLatin1String(n));
        if (!icon.isNull()) return icon;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation: FormCreate's widgets

TMainForm::TMainForm(ProgramParts& parts)
    : QMainWindow(nullptr), ui(new Ui::TMainForm), m_parts(parts) {
    // This must run before the window icon below is loaded from the compiled-in resources.
    InitResources();
    ui->setupUi(this);
    // The destructor clears the anchor only while it still points at this window.
    SetCentringAnchor(this);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/cofferlane.svg")));
    setContextMenuPolicy(Qt::NoContextMenu);
    resize(569, 297);
    setMinimumSize(420, 220);
    DecorateActions();
    // A QActionGroup is exclusive by default, so checking one of the four style items unchecks the
    // others. SetWindowValue uses the group to tell these items apart from plain toggles.
    auto* styles = new QActionGroup(this);
    for (QAction* a :
         {ui->LargeIconsMenu, ui->SmallIconsMenu, ui->ListIconsMenu, ui->DetailsIconsMenu})
        styles->addAction(a);
    // Sets the list's style directly, without triggering the Large Icons item and without going
    // through the bank browser.
    ListView()->SetStyle(BankListView::Style::LargeIcons);
    BuildPopups();
    ConnectActions();
    setAcceptDrops(true);
}

TMainForm::~TMainForm() {
    if (CentringAnchor() == this) SetCentringAnchor(nullptr);
    delete ui;
}

void TMainForm::DecorateActions() {
    // Each action with its theme names in order of preference. A second name is the fallback for
    // themes that lack the first.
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
    // This runs after the icons above are set, because each speed button copies the icon of its
    // matching action. Run earlier, it would copy null icons.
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

void TMainForm::BuildPopups() {
    // None of the three menus is kept in a field. The window owns them as children, and they are
    // reached by their object names.
    auto* filePopUp = new QMenu(this);
    filePopUp->setObjectName(QStringLiteral("FilePopUp"));
    filePopUp->addActions({ui->Open1, ui->DeVuvazizu1, ui->Delete1, ui->Rename1,
                           ui->MoveToFolderMenu, ui->NewFolderPopup, ui->Properties1});
    // The default action is the item a menu draws in bold.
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
    // In the bank popup the default is the new-folder item rather than the first item.
    bankPopUp->setDefaultAction(ui->NewFolderPopup2);
}

void TMainForm::ConnectActions() {
    // Each handler is wrapped by Guarded before it is connected, so every action below runs its
    // lambda through the same wrapper that OpenBank uses.
    const auto on = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, Guarded(std::move(handler)));
    };
    on(ui->FileExitItem, [this] { FileExit(); });
    on(ui->ViewMessageLog1, [this] { ViewMessageLog1Click(); });
    on(ui->HelpContentsItem, [this] { HelpContents(); });
    on(ui->HelpSearchItem, [this] { HelpSearch(); });
    on(ui->HelpHowToUseItem, [this] { HelpHowToUse(); });
    on(ui->HelpAboutItem, [this] { HelpAbout(); });
    on(ui->Open2, [this] { m_parts.Browse().OpenSelectedFolder(); });
    on(ui->OpenFilesView, [this] { m_parts.OpenedWindow().ShowBeside(); });
    // The view toggles: the action's check mark has flipped when these run.
    on(ui->ToolBarMenu, [this] { ui->ToolBar1->setVisible(ui->ToolBarMenu->isChecked()); });
    on(ui->StatusBarViewMenu,
       [this] { StatusLine()->setVisible(ui->StatusBarViewMenu->isChecked()); });
    // Each style item gets its own lambda capturing its action pointer, so ApplyViewStyle learns
    // which item was chosen.
    for (QAction* style :
         {ui->LargeIconsMenu, ui->SmallIconsMenu, ui->ListIconsMenu, ui->DetailsIconsMenu})
        on(style, [this, style] { ApplyViewStyle(style); });
    on(ui->ArrangeIcons1, [this] { m_parts.Browse().SetArranged(ui->ArrangeIcons1->isChecked()); });
    on(ui->Windows98StyleHotTrack1,
       [this] { ListView()->SetHotTrack(ui->Windows98StyleHotTrack1->isChecked()); });
}

// ---------------------------------------------------------------------------------------
// The window's own settings: the View menu's check marks, the drop speed, the geometry

QAction* TMainForm::ViewAction(WindowSetting which) const {
    // Only the check-mark settings have an action. Every other key yields nullptr, which sends
    // WindowValue and SetWindowValue on to their switch statements.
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
            // Numbers go in as qint64, the alternative that SetWindowValue reads back for them.
            return qint64{ListView()->SortColumn()};
        case WindowSetting::SortDescending:
            return ListView()->SortOrder() == Qt::DescendingOrder;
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
        default:
            // Keys with neither an action nor a case here read as false.
            return false;
    }
}

void TMainForm::SetWindowValue(WindowSetting which, const SettingValue& value) {
    // A value of the other alternative reads as false or 0. For example, a number given for
    // ShowToolbar counts as false, and a bool given for SortColumn counts as column 0.
    const bool on = std::holds_alternative<bool>(value) && std::get<bool>(value);
    const int number =
        std::holds_alternative<qint64>(value) ? static_cast<int>(std::get<qint64>(value)) : 0;
    // For a plain toggle, trigger flips the check mark and runs its handler. So ShowToolbar =
    // false while the bar is shown hides it, and an equal value does nothing. For the styles,
    // LargeIcons = false is skipped and leaves the current style.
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
            // Column and direction are set together, so each key keeps the other's current value.
            // Restoring SortColumn 2 and then SortDescending true ends on column 2, descending.
            return ListView()->SetSort(number, ListView()->SortOrder());
        case WindowSetting::SortDescending:
            return ListView()->SetSort(ListView()->SortColumn(),
                                       on ? Qt::DescendingOrder : Qt::AscendingOrder);
        case WindowSetting::DropSpeed:
            // An interval of 0 also stops the drop timer there.
            return StatusLine()->SetDropTimerInterval(number);
        case WindowSetting::Top:
            // Each geometry key changes one coordinate and keeps the current value of the other.
            // This lets Top, Left, Width and Height be applied in any order.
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
    // Any action other than the three compared below maps to LargeIcons. The style goes through
    // the bank browser, not straight to the list.
    BankListView::Style style = BankListView::Style::LargeIcons;
    if (chosen == ui->SmallIconsMenu) style = BankListView::Style::SmallIcons;
    if (chosen == ui->ListIconsMenu) style = BankListView::Style::List;
    if (chosen == ui->DetailsIconsMenu) style = BankListView::Style::Details;
    m_parts.Browse().SetStyle(style);
}

// ---------------------------------------------------------------------------------------
// Qt's events, handed to the parts

void TMainForm::showEvent(QShowEvent* event) {
    // The base handler runs first, whichever branch follows.
    QMainWindow::showEvent(event);
    // A restore from the task bar or the notification area is not a show.
    if (event->spontaneous() || m_parts.Tray().ShowingFromTray()) return;
    m_parts.Start().Shown();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The order matters. A session that is not ready keeps the window open before FormClose runs.
    // Once FormClose has run, session.Closed() is called even if FormClose threw. Only a true
    // result accepts the close.
    BankSession& session = m_parts.Session();
    if (!session.ReadyToClose()) {
        event->ignore();  // the session closes the window again once it may go on
        return;
    }
    bool closed = false;
    try {
        // An exception from FormClose is reported and leaves closed false, so the window stays
        // open.
        closed = FormClose();
    } catch (const std::exception& e) {
        HandleAppException(e);
    }
    session.Closed();
    if (!closed) {
        event->ignore();
        return;
    }
    event->accept();
    m_parts.Progress().CloseAll();  // the windows without a parent go with the main window
}

bool TMainForm::event(QEvent* event) {
    // QMainWindow would otherwise show the tip in its status bar itself. Taking it here sends
    // hints to the dropping message instead, and returning true ends the event.
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);  // the same test on entering as on every move
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
    // Only data that DropIn accepts is taken, and always as a copy. An ignored move shows that the
    // drop is not allowed.
    if (m_parts.DropIn().Accepts(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::dropEvent(QDropEvent* event) {
    try {
        // The drop is accepted only when DropIn reports success. A false result and a reported
        // exception both end in ignore.
        if (m_parts.DropIn().Drop(event->mimeData())) {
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

bool TMainForm::FormClose() {
    // Every path here returns true. A settings failure is reported here. An exception from
    // ResetBankState leaves this method and reaches closeEvent's catch, which keeps the window
    // open.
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

void TMainForm::SaveSettingsToIni() {
    m_parts.Preferences().SaveSettingsToIni();
}

void TMainForm::StatusMessage(const QString& text) {
    StatusLine()->StatusMessage(text);
}
void TMainForm::ShowHint(const QString& hint) {
    StatusLine()->ShowHint(hint);
}
// The operation's name is turned into a QString for the error reporter.
void TMainForm::CurrentOperation(std::string_view operation) {
    m_parts.Errors().CurrentOperation(FromStd(operation));
}
void TMainForm::HandleAppException(const std::exception& error) {
    m_parts.Errors().HandleAppException(error);
}

void TMainForm::ReDrawList() {
    m_parts.Browse().ReDrawList();
}
void TMainForm::ResetBankState() {
    m_parts.Session().ResetBankState();
}
std::vector<std::uint16_t> TMainForm::SelectedBankIndexes() const {
    return m_parts.Browse().SelectedBankIndexes();
}
QString TMainForm::CurrentFolder() const {
    return m_parts.Browse().CurrentFolder();
}
void TMainForm::FolderNameChange() {
    m_parts.Browse().FolderNameChange();
}
void TMainForm::RefreshViewClick() {
    ui->RefreshView->trigger();  // reads the bank again on the worker
}
// The view handlers trigger their menu action instead of changing the view themselves. That way
// the Guarded handler runs and the check marks change exactly as they do with a click.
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
// Triggering a checkable item flips its check mark, so each call toggles arranging on or off.
void TMainForm::ArrangeIcons1Click() {
    ui->ArrangeIcons1->trigger();
}
void TMainForm::Windows98StyleHotTrack1Click() {
    ui->Windows98StyleHotTrack1->trigger();
}
void TMainForm::ToolBarMenuClick() {
    ui->ToolBarMenu->trigger();
}

void TMainForm::FileNew() {
    ui->FileNewItem->trigger();
}
void TMainForm::FileOpen() {
    ui->FileOpenItem->trigger();
}
void TMainForm::OpenBank(const QString& path) {
    // Guarded wraps the call and runs it at once, so opening a bank by path goes through the same
    // wrapper as the menu handlers.
    Guarded([this, path] { m_parts.Commands().OpenBank().Open(path); })();
}
void TMainForm::FileExit() {
    // close() goes through closeEvent, so the session and FormClose can still keep the window
    // open.
    close();
}
void TMainForm::HelpContents() {
    m_parts.HelpWindow()->ShowContents();
}
void TMainForm::HelpSearch() {
    m_parts.HelpWindow()->ShowSearch(QString());
}
void TMainForm::HelpHowToUse() {
    m_parts.HelpWindow()->ShowHelpOnHelp();
}
void TMainForm::HelpAbout() {
    // exec() is modal: this call returns only after the About form closes.
    m_parts.AboutForm()->exec();
}
void TMainForm::ViewMessageLog1Click() {
    // show() is not modal and returns at once.
    m_parts.MessageWindow()->show();
}

// ---------------------------------------------------------------------------------------
// Widgets

BankListView* TMainForm::ListView() const {
    return ui->ListView;
}
TStatusLine* TMainForm::StatusLine() const {
    return ui->StatusLine;
}
QAction* TMainForm::ActionNamed(const QString& name) const {
    // findChild searches all children recursively by object name, so it finds the form's actions
    // and any named later. It returns nullptr when none has the name.
    return findChild<QAction*>(name);
}

}  // namespace cofferlane
