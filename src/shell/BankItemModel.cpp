/*
 * Keeps every item in m_all, and a copy of the shown ones in m_rows, with m_shown holding their
 * places in m_all. SetRows, the sorts and filter changes rebuild m_rows from m_all with one model
 * reset, while Append inserts a single row at the end. Column sorting reorders m_all itself, so
 * the filter always runs over the sorted order. Views read through rowCount and data; an edited
 * caption goes out as a signal and is never written into a row.
 */
#include "BankItemModel.h"

#include <algorithm>

namespace cofferlane {

int BankItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int BankItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant BankItemModel::data(const QModelIndex& index, int role) const {
    // A row at or past the shown count gives an empty QVariant instead of reading past m_rows.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& r = At(index.row());
    const int c = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (c == 0) return r.caption;
            // Column c reads subItems[c - 1], so Bank Index (column 2) is subItems[1]; a missing
            // sub item shows as an empty string.
            return c - 1 < r.subItems.size() ? r.subItems[c - 1] : QString();
        case Qt::DecorationRole:
            return c == 0 ? QVariant(r.icon) : QVariant();
        case Qt::TextAlignmentRole:
            return c == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        case ItemDataRole:
            return r.data;
        case ImageIndexRole:
            return r.image;
        default:
            return {};
    }
}

QVariant BankItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    static const char* const names[] = {"Name", "Size", "Bank Index", "Comment"};
    if (role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString::fromLatin1(names[section]);
    if (role == Qt::TextAlignmentRole && section == 1)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags BankItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == 0 ? base | Qt::ItemIsEditable : base;
}

bool BankItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0) return false;
    const QString text = value.toString();
    if (text != At(index.row()).caption) emit captionEdited(index.row(), text);
    // False even when the text changed, so the view keeps showing the stored caption; the signal
    // fires only for a different text.
    return false;
}

void BankItemModel::SetRows(std::vector<Row> rows) {
    m_all = std::move(rows);
    SortAll();
    Show();
}

void BankItemModel::Append(Row row) {
    // The row is copied into m_all and appended at the end without sorting, even when a sort
    // column is set.
    m_all.push_back(row);
    if (!Shown(row)) return;
    // The new item is the last of m_all, so its place there is size - 1.
    m_shown.push_back(static_cast<int>(m_all.size()) - 1);
    const int at = rowCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void BankItemModel::SortByCaption() {
    std::stable_sort(m_all.begin(), m_all.end(), [](const Row& a, const Row& b) {
        return a.caption.compare(b.caption, Qt::CaseInsensitive) < 0;
    });
    // With a sort column set, the column order wins, and the caption arrangement only decides the
    // order among folders versus files, since ties already fall back to name order.
    SortAll();  // a chosen column comes before the arrangement
    Show();
}

void BankItemModel::SetSort(int column, Qt::SortOrder order) {
    // Any column outside 0..3 turns sorting off; the method then returns without a reset, leaving
    // the rows as they stand.
    m_sortColumn = column >= 0 && column < 4 ? column : NoSortColumn;
    m_sortOrder = order;
    if (m_sortColumn == NoSortColumn) return;
    SortAll();
    Show();
}

void BankItemModel::SortAll() {
    if (m_sortColumn == NoSortColumn) return;
    // The keys once per item, not once per comparison: the numbers of the bank index column
    // would otherwise be parsed some forty thousand times for 2000 files.
    struct Keyed {
        bool folder;
        qint64 number;
        std::size_t at;
    };
    std::vector<Keyed> keys;
    keys.reserve(m_all.size());
    for (std::size_t i = 0; i < m_all.size(); ++i) {
        const Row& r = m_all[i];
        qint64 number = 0;
        if (m_sortColumn == 1) number = r.size;
        // Bank index text is parsed from subItems[1]; text that is not a number gives 0. Columns 0
        // and 3 leave number at 0 and compare text instead.
        if (m_sortColumn == 2 && r.subItems.size() > 1) number = r.subItems[1].toLongLong();
        keys.push_back({r.data == 0, number, i});
    }
    const bool down = m_sortOrder == Qt::DescendingOrder;
    const auto byName = [this](const Keyed& a, const Keyed& b) {
        return m_all[a.at].caption.compare(m_all[b.at].caption, Qt::CaseInsensitive);
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
        // Folders come first in both directions, because this test runs before the direction is
        // applied.
        if (a.folder != b.folder) return a.folder;
        int c = 0;
        if (m_sortColumn == 0) {
            c = byName(a, b);
        } else if (m_sortColumn == 3) {
            const Row& ra = m_all[a.at];
            const Row& rb = m_all[b.at];
            c = (ra.subItems.size() > 2 ? ra.subItems[2] : QString())
                    .compare(rb.subItems.size() > 2 ? rb.subItems[2] : QString(),
                             Qt::CaseInsensitive);
        } else {
            c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        }
        // For example, sizes 10 and 20 descending give c = -1, so the comparison is false and 20
        // comes first.
        if (c != 0) return down ? c > 0 : c < 0;
        return byName(a, b) < 0;  // ties in name order whichever way the column goes
    });
    std::vector<Row> sorted;
    sorted.reserve(m_all.size());
    // Rows are moved out of m_all in key order, so m_all is replaced whole straight after.
    for (const Keyed& k : keys) sorted.push_back(std::move(m_all[k.at]));
    m_all = std::move(sorted);
}

void BankItemModel::SetFilter(const QString& text) {
    if (text == m_filter) return;
    m_filter = text;
    // A key that leaves the same items shown (most keys of a long name) costs no new layout.
    std::vector<int> shown;
    for (int i = 0; i < static_cast<int>(m_all.size()); ++i)
        if (Shown(m_all[static_cast<std::size_t>(i)])) shown.push_back(i);
    // m_filter is already the new text here, so the later Show uses it even when this early return
    // skips the reset.
    if (shown == m_shown) return;
    Show();
}

bool BankItemModel::Shown(const Row& row) const {
    // An empty filter shows everything.
    return m_filter.isEmpty() || row.caption.contains(m_filter, Qt::CaseInsensitive);
}

void BankItemModel::Show() {
    beginResetModel();
    m_rows.clear();
    m_shown.clear();
    for (int i = 0; i < static_cast<int>(m_all.size()); ++i) {
        const Row& r = m_all[static_cast<std::size_t>(i)];
        if (!Shown(r)) continue;
        m_rows.push_back(r);
        m_shown.push_back(i);
    }
    endResetModel();
}

}  // namespace cofferlane
