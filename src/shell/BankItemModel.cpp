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
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& r = At(index.row());
    const int c = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (c == 0) return r.caption;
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
    return false;
}

void BankItemModel::SetRows(std::vector<Row> rows) {
    m_all = std::move(rows);
    Show();
}

void BankItemModel::Append(Row row) {
    m_all.push_back(row);
    if (!Shown(row)) return;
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
    Show();
}

void BankItemModel::SetFilter(const QString& text) {
    if (text == m_filter) return;
    m_filter = text;
    // A key that leaves the same items shown (most keys of a long name) costs no new layout.
    std::vector<int> shown;
    for (int i = 0; i < static_cast<int>(m_all.size()); ++i)
        if (Shown(m_all[static_cast<std::size_t>(i)])) shown.push_back(i);
    if (shown == m_shown) return;
    Show();
}

bool BankItemModel::Shown(const Row& row) const {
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
