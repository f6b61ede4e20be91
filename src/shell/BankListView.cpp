#include "BankListView.h"

#include <QHeaderView>
#include <QListView>
#include <QTreeView>
#include <algorithm>

namespace cofferlane {

namespace {
constexpr int ImageIndexRole = Qt::UserRole + 2;
}

BankListView::BankListView(QWidget* parent)
    : QStackedWidget(parent),
      m_selection(new QItemSelectionModel(&m_model, this)),
      m_icons(new QListView(this)),
      m_details(new QTreeView(this)) {
    m_model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                       QStringLiteral("Bank Index"), QStringLiteral("Comment")});
    m_model.horizontalHeaderItem(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_icons->setObjectName(QStringLiteral("ListViewIcons"));
    m_details->setObjectName(QStringLiteral("ListViewDetails"));
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_icons), static_cast<QAbstractItemView*>(m_details)}) {
        view->setModel(&m_model);
        view->setSelectionModel(m_selection);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setMouseTracking(true);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QAbstractItemView::entered, this, &BankListView::Pointed);
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& i) { emit itemDoubleClicked(i.row()); });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& p) {
            emit contextMenuAt(view->indexAt(p).row(), view->viewport()->mapToGlobal(p));
        });
        addWidget(view);
    }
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
            m_icons->setGridSize(style == Style::SmallIcons ? QSize(150, 20) : QSize());
            m_icons->setSpacing(style == Style::List ? 2 : 0);
            break;
        case Style::Details:
            break;
    }
    setCurrentWidget(ActiveView());
}

void BankListView::Clear() {
    m_model.removeRows(0, m_model.rowCount());
    m_iconList.clear();
    m_smallIconList.clear();
}

void BankListView::AppendItem(const QString& caption, quint32 data, const QPixmap& large,
                              const QPixmap& small, const QStringList& subItems) {
    const int image = static_cast<int>(m_iconList.size());
    m_iconList << large;
    m_smallIconList << small;
    QIcon icon;
    icon.addPixmap(large);
    icon.addPixmap(small);
    // On a doubled screen the 32-pixel picture serves as the small icon.
    QPixmap sharp = large;
    sharp.setDevicePixelRatio(large.width() / 16.0);
    icon.addPixmap(sharp);
    QList<QStandardItem*> row;
    auto* item = new QStandardItem(icon, caption);
    item->setData(data, ItemDataRole);
    item->setData(image, ImageIndexRole);
    item->setToolTip(QString());
    row << item;
    for (int c = 0; c < 3; ++c) {
        auto* sub = new QStandardItem(c < subItems.size() ? subItems[c] : QString());
        if (c == 0) sub->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row << sub;
    }
    m_model.appendRow(row);
}

QString BankListView::Caption(int row) const {
    return m_model.item(row, 0)->text();
}
quint32 BankListView::Data(int row) const {
    return m_model.item(row, 0)->data(ItemDataRole).toUInt();
}
QString BankListView::SubItem(int row, int column) const {
    const QStandardItem* item = m_model.item(row, column);
    return item ? item->text() : QString();
}
int BankListView::ImageIndex(int row) const {
    return m_model.item(row, 0)->data(ImageIndexRole).toInt();
}

void BankListView::SortByCaption() {
    QList<QList<QStandardItem*>> rows;
    while (m_model.rowCount() > 0) rows << m_model.takeRow(0);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a[0]->text().compare(b[0]->text(), Qt::CaseInsensitive) < 0;
    });
    for (auto& r : rows) m_model.appendRow(r);
}

QList<int> BankListView::SelectedRows() const {
    QList<int> rows;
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
    m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void BankListView::ClearSelection() {
    m_selection->clearSelection();
}

void BankListView::Pointed(const QModelIndex& index) {
    // Hot tracking: pointing at an item selects it.
    if (m_hotTrack && index.isValid()) Select(index.row());
}

}  // namespace cofferlane
