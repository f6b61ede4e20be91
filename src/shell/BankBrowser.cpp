/*
 * Shows one folder of the open bank at a time in a BankListView and keeps the tool bar's folder
 * box, the up button, the filter box, the status line and the window caption in step with it. Each
 * bankChanged from the controller rebuilds the list from the controller's entries and refills the
 * folder box; moving between folders goes through ShowFolder, which sets m_currentFolder and the
 * box text and then calls ReDrawList. Every list item carries a data word: 0 marks a folder, any
 * other value is the file's bank index, and the selection queries tell the two apart by that word.
 * Folder items appear only in the root, "\\". Sorting has two modes that exclude each other, a
 * column sort and the alphabetical arrangement, tracked by m_arranged and the Arrange menu
 * actions.
 */
#include "BankBrowser.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "BankController.h"
#include "Guarded.h"
#include "IconCache.h"
#include "QtText.h"
#include "SizeText.h"
#include "TStatusLine.h"

namespace cofferlane {

namespace {

// The root folder's name, shown in the folder box and compared with m_currentFolder throughout.
const QString kRoot = QStringLiteral("\\");

// Tries the names in order and returns the first icon the theme has, or a null icon when it has
// none of them.
QIcon ThemeIcon(std::initializer_list<const char*> names) {
    for (const char* n : names) {
        const QIcon icon = QIcon::fromTheme(QLatin1String(n));
        if (!icon.isNull()) return icon;
    }
    return {};
}

}  // namespace

BankBrowser::BankBrowser(BankController& controller, BankListView& list, QToolBar& bar,
                         TStatusLine& status, IconCache& icons, QWidget& window)
    : QObject(&window),
      m_controller(controller),
      m_list(list),
      m_status(status),
      m_icons(icons),
      m_window(window),
      m_folderName(new QComboBox(&bar)),
      m_upDirButton(new QToolButton(&bar)),
      m_filterBox(new QLineEdit(&window)),
      m_currentFolder(kRoot) {
    // The filter box sits above the list, in the list's place in the window's layout.
    m_filterBox->setObjectName(QStringLiteral("FilterBox"));
    m_filterBox->setPlaceholderText(QStringLiteral("Filter the names shown (Ctrl+F)"));
    m_filterBox->setClearButtonEnabled(true);
    m_filterBox->installEventFilter(this);
    // Only when the list already sits in a parent's layout: replaceWidget puts a new column widget
    // in the list's slot and returns the old layout item, which is deleted; the filter box and the
    // list are then stacked in the column. Without such a layout the filter box stays a plain
    // child of the window.
    if (QWidget* parent = m_list.parentWidget(); parent != nullptr && parent->layout() != nullptr) {
        auto* column = new QWidget(parent);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        delete parent->layout()->replaceWidget(&m_list, column);
        layout->addWidget(m_filterBox);
        layout->addWidget(&m_list);
    }
    auto* find = new QShortcut(QKeySequence::Find, &window);
    // The platform's Find key focuses the filter and selects its text, so typing replaces the old
    // filter.
    connect(find, &QShortcut::activated, this, [this] {
        m_filterBox->setFocus(Qt::ShortcutFocusReason);
        m_filterBox->selectAll();
    });
    connect(m_filterBox, &QLineEdit::textChanged, this, Guarded([this](const QString& text) {
                // Each change of the text refilters the list and refreshes the status summary,
                // which then counts shown items against all items.
                m_list.SetFilter(text);
                ListViewChange();
            }));

    // The folder box and the up button sit on the tool bar after the commands.
    bar.addSeparator();
    m_folderName->setObjectName(QStringLiteral("FolderName"));
    m_folderName->setEditable(true);
    // Editable so setEditText can show any folder name, yet read-only so only listed entries can
    // be chosen.
    m_folderName->lineEdit()->setReadOnly(true);  // typed characters are discarded
    m_folderName->setMinimumContentsLength(18);
    m_folderName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_folderName->setInsertPolicy(QComboBox::NoInsert);
    m_folderName->addItem(kRoot);
    m_folderName->setEditText(kRoot);
    m_folderName->setToolTip(QStringLiteral("The folder shown"));
    bar.addWidget(m_folderName);
    m_upDirButton->setObjectName(QStringLiteral("UpDirButton"));
    m_upDirButton->setIcon(ThemeIcon({"go-up", "go-top"}));
    m_upDirButton->setToolTip(QStringLiteral("Move up one directory level"));
    m_upDirButton->setStatusTip(QStringLiteral("Move up one directory level"));
    m_upDirButton->setAutoRaise(true);
    m_upDirButton->setEnabled(false);
    bar.addWidget(m_upDirButton);

    connect(m_folderName, &QComboBox::activated, this,
            Guarded([this](int) { FolderNameChange(); }));
    connect(m_upDirButton, &QToolButton::clicked, this, Guarded([this] { UpDirButtonClick(); }));
    connect(&m_list, &BankListView::selectionChanged, this, Guarded([this] { ListViewChange(); }));
    // A negative row is a double-click outside any item. Data 0 opens that folder; any other row
    // is a file and is passed on as fileActivated.
    connect(&m_list, &BankListView::itemDoubleClicked, this, Guarded([this](int row) {
        if (row < 0) return;
        if (m_list.Data(row) == 0)
            OpenFolderItem(row);
        else
            emit fileActivated();
    }));
    connect(&m_list, &BankListView::upRequested, this, Guarded([this] {
        // Ignored in the root, matching the up button, which is disabled there.
        if (m_currentFolder != kRoot) UpDirButtonClick();
    }));
    connect(&m_list, &BankListView::captionEdited, this, [this](int row, const QString& text) {
        // The old caption is read from the list when the signal arrives and sent together with the
        // new text.
        emit captionEdited(m_list.Data(row), m_list.Caption(row), text);
    });
    connect(&m_list, &BankListView::contextMenuAt, this, [this](int, const QPoint& at) {
        const int row = m_list.FirstSelected();
        // The first selected row picks the menu: none gives the bank menu, data 0 the folder menu,
        // anything else the file menu; a menu SetPopups has not set is skipped.
        QMenu* menu = row < 0 ? m_bankPopUp : (m_list.Data(row) == 0 ? m_folderPopup : m_filePopUp);
        if (menu != nullptr) menu->popup(at);
    });
    // The files were listed on the worker; the list shows them as the job left them.
    connect(&m_controller, &BankController::bankChanged, this, [this] {
        // ReDrawList decides the shown folder from the folder box's current text; FillFolderBox
        // then rebuilds the items while keeping that text.
        ReDrawList();
        FillFolderBox();
    });
    SetBankCaption();
}

bool BankBrowser::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the filter box are handled here; unlisted keys return false so the line
    // edit still receives them.
    if (watched != m_filterBox || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Escape:
            m_filterBox->clear();
            FocusList();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            FocusList();
            return true;
        default:
            return false;
    }
}

