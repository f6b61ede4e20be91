#pragma once
// What a command needs of the list of the open bank: the folder shown, the selection, going
// to a folder, the caption editor and the picture a file has in the list.

#include <QPixmap>
#include <QString>
#include <vector>

#include "bank/BankEngine.h"

namespace cofferlane {

class Browser {
  public:
    virtual ~Browser() = default;

    [[nodiscard]] virtual QString CurrentFolder() const = 0;
    // The selected banked files, in ascending bank index; folders left out.
    [[nodiscard]] virtual std::vector<BankedFileEntry> SelectedFiles() const = 0;
    // How many banked files are selected (folders not counted).
    [[nodiscard]] virtual int SelectedFileCount() const = 0;
    // How many folders are selected.
    [[nodiscard]] virtual int SelectedFolderCount() const = 0;
    // The first selected item when it is a folder; empty otherwise.
    [[nodiscard]] virtual QString SelectedFolder() const = 0;
    // Opens the caption editor on the first selected item.
    virtual void EditSelectedCaption() = 0;
    // Shows `folder` ("\" for the root).
    virtual void ShowFolder(const QString& folder) = 0;
    // The root is shown at the next listing (a new or another bank).
    virtual void ResetFolder() = 0;
    // The icon a banked file has in the list (32 x 32).
    [[nodiscard]] virtual QPixmap FileIcon(const BankedFileEntry& entry) = 0;
};

}  // namespace cofferlane
