#pragma once
// The list of the shown folder. One model of items (caption, size, bank index, comment; the
// data word in ItemDataRole) is shown by an icon view for the large-icon, small-icon and list
// styles and by a tree view for details. Both share one selection, so switching styles keeps
// it. Image index i of the large and small image lists belongs to item i.
//
// The list's mouse starts drags of the selected items: a left press on an item and a move of
// 10 pixels on either axis, with no modifier key, emit dragStarted once a press. A press on
// one of several selected items keeps them all for the drag; without a drag, the release
// selects it alone, as the press would have.
//
// A drag of the list's own files (ListDragData) dropped on a folder item is reported as
// filesDroppedOnFolder; dropped anywhere else in the list it does nothing. Other drags are
// left to the window.
//
// Keys: Enter on an item activates it as a double-click does, Backspace and Alt+Up ask for
// the folder above, and typed characters select the first item whose caption starts with
// them (type-ahead).

#include <QElapsedTimer>
#include <QPixmap>
#include <QStackedWidget>
#include <vector>

#include "BankItemModel.h"
#include "ListDragData.h"

class QAbstractItemView;
class QKeyEvent;
class QListView;
class QTreeView;
class QItemSelectionModel;

namespace cofferlane {

class BankListView : public QStackedWidget {
    Q_OBJECT
  public:
    enum class Style { LargeIcons, SmallIcons, List, Details };
    static constexpr int ItemDataRole = BankItemModel::ItemDataRole;
    static constexpr int NoSortColumn = BankItemModel::NoSortColumn;

    explicit BankListView(QWidget* parent = nullptr);

    void SetStyle(Style style);
    [[nodiscard]] Style CurrentStyle() const { return m_style; }
    void SetHotTrack(bool on) { m_hotTrack = on; }
    [[nodiscard]] bool HotTrack() const { return m_hotTrack; }

    // Items: appending keeps image index == position. Between BeginFill and EndFill the
    // appended items are collected and shown together at the end.
    void Clear();
    void BeginFill();
    void EndFill();
    [[nodiscard]] bool Filling() const { return m_filling; }
    void AppendItem(const QString& caption, quint32 data, const QPixmap& large,
                    const QPixmap& small, const QStringList& subItems, qint64 size = 0);
    [[nodiscard]] int Count() const { return m_model.rowCount(); }
    [[nodiscard]] int PendingCount() const { return static_cast<int>(m_pending.size()); }
    [[nodiscard]] QString Caption(int row) const;
    [[nodiscard]] quint32 Data(int row) const;
    [[nodiscard]] QString SubItem(int row, int column) const;  // column 1..3
    [[nodiscard]] int ImageIndex(int row) const;
    [[nodiscard]] const QList<QPixmap>& IconList() const { return m_iconList; }
    [[nodiscard]] const QList<QPixmap>& SmallIconList() const { return m_smallIconList; }

    // Shows only the items whose caption contains `text` (case-insensitive); empty shows all.
    // Count, Caption and the rest speak of the shown items.
    void SetFilter(const QString& text) { m_model.SetFilter(text); }
    [[nodiscard]] int AllCount() const { return m_model.AllCount(); }

    // Stable sort of the items by caption (case-insensitive), as the list's own
    // alphabetical arrangement; image indexes travel with their items.
    void SortByCaption();
    // Sorting by a column, kept across rebuilds and filters (see BankItemModel::SetSort); the
    // selection stays on the same items. ClickSort is a click on a column header: the same
    // column again reverses, another starts ascending.
    void SetSort(int column, Qt::SortOrder order);
    void ClickSort(int column);
    [[nodiscard]] int SortColumn() const { return m_model.SortColumn(); }
    [[nodiscard]] Qt::SortOrder SortOrder() const { return m_model.SortOrder(); }

    // Selection, in list order.
    [[nodiscard]] QList<int> SelectedRows() const;
    [[nodiscard]] int FirstSelected() const;  // -1 when none
    void Select(int row, bool add = false);
    void ClearSelection();
    // Opens the caption editor on `row`; the result arrives as captionEdited.
    void EditCaption(int row);

    [[nodiscard]] BankItemModel* Model() { return &m_model; }
    [[nodiscard]] QListView* IconView() const { return m_icons; }
    [[nodiscard]] QTreeView* DetailsView() const { return m_details; }
    [[nodiscard]] QAbstractItemView* ActiveView() const;

  signals:
    void selectionChanged();
    void itemDoubleClicked(int row);
    void contextMenuAt(int row, const QPoint& globalPos);
    void captionEdited(int row, const QString& text);
    // The drag gesture crossed its threshold on `viewport`, the widget the drag starts from.
    void dragStarted(QWidget* viewport);
    // Backspace or Alt+Up in the list: one folder up.
    void upRequested();
    // The sort column or direction changed.
    void sortChanged();
    // Our own drag's files dropped on the folder item captioned `folder`.
    void filesDroppedOnFolder(const ListDragData& data, const QString& folder);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Pointed(const QModelIndex& index);
    // True when the event is taken.
    bool Gesture(QWidget* viewport, QEvent* event);
    // The drag and drop events on a viewport; true when taken.
    bool Drop(QWidget* viewport, QEvent* event);
    bool Key(const QKeyEvent& key);

    BankItemModel m_model;
    bool m_filling = false;
    std::vector<BankItemModel::Row> m_pending;
    QItemSelectionModel* m_selection;
    QListView* m_icons;
    QTreeView* m_details;
    Style m_style = Style::Details;
    bool m_hotTrack = false;
    QList<QPixmap> m_iconList;
    QList<QPixmap> m_smallIconList;
    QPoint m_pressPoint;         // viewport position of the last left press on an item
    bool m_listPressed = false;  // that press may still become a drag
    int m_pressedRow = -1;       // a selected row pressed among others, selected on release
    QString m_typed;             // type-ahead: what was typed in quick succession
    QElapsedTimer m_typedTimer;  // since its last key
};

}  // namespace cofferlane