void BankBrowser::FocusList() {
    QAbstractItemView* view = m_list.ActiveView();
    view->setFocus(Qt::ShortcutFocusReason);
    // When nothing is selected, row 0 is selected so the keyboard has a place to start.
    if (m_list.Count() > 0 && m_list.SelectedRows().isEmpty()) m_list.Select(0);
}

void BankBrowser::SetPopups(QMenu* file, QMenu* folder, QMenu* bank) {
    m_filePopUp = file;
    m_folderPopup = folder;
    m_bankPopUp = bank;
}

void BankBrowser::SetBankCaption() {
    // With a bank open the caption carries the file-name part of the bank path; with none, the
    // program's version title.
    if (m_controller.IsOpen())
        SetCaption(QStringLiteral("Cofferlane - ") +
                   DisplayPath(FromStd(FileNamePart(m_controller.Header().BankPath))));
    else
        SetCaption(QStringLiteral("Cofferlane  v1.04 BETA"));
}

void BankBrowser::SetCaption(const QString& caption) {
    // The application title follows the caption. It is set first: the window system appends
    // the application title to a caption that does not already end with it.
    QGuiApplication::setApplicationDisplayName(caption);
    m_window.setWindowTitle(caption);
}

void BankBrowser::ReDrawList() {
    const BankHeader& header = m_controller.Header();

    // A folder name that is no longer in the table falls back to the root.
    const std::string shownStd = m_folderName->currentText().toStdString();
    const auto& folders = header.Folders;
    if (std::find(folders.begin(), folders.end(), shownStd) == folders.end())
        m_folderName->setEditText(kRoot);
    // m_currentFolder is taken from the box, so the box text, checked against the folder table
    // above, decides what is shown.
    m_currentFolder = m_folderName->currentText();

    m_list.Clear();
    m_list.BeginFill();
    const std::string current = m_currentFolder.toStdString();
    for (const BankedFileEntry& entry : m_controller.Entries()) {
        const BankedFileHeader& rec = entry.record;
        // Files are matched by the exact text of their Folder field, so a file shows in the root
        // only when its Folder is "\\".
        if (rec.Folder != current) continue;
        const auto& [large, small] = m_icons.IconsOf(rec.Icon);
        // The data word is the entry's bankIndex; the columns are the size text, the record's bank
        // index and its comment, and the raw size is passed as a qint64.
        m_list.AppendItem(FromStd(FileNamePart(rec.FileName)), entry.bankIndex, large, small,
                          {FormatBytes(static_cast<std::int32_t>(rec.Size)),
                           QString::number(rec.BankIndex), FromStd(rec.Comment)},
                          static_cast<qint64>(rec.Size));
    }
    // Folder items are added only in the root of an open bank, each with data 0 and no column
    // texts; empty names and the root's own name are skipped.
    if (m_currentFolder == kRoot && m_controller.IsOpen()) {
        for (const std::string& folder : folders) {
            if (!folder.empty() && FromStd(folder) != m_currentFolder)
                m_list.AppendItem(FromStd(folder), 0, m_icons.FolderImage(),
                                  m_icons.SmallFolderImage(), {});
        }
    }
    m_list.EndFill();
    m_upDirButton->setEnabled(m_currentFolder != kRoot);
    // With the alphabetical arrangement on, every rebuild sorts by caption again, folders and
    // files mixed.
    if (m_arranged) m_list.SortByCaption();
    SetBankCaption();
    ListViewChange();
}

