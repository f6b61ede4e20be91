#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <vector>

namespace cofferlane {

// The items: a plain table, filled whole and then shown with one reset, so that a listing of
// thousands of files is not laid out again after every row. A filter text shows only the
// items whose caption contains it (case-insensitive); the others are kept and come back when
// the filter changes.
class BankItemModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    struct Row {
        QString caption;
        quint32 data = 0;
        int image = 0;
        QStringList subItems;
        QIcon icon;
        // What the Size column shows as text, as a number to sort by: the stored (encrypted)
        // size, which a file's own length rounds up to whole cipher blocks.
        qint64 size = 0;
    };
    // No column: the items stay in the order they were given (or arranged by caption).
    static constexpr int NoSortColumn = -1;
    static constexpr int ItemDataRole = Qt::UserRole + 1;
    static constexpr int ImageIndexRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edited caption is not taken into the item: it is reported, and the item shows the
    // stored name until the list is rebuilt from the bank.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void SetRows(std::vector<Row> rows);
    void Append(Row row);
    void SortByCaption();
    // Sorts by a column (0 name, 1 size, 2 bank index, 3 comment), now and after every
    // SetRows: folders (data word 0) first, equal keys in name order. NoSortColumn stops
    // sorting and leaves the present order.
    void SetSort(int column, Qt::SortOrder order);
    [[nodiscard]] int SortColumn() const { return m_sortColumn; }
    [[nodiscard]] Qt::SortOrder SortOrder() const { return m_sortOrder; }
    void SetFilter(const QString& text);
    [[nodiscard]] const QString& Filter() const { return m_filter; }
    // Every item, shown or filtered out.
    [[nodiscard]] int AllCount() const { return static_cast<int>(m_all.size()); }
    [[nodiscard]] const Row& At(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

  signals:
    void captionEdited(int row, const QString& text);

  private:
    [[nodiscard]] bool Shown(const Row& row) const;
    void Show();  // m_rows from m_all and the filter, with one reset
    void SortAll();

    std::vector<Row> m_all;    // every item, in list order
    std::vector<Row> m_rows;   // the shown ones
    std::vector<int> m_shown;  // their places in m_all
    QString m_filter;
    int m_sortColumn = NoSortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

}  // namespace cofferlane
