/*
 * Converts between Qt images and the stored icon format. Encode fits a picture onto a transparent
 * 32 x 32 canvas, maps each pixel to a palette index or the clear mask, and lets WriteIconImage
 * lay out the bytes; Decode goes back through ReadIconImage. ForFile, ForType, Thumbnail and
 * TypeIcons choose which picture becomes a file's icon: the picture file itself, or the icon
 * theme's picture for its MIME type.
 */
#include "IconCodec.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <algorithm>
#include <map>
#include <memory>

#include "bank/format/IconImage.h"

namespace cofferlane {

namespace {

int Nearest(QRgb c) {
    int best = 0;
    // -1 marks that no palette entry has been scored yet.
    long bestDist = -1;
    for (int i = 0; i < static_cast<int>(kIconPalette.size()); ++i) {
        // Weighted by the eye's sensitivity so that greys stay grey.
        const long dr = qRed(c) - qRed(kIconPalette[i]);
        const long dg = qGreen(c) - qGreen(kIconPalette[i]);
        const long db = qBlue(c) - qBlue(kIconPalette[i]);
        // An error of 10 in red alone costs 300, in green alone 600 and in blue alone 100. On a
        // tie the lower index wins, since only a strictly smaller distance replaces the best.
        const long d = 3 * dr * dr + 6 * dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

QImage Fit32(const QImage& picture) {
    QImage canvas(kIconSide, kIconSide, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    // A null picture yields a fully transparent canvas.
    if (picture.isNull()) return canvas;
    QImage scaled =
        picture.width() == kIconSide && picture.height() == kIconSide
            ? picture
            : picture.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Pixels, not points: a picture from a doubled screen would otherwise land at half size.
    scaled.setDevicePixelRatio(1.0);
    QPainter p(&canvas);
    // Centred on the canvas: a picture scaled to 32 x 16 is drawn at y = 8.
    p.drawImage((kIconSide - scaled.width()) / 2, (kIconSide - scaled.height()) / 2, scaled);
    return canvas;
}

}  // namespace

QByteArray IconCodec::Encode(const QImage& picture) {
    const QImage img = Fit32(picture).convertToFormat(QImage::Format_ARGB32);
    IconIndices indices{};
    for (int y = 0; y < kIconSide; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < kIconSide; ++x) {
            // Alpha below 128 goes to the mask as kIconClear. A pixel at or above 128 takes its
            // nearest colour with the alpha dropped.
            const bool transparent = qAlpha(line[x]) < 128;
            indices[y * kIconSide + x] =
                transparent ? kIconClear : static_cast<std::uint8_t>(Nearest(line[x]));
        }
    }
    const IconImage bytes = WriteIconImage(indices);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), kSize);
}

QImage IconCodec::Decode(const QByteArray& bytes) {
    const auto picture = ReadIconImage({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        static_cast<std::size_t>(bytes.size())});
    if (!picture) return {};
    QImage img(picture->width, picture->height, QImage::Format_ARGB32);
    // QRgb is 0xAARRGGBB, as the reader gives it.
    for (int y = 0; y < picture->height; ++y)
        std::copy_n(picture->pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture->width,
                    picture->width, reinterpret_cast<QRgb*>(img.scanLine(y)));
    return img;
}

QByteArray IconCodec::ForFile(const QString& path, bool thumbnails) {
    if (thumbnails) {
        if (QByteArray picture = Thumbnail(path); !picture.isEmpty()) return picture;
    }
    return ForType(path);
}

QByteArray IconCodec::Thumbnail(const QString& path) {
    QImageReader reader(path);
    if (!reader.canRead()) return {};
    const QSize size = reader.size();
    // Asks the reader for a size of at most 32 x 32 with the aspect ratio kept, so 640 x 480 gives
    // 32 x 24. When the format cannot tell its size, the picture is read as it is and Encode
    // scales it.
    if (size.isValid()) reader.setScaledSize(size.scaled(32, 32, Qt::KeepAspectRatio));
    const QImage picture = reader.read();
    return picture.isNull() ? QByteArray() : Encode(picture);
}

QByteArray IconCodec::ForType(const QString& path) {
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(path);
    // Falls back through four sources in turn. If all are null, the pixmap is null and Encode
    // returns a fully transparent icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileInfo(path));
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    return Encode(icon.pixmap(QSize(32, 32), 1.0).toImage());
}

IconProvider IconCodec::TypeIcons(const std::vector<std::string>& sources, bool thumbnails) {
    static const QMimeDatabase mimes;
    std::map<QString, IconImage> byType;
    auto made = std::make_shared<std::map<std::string, IconImage>>();
    for (const std::string& source : sources) {
        const QString path = QString::fromStdString(source);
        // ForType runs once per MIME type name, and every source of that type shares the result.
        const QString type = mimes.mimeTypeForFile(path).name();
        auto it = byType.find(type);
        if (it == byType.end()) {
            const QByteArray bytes = ForType(path);
            // A type whose icon does not have kSize bytes is skipped; its sources later get
            // std::nullopt unless a thumbnail is found.
            if (bytes.size() != kSize) continue;
            IconImage image;
            std::copy(bytes.begin(), bytes.end(), image.begin());
            it = byType.emplace(type, image).first;
        }
        (*made)[source] = it->second;
    }
    // The map is held by a shared_ptr, so it outlives this call. With thumbnails on, each call
    // reads the picture on the calling thread and falls back to the type icon.
    return [made, thumbnails](const std::string& source) -> std::optional<IconImage> {
        if (thumbnails) {
            const QByteArray picture = Thumbnail(QString::fromStdString(source));
            if (picture.size() == kSize) {
                IconImage image;
                std::copy(picture.begin(), picture.end(), image.begin());
                return image;
            }
        }
        const auto it = made->find(source);
        if (it == made->end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace cofferlane