void BankBrowser::FillFolderBox() {
    // The text is saved across clear(), so refilling the items does not change which folder the
    // box names.
    const QString text = m_folderName->currentText();
    m_folderName->clear();
    m_folderName->addItem(kRoot);
    for (const std::string& folder : m_controller.Header().Folders)
        if (!folder.empty()) m_folderName->addItem(FromStd(folder));
    m_folderName->setEditText(text);
}

std::uint16_t BankBrowser::BankIndexOf(int position) const {
    // Folder items carry data 0 and so give bank index 0; the cast keeps the low 16 bits of the
    // data word.
    return static_cast<std::uint16_t>(m_list.Data(position));
}

std::vector<std::uint16_t> BankBrowser::SelectedBankIndexes() const {
    std::vector<std::uint16_t> indexes;
    for (int row : m_list.SelectedRows())
        if (const auto data = BankIndexOf(row); data > 0) indexes.push_back(data);
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

std::vector<BankedFileEntry> BankBrowser::SelectedFiles() const {
    std::vector<BankedFileEntry> files;
    for (std::uint16_t index : SelectedBankIndexes())
        if (const BankedFileEntry* e = m_controller.Find(index)) files.push_back(*e);
    return files;
}

int BankBrowser::SelectedFileCount() const {
    int files = 0;
    // The comparison adds 1 for each selected row whose data is above 0, and 0 otherwise.
    for (int row : m_list.SelectedRows()) files += m_list.Data(row) > 0;
    return files;
}

int BankBrowser::SelectedFolderCount() const {
    int folders = 0;
    for (int row : m_list.SelectedRows()) folders += m_list.Data(row) == 0;
    return folders;
}

QString BankBrowser::SelectedFolder() const {
    const int first = m_list.FirstSelected();
    // Only the first selected row counts: a file there gives an empty string even when folders are
    // selected further down.
    return first >= 0 && m_list.Data(first) == 0 ? m_list.Caption(first) : QString();
}

void BankBrowser::EditSelectedCaption() {
    m_list.EditCaption(m_list.FirstSelected());
}

void BankBrowser::ShowFolder(const QString& folder) {
    m_currentFolder = folder;
    m_folderName->setEditText(folder);
    ReDrawList();
}

void BankBrowser::ResetFolder() {
    m_currentFolder = kRoot;
    // Unlike ShowFolder this does not rebuild the list; the next ReDrawList shows the root.
    m_folderName->setEditText(kRoot);
}

QPixmap BankBrowser::FileIcon(const BankedFileEntry& entry) {
    return m_icons.FileIcon(entry);
}

void BankBrowser::ListViewChange() {
    emit selectionChanged();
    const int first = m_list.FirstSelected();
    // The summary takes the first matching case: a folder first in the selection, nothing selected
    // with a filter, nothing selected, then the selected files.
    if (first >= 0 && m_list.Data(first) == 0) {
        m_status.SetPanel0(QStringLiteral("1 folder selected"));
        return;
    }
    // A filter leaving 3 of 10 items gives "3 of 10 items shown"; the plural follows the total, so
    // 1 of 1 gives "1 of 1 item shown".
    if (first < 0 && !m_filterBox->text().isEmpty()) {
        const int n = m_list.Count();
        m_status.SetPanel0(QStringLiteral("%1 of %2 item%3 shown")
                               .arg(n)
                               .arg(m_list.AllCount())
                               .arg(m_list.AllCount() == 1 ? "" : "s"));
        return;
    }
    if (first < 0) {
        // The count comes from the header's FileCount, so it covers the whole bank, not just the
        // shown folder.
        const int n = m_controller.IsOpen() ? m_controller.Header().FileCount : 0;
        m_status.SetPanel0(QStringLiteral("%1 file%2 in bank").arg(n).arg(n == 1 ? "" : "s"));
        return;
    }
    // k counts every selected row, folders included, once the first is a file; only a single
    // selection whose size is 1 or more adds its formatted size in parentheses.
    const auto k = m_list.SelectedRows().size();
    QString sizePart;
    if (k == 1) {
        if (const BankedFileEntry* e = m_controller.Find(BankIndexOf(first));
            e && e->record.Size >= 1)
            sizePart = u'(' + FormatBytes(static_cast<std::int32_t>(e->record.Size)) + u')';
    }
    m_status.SetPanel0(
        QStringLiteral("%1 file%2 selected %3").arg(k).arg(k == 1 ? "" : "s").arg(sizePart));
}

void BankBrowser::FolderNameChange() {
    ReDrawList();
}

void BankBrowser::UpDirButtonClick() {
    // Folder items exist only in the root, so going up one level always leads back to the root.
    ShowFolder(kRoot);
}

void BankBrowser::OpenFolderItem(int row) {
    ShowFolder(m_list.Caption(row));
}

void BankBrowser::OpenSelectedFolder() {
    const int row = m_list.FirstSelected();
    if (row >= 0 && m_list.Data(row) == 0) OpenFolderItem(row);
}

void BankBrowser::SetStyle(BankListView::Style style) {
    m_list.SetStyle(style);
}

void BankBrowser::SetArrangeActions(const QList<QAction*>& byColumn, QAction* alphabetical) {
    m_arrangeActions = byColumn;
    m_alphabetical = alphabetical;
    // An action's position is its column number; each becomes checkable and sorts its column as a
    // header click does.
    for (int column = 0; column < m_arrangeActions.size(); ++column) {
        QAction* action = m_arrangeActions[column];
        action->setCheckable(true);
        connect(action, &QAction::triggered, this,
                Guarded([this, column] { m_list.ClickSort(column); }));
    }
    connect(&m_list, &BankListView::sortChanged, this, [this] { SortChanged(); });
    // Called once now, so the checks match the list's present sort before any signal arrives.
    SortChanged();
}

void BankBrowser::SortChanged() {
    const int sorted = m_list.SortColumn();
    for (int column = 0; column < m_arrangeActions.size(); ++column)
        m_arrangeActions[column]->setChecked(column == sorted);
    // A column's order and the alphabetical arrangement (folders and files mixed) cannot
    // both hold: the one chosen last wins, and the menu shows which.
    if (sorted != BankListView::NoSortColumn && m_arranged) {
        m_arranged = false;
        if (m_alphabetical != nullptr) m_alphabetical->setChecked(false);
    }
}

void BankBrowser::SetArranged(bool on) {
    m_arranged = on;
    // Off just clears the flag and keeps the present order; on drops a column sort first, keeping
    // its direction, and then sorts by caption.
    if (!on) return;
    if (m_list.SortColumn() != BankListView::NoSortColumn)
        m_list.SetSort(BankListView::NoSortColumn, m_list.SortOrder());
    m_list.SortByCaption();
}

}  // namespace cofferlane
