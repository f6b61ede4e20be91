#pragma once
// The open bank as the window shows it, one folder at a time: the list rebuilt from what the
// last job listed, the folder box and the up button on the tool bar, going into and out of
// folders, the filter box above the list (Ctrl+F), the selection and its summary on the status
// line, the view styles, the alphabetical arrangement and the sort column, the window's caption
// and the list's pop-up menus.

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "BankListView.h"
#include "Browser.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

namespace cofferlane {

class BankController;
class IconCache;
class TStatusLine;

class BankBrowser : public QObject, public Browser {
    Q_OBJECT
  public:
    // Puts the folder box and the up button on `bar`; `window` takes the caption.
    BankBrowser(BankController& controller, BankListView& list, QToolBar& bar, TStatusLine& status,
                IconCache& icons, QWidget& window);

    [[nodiscard]] QString CurrentFolder() const override { return m_currentFolder; }
    [[nodiscard]] std::vector<BankedFileEntry> SelectedFiles() const override;
    [[nodiscard]] int SelectedFileCount() const override;
    [[nodiscard]] int SelectedFolderCount() const override;
    [[nodiscard]] QString SelectedFolder() const override;
    void EditSelectedCaption() override;
    void ShowFolder(const QString& folder) override;
    void ResetFolder() override;
    [[nodiscard]] QPixmap FileIcon(const BankedFileEntry& entry) override;

    // Builds the items of the shown folder from the files the last job listed.
    void ReDrawList();
    void FillFolderBox();
    [[nodiscard]] std::uint16_t BankIndexOf(int position) const;
    [[nodiscard]] std::vector<std::uint16_t> SelectedBankIndexes() const;
    // The selection summary, and the commands follow the selection.
    void ListViewChange();
    void FolderNameChange();
    void UpDirButtonClick();
    void OpenFolderItem(int row);
    // The folder pop-up's Open: into the selected folder.
    void OpenSelectedFolder();

    void SetStyle(BankListView::Style style);
    // On: the list is sorted by caption now and after every rebuild, and a column's order is
    // given up; off leaves the items in their present order.
    void SetArranged(bool on);
    // View > Arrange Icons > By Name, By Size, By Bank Index, By Comment, in column order: each
    // sorts as a click on its column header does, and the one in use is checked. Sorting by
    // a column clears `alphabetical` (View > Arrange Icons Alphabetically).
    void SetArrangeActions(const QList<QAction*>& byColumn, QAction* alphabetical);
    void SetCaption(const QString& caption);
    // The menus of a right click on a file, a folder and empty space; the caller keeps them.
    void SetPopups(QMenu* file, QMenu* folder, QMenu* bank);

    [[nodiscard]] QComboBox* FolderName() const { return m_folderName; }
    [[nodiscard]] QLineEdit* FilterBox() const { return m_filterBox; }
    [[nodiscard]] QToolButton* UpDirButton() const { return m_upDirButton; }

  signals:
    void selectionChanged();
    // A double-click on a banked file.
    void fileActivated();
    // The caption editor closed with `text` on the item whose data word is `data` (0: a
    // folder, whose caption was `oldCaption`).
    void captionEdited(quint32 data, const QString& oldCaption, const QString& text);

  protected:
    // The filter box's keys: Enter and Down go to the list, Escape clears it and goes there.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetBankCaption();
    void FocusList();
    // The menu follows the list's sort column.
    void SortChanged();

    BankController& m_controller;
    BankListView& m_list;
    TStatusLine& m_status;
    IconCache& m_icons;
    QWidget& m_window;
    QComboBox* m_folderName;
    QToolButton* m_upDirButton;
    QLineEdit* m_filterBox;
    QMenu* m_filePopUp = nullptr;
    QMenu* m_folderPopup = nullptr;
    QMenu* m_bankPopUp = nullptr;
    QString m_currentFolder;
    bool m_arranged = false;
    QList<QAction*> m_arrangeActions;
    QAction* m_alphabetical = nullptr;
};

}  // namespace cofferlane
