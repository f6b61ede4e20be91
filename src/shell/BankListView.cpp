/*
 * Builds a stacked widget holding a QListView for the three icon and list styles and a QTreeView
 * for details, both on one BankItemModel and one QItemSelectionModel. Items arrive through
 * AppendItem, either collected between BeginFill and EndFill and handed over as one SetRows, or
 * appended one by one. Event filters on both views and their viewports send mouse events to
 * Gesture, drag events to Drop and key presses to Key, which turn them into signals for the
 * window. Sorting goes to the model, and SetSort puts the selection back on the same items by key.
 */
#include "BankListView.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QSet>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>

namespace cofferlane {

// m_model is declared before m_selection, so the model already exists when the selection model is
// built on it.
BankListView::BankListView(QWidget* parent)
    : QStackedWidget(parent),
      m_selection(new QItemSelectionModel(&m_model, this)),
      m_icons(new QListView(this)),
      m_details(new QTreeView(this)) {
    m_icons->setObjectName(QStringLiteral("ListViewIcons"));
    m_details->setObjectName(QStringLiteral("ListViewDetails"));
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_icons), static_cast<QAbstractItemView*>(m_details)}) {
        view->setModel(&m_model);
        view->setSelectionModel(m_selection);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Views never open the editor by themselves; only EditCaption starts it.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Mouse tracking lets the views emit entered while no button is held, which hot tracking
        // needs.
        view->setMouseTracking(true);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QAbstractItemView::entered, this, &BankListView::Pointed);
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& i) { emit itemDoubleClicked(i.row()); });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& p) {
            // A right click on empty space gives an invalid index, so the row sent is -1.
            emit contextMenuAt(view->indexAt(p).row(), view->viewport()->mapToGlobal(p));
        });
        // Mouse and drag events arrive at the viewport, while key presses arrive at the view,
        // hence both filters.
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
        addWidget(view);
    }
    connect(&m_model, &BankItemModel::captionEdited, this, &BankListView::captionEdited);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setTextElideMode(Qt::ElideMiddle);  // keeps the extension in sight
    m_icons->setMovement(QListView::Static);
    m_details->setRootIsDecorated(false);
    m_details->setUniformRowHeights(true);
    m_details->setAllColumnsShowFocus(true);
    m_details->setIconSize(QSize(16, 16));
    m_details->header()->setStretchLastSection(true);
    m_details->setColumnWidth(0, 200);
    m_details->setColumnWidth(1, 75);
    m_details->setColumnWidth(2, 75);
    m_details->setColumnWidth(3, 200);
    m_details->header()->setSectionsClickable(true);
    connect(m_details->header(), &QHeaderView::sectionClicked, this, &BankListView::ClickSort);
    connect(m_selection, &QItemSelectionModel::selectionChanged, this,
            &BankListView::selectionChanged);
    SetStyle(Style::Details);  // report view when created
}

QAbstractItemView* BankListView::ActiveView() const {
    return m_style == Style::Details ? static_cast<QAbstractItemView*>(m_details)
                                     : static_cast<QAbstractItemView*>(m_icons);
}

