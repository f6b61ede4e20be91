#pragma once
// A banked file's icon as Qt pictures. The 766-byte layout itself is bank/IconImage.h, shared
// with cofferlane-cli; this side only fits pictures to its palette and back.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <string>
#include <vector>

#include "bank/BankEngine.h"
#include "bank/format/BankFormat.h"

namespace cofferlane {

class IconCodec {
  public:
    static constexpr int kSize = static_cast<int>(kIconImageSize);

    // Reduces any picture to the 16-colour palette at 32 x 32; transparent pixels (alpha
    // below half) go into the mask.
    [[nodiscard]] static QByteArray Encode(const QImage& picture);

    // Reads an icon image (1, 4 or 8 bits per pixel with a mask; the first directory
    // entry). Returns a null image when the bytes are not a readable icon.
    [[nodiscard]] static QImage Decode(const QByteArray& bytes);

    // The icon stored with a file that is added: its type's icon from the desktop's icon
    // theme, or with thumbnails on and a picture file, the picture itself.
    [[nodiscard]] static QByteArray ForFile(const QString& path, bool thumbnails);
    // The picture in `path` as an icon; empty when it is not a readable picture. Safe on any
    // thread (images only, no icon theme).
    [[nodiscard]] static QByteArray Thumbnail(const QString& path);
    // The icon theme's picture for the type of `path` (GUI thread: icon themes live there).
    [[nodiscard]] static QByteArray ForType(const QString& path);
    // The icons of files about to be added, for the job on the worker. Each type's icon is
    // made here, on the GUI thread, once per type; with thumbnails on, a picture's own image
    // is read on the worker as the file is added, so a batch of large pictures does not hold
    // the window.
    [[nodiscard]] static IconProvider TypeIcons(const std::vector<std::string>& sources,
                                                bool thumbnails);
};

}  // namespace cofferlane
