#pragma once
// The pictures of the list: each stored icon image decoded once into its large (32 x 32) and
// small (16 x 16) icon, since most files of a bank share a few type icons, and the folder
// picture. An image that cannot be read shows the error icon.

#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <utility>

#include "bank/BankEngine.h"

namespace cofferlane {

class IconCache {
  public:
    IconCache();

    // The large and small icon of a stored icon image.
    [[nodiscard]] const std::pair<QPixmap, QPixmap>& IconsOf(const IconImage& stored);
    // The icon a banked file has in the list (32 x 32).
    [[nodiscard]] QPixmap FileIcon(const BankedFileEntry& entry) {
        return IconsOf(entry.record.Icon).first;
    }
    [[nodiscard]] const QPixmap& FolderImage() const { return m_folderImage; }
    [[nodiscard]] const QPixmap& SmallFolderImage() const { return m_smallFolderImage; }

  private:
    QHash<QByteArray, std::pair<QPixmap, QPixmap>> m_icons;
    QPixmap m_folderImage;
    QPixmap m_smallFolderImage;
    QPixmap m_errorIcon;
};

}  // namespace cofferlane