void BankListView::SetStyle(Style style) {
    m_style = style;
    switch (style) {
        case Style::LargeIcons:
            m_icons->setViewMode(QListView::IconMode);
            m_icons->setFlow(QListView::LeftToRight);
            m_icons->setWrapping(true);
            m_icons->setWordWrap(true);
            m_icons->setIconSize(QSize(32, 32));
            m_icons->setGridSize(QSize(104, 68));
            m_icons->setSpacing(0);
            break;
        case Style::SmallIcons:
        case Style::List:
            m_icons->setViewMode(QListView::ListMode);
            m_icons->setFlow(style == Style::SmallIcons ? QListView::LeftToRight
                                                        : QListView::TopToBottom);
            m_icons->setWrapping(true);
            m_icons->setWordWrap(false);
            m_icons->setIconSize(QSize(16, 16));
            // The List style uses no fixed grid size, so items take their own width.
            m_icons->setGridSize(style == Style::SmallIcons ? QSize(150, 20) : QSize());
            m_icons->setSpacing(style == Style::List ? 2 : 0);
            break;
        case Style::Details:
            // Details leaves the icon view as it is; only the shown page changes.
            break;
    }
    // Drags out of the list are started by its gesture, files from other programs dropped on
    // it are the window's, and our own files dropped on a folder item are decided in Drop:
    // neither view takes part in its own way (an icon mode may switch it on).
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_icons), static_cast<QAbstractItemView*>(m_details)}) {
        view->setDragEnabled(false);
        view->setDragDropMode(QAbstractItemView::NoDragDrop);
        // The viewports must accept drops, or Drop would never see drag events.
        view->viewport()->setAcceptDrops(true);
    }
    setCurrentWidget(ActiveView());
}

// Sort column, order and filter live in the model and survive Clear.
void BankListView::Clear() {
    m_model.SetRows({});
    m_pending.clear();
    m_iconList.clear();
    m_smallIconList.clear();
}

void BankListView::BeginFill() {
    m_filling = true;
    m_pending.clear();
}

void BankListView::EndFill() {
    m_filling = false;
    // SetRows sorts by the chosen column and applies the filter with one reset.
    m_model.SetRows(std::move(m_pending));
    m_pending.clear();
}

void BankListView::AppendItem(const QString& caption, quint32 data, const QPixmap& large,
                              const QPixmap& small, const QStringList& subItems, qint64 size) {
    // The image index is the icon list length before this append, so image i matches the i-th item
    // appended since the last Clear.
    const int image = static_cast<int>(m_iconList.size());
    m_iconList << large;
    m_smallIconList << small;
    BankItemModel::Row row{caption, data, image, subItems, {}, size};
    row.icon.addPixmap(large);
    row.icon.addPixmap(small);
    // On a doubled screen the 32-pixel picture serves as the small icon.
    QPixmap sharp = large;
    // A 32-pixel picture gets a ratio of 2.0, so it counts as a 16-logical-pixel icon and is
    // chosen on a doubled screen.
    sharp.setDevicePixelRatio(large.width() / 16.0);
    row.icon.addPixmap(sharp);
    if (m_filling) {
        m_pending.push_back(std::move(row));
    } else {
        // Outside a fill, the item is shown at once at the end, unsorted.
        m_model.Append(std::move(row));
    }
}

// Rows here and below are shown rows, as counted after the filter.
QString BankListView::Caption(int row) const {
    return m_model.At(row).caption;
}
quint32 BankListView::Data(int row) const {
    return m_model.At(row).data;
}
QString BankListView::SubItem(int row, int column) const {
    const QStringList& sub = m_model.At(row).subItems;
    // Columns 1..3 map to subItems[0..2]; any other column gives an empty string.
    return column >= 1 && column - 1 < sub.size() ? sub[column - 1] : QString();
}
int BankListView::ImageIndex(int row) const {
    return m_model.At(row).image;
}

void BankListView::SortByCaption() {
    m_model.SortByCaption();
}

