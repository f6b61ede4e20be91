#pragma once
// A banked file's icon: a Windows icon file holding one 32 x 32 image with 16 colours and a
// 1-bit mask, exactly 766 bytes: 6-byte directory, 16-byte entry, 40-byte bitmap header,
// 16-entry colour table, 512 bytes of 4-bit colour rows and 128 bytes of mask rows, both
// bottom-up.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace cofferlane {

class IconCodec {
  public:
    static constexpr int kSize = 766;

    // Reduces any picture to the 16-colour palette at 32 x 32; transparent pixels (alpha
    // below half) go into the mask.
    [[nodiscard]] static QByteArray Encode(const QImage& picture);

    // Reads an icon image (1, 4 or 8 bits per pixel with a mask; the first directory
    // entry). Returns a null image when the bytes are not a readable icon.
    [[nodiscard]] static QImage Decode(const QByteArray& bytes);

    // The icon stored with a file that is added: its type's icon from the desktop's icon
    // theme, or with thumbnails on and a picture file, the picture itself.
    [[nodiscard]] static QByteArray ForFile(const QString& path, bool thumbnails);
};

}  // namespace cofferlane