void BankListView::SetSort(int column, Qt::SortOrder order) {
    // The items move under the selection: it follows them by their data words (a folder's
    // is 0, so folders by their captions).
    const auto key = [this](int row) {
        const quint32 data = Data(row);
        // The slash keeps a folder apart from a file: a folder captioned 12 keys as /12, while a
        // file with data word 12 keys as 12.
        return data != 0 ? QString::number(data) : u'/' + Caption(row);
    };
    QSet<QString> selected;
    for (int row : SelectedRows()) selected.insert(key(row));
    const QModelIndex current = m_selection->currentIndex();
    const QString currentKey = current.isValid() ? key(current.row()) : QString();
    m_model.SetSort(column, order);
    // With nothing selected and no current item, there is nothing to put back.
    if (!selected.isEmpty() || !currentKey.isEmpty()) {
        QItemSelection again;
        for (int row = 0; row < Count(); ++row) {
            const QString k = key(row);
            if (selected.contains(k))
                again.select(m_model.index(row, 0), m_model.index(row, m_model.columnCount() - 1));
            if (k == currentKey)
                m_selection->setCurrentIndex(m_model.index(row, 0), QItemSelectionModel::NoUpdate);
        }
        // ClearAndSelect drops the old selection, whose row numbers now point at other items.
        m_selection->select(again, QItemSelectionModel::ClearAndSelect);
    }
    QHeaderView* header = m_details->header();
    // The arrow is hidden whenever sorting is off.
    header->setSortIndicatorShown(m_model.SortColumn() != BankItemModel::NoSortColumn);
    if (m_model.SortColumn() != BankItemModel::NoSortColumn)
        header->setSortIndicator(m_model.SortColumn(), m_model.SortOrder());
    emit sortChanged();
}

void BankListView::ClickSort(int column) {
    // For example, clicking Size while it sorts ascending turns it descending; a descending
    // column, or any other column, starts ascending.
    const bool again = column == SortColumn() && SortOrder() == Qt::AscendingOrder;
    SetSort(column, again ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QList<int> BankListView::SelectedRows() const {
    QList<int> rows;
    // selectedRows(0) reports only rows selected in every column, and comes in selection order,
    // hence the sort.
    for (const QModelIndex& i : m_selection->selectedRows(0)) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int BankListView::FirstSelected() const {
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

void BankListView::Select(int row, bool add) {
    const QModelIndex index = m_model.index(row, 0);
    m_selection->select(index,
                        (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                            QItemSelectionModel::Rows);
    // Moving the current item with NoUpdate keeps the selection just made.
    m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void BankListView::ClearSelection() {
    m_selection->clearSelection();
}

void BankListView::EditCaption(int row) {
    // A row outside the shown items is ignored.
    if (row < 0 || row >= Count()) return;
    QAbstractItemView* view = ActiveView();
    const QModelIndex index = m_model.index(row, 0);
    m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // edit opens the editor despite NoEditTriggers; the model's flags make only column 0 editable.
    view->edit(index);
}

void BankListView::Pointed(const QModelIndex& index) {
    // Hot tracking: pointing at an item selects it.
    if (m_hotTrack && index.isValid()) Select(index.row());
}

bool BankListView::eventFilter(QObject* watched, QEvent* event) {
    // A press that Gesture takes never reaches Drop, and a drag event is not a mouse event, so the
    // two do not compete.
    if (watched == m_icons->viewport() || watched == m_details->viewport())
        if (Gesture(static_cast<QWidget*>(watched), event) ||
            Drop(static_cast<QWidget*>(watched), event))
            return true;
    if ((watched == m_icons || watched == m_details) && event->type() == QEvent::KeyPress) {
        // A key the caption editor passes on (its Enter, once the edit is taken) is not the
        // list's: Enter would open the file just renamed.
        const QWidget* focus = QApplication::focusWidget();
        // The focus is a child of the view, such as the caption editor, rather than the view
        // itself.
        const bool fromEditor = focus != nullptr && focus != watched &&
                                static_cast<QWidget*>(watched)->isAncestorOf(focus);
        if (!fromEditor && Key(*static_cast<QKeyEvent*>(event))) return true;
    }
    return QStackedWidget::eventFilter(watched, event);
}

bool BankListView::Key(const QKeyEvent& key) {
    // The keypad flag is dropped so that keypad Enter counts as plain Enter.
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        int row = ActiveView()->currentIndex().row();
        // When the current item is not selected, the first selected row is opened; with none, the
        // key is still taken and nothing opens.
        if (row < 0 || !m_selection->isRowSelected(row)) row = FirstSelected();
        if (row >= 0) emit itemDoubleClicked(row);
        return true;
    }
    if ((key.key() == Qt::Key_Backspace && mods == Qt::NoModifier) ||
        (key.key() == Qt::Key_Up && mods == Qt::AltModifier)) {
        emit upRequested();
        return true;
    }
    // Type-ahead: the first name that starts with what was typed in quick succession.
    const QString text = key.text();
    // Only printable text with no modifier but Shift takes part; arrows and other keys fall
    // through to the view.
    if (text.isEmpty() || !text.at(0).isPrint() || (mods & ~Qt::ShiftModifier) != 0) return false;
    // A gap longer than the platform's keyboard interval starts a new prefix; for example, typing
    // b then a quickly searches for ba.
    if (!m_typedTimer.isValid() || m_typedTimer.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_typedTimer.start();
    m_typed += text;
    // The search runs over shown rows from the top; when nothing matches, the selection stays and
    // the key is still taken.
    for (int row = 0; row < Count(); ++row) {
        if (m_model.At(row).caption.startsWith(m_typed, Qt::CaseInsensitive)) {
            Select(row);
            ActiveView()->scrollTo(m_model.index(row, 0));
            break;
        }
    }
    return true;
}

bool BankListView::Gesture(QWidget* viewport, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            // The cast relies on the viewport's parent being its item view.
            auto* view = static_cast<QAbstractItemView*>(viewport->parentWidget());
            // A press on empty space keeps its rubber band; only a press on an item can drag.
            const QModelIndex index = view->indexAt(at);
            m_listPressed = mouse->button() == Qt::LeftButton &&
                            mouse->modifiers() == Qt::NoModifier && index.isValid();
            m_pressPoint = at;
            m_pressedRow = -1;
            if (m_listPressed && SelectedRows().size() > 1 && m_selection->isSelected(index)) {
                m_pressedRow = index.row();
                // Taking the press stops the view from narrowing the selection to this one item
                // before a drag can start.
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            m_listPressed = false;
            // A press kept for a drag but released without one now selects its item alone.
            if (m_pressedRow >= 0) Select(m_pressedRow);
            m_pressedRow = -1;
            return false;
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!m_listPressed || mouse->buttons() != Qt::LeftButton ||
                mouse->modifiers() != Qt::NoModifier)
                return false;
            const QPoint d = mouse->position().toPoint() - m_pressPoint;
            // The threshold is 10 pixels on either axis; for example, a move of (6, 11) starts the
            // drag.
            if (std::abs(d.x()) < 10 && std::abs(d.y()) < 10) return false;
            m_listPressed = false;  // one drag a press
            // The drag is reported once per press; later moves return false until the next press.
            m_pressedRow = -1;
            emit dragStarted(viewport);
            return true;  // the view does not stretch its selection meanwhile
        }
        default:
            return false;
    }
}

bool BankListView::Drop(QWidget* viewport, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const ListDragData* own = ListDragData::Of(drop->mimeData());
    if (own == nullptr) {
        // Ignored here, the window has it.
        drop->ignore();
        return true;
    }
    const auto* view = static_cast<QAbstractItemView*>(viewport->parentWidget());
    const QModelIndex index = view->indexAt(drop->position().toPoint());
    // A folder item is one whose data word is 0.
    const bool onFolder = index.isValid() && m_model.At(index.row()).data == 0;
    if (type == QEvent::DragEnter) {
        // Taken wherever it enters, so that the moves over the list keep coming here.
        drop->setDropAction(onFolder ? Qt::MoveAction : drop->proposedAction());
        drop->accept();
        return true;
    }
    if (!onFolder) {
        // Ignoring a move outside a folder marks that spot as one where the drop cannot land.
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::MoveAction);
    drop->accept();
    // Only the drop itself is reported, with the folder's caption and not its row.
    if (type == QEvent::Drop) emit filesDroppedOnFolder(*own, m_model.At(index.row()).caption);
    return true;
}

}  // namespace cofferlane
