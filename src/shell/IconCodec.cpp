#include "IconCodec.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <array>
#include <cstring>

namespace cofferlane {

namespace {

// The classic 16-colour palette of icon files, in the index order they use.
constexpr std::array<QRgb, 16> kPalette = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
    0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,
};

void Put16(QByteArray& b, int at, int v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>((v >> 8) & 0xff);
}
void Put32(QByteArray& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
std::uint32_t Get32(const QByteArray& b, qsizetype at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    return v;
}
int Get16(const QByteArray& b, qsizetype at) {
    return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}

int Nearest(QRgb c) {
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < 16; ++i) {
        // Weighted by the eye's sensitivity so that greys stay grey.
        const long dr = qRed(c) - qRed(kPalette[i]);
        const long dg = qGreen(c) - qGreen(kPalette[i]);
        const long db = qBlue(c) - qBlue(kPalette[i]);
        const long d = 3 * dr * dr + 6 * dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

QImage Fit32(const QImage& picture) {
    QImage canvas(32, 32, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    if (picture.isNull()) return canvas;
    QImage scaled = picture.width() == 32 && picture.height() == 32
                        ? picture
                        : picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Pixels, not points: a picture from a doubled screen would otherwise land at half size.
    scaled.setDevicePixelRatio(1.0);
    QPainter p(&canvas);
    p.drawImage((32 - scaled.width()) / 2, (32 - scaled.height()) / 2, scaled);
    return canvas;
}

}  // namespace

QByteArray IconCodec::Encode(const QImage& picture) {
    const QImage img = Fit32(picture).convertToFormat(QImage::Format_ARGB32);
    QByteArray b(kSize, '\0');
    Put16(b, 2, 1);  // type: icon
    Put16(b, 4, 1);  // one image
    b[6] = 32;
    b[7] = 32;
    b[8] = 16;  // colours
    Put16(b, 10, 1);
    Put16(b, 12, 4);
    Put32(b, 14, kSize - 22);
    Put32(b, 18, 22);
    const int bih = 22;
    Put32(b, bih, 40);
    Put32(b, bih + 4, 32);
    Put32(b, bih + 8, 64);  // colour rows and mask rows
    Put16(b, bih + 12, 1);
    Put16(b, bih + 14, 4);
    Put32(b, bih + 20, 512 + 128);
    const int palette = bih + 40;
    for (int i = 0; i < 16; ++i) {
        b[palette + 4 * i] = static_cast<char>(qBlue(kPalette[i]));
        b[palette + 4 * i + 1] = static_cast<char>(qGreen(kPalette[i]));
        b[palette + 4 * i + 2] = static_cast<char>(qRed(kPalette[i]));
    }
    const int xorAt = palette + 64;
    const int andAt = xorAt + 512;
    for (int y = 0; y < 32; ++y) {
        const int row = 31 - y;  // bottom-up
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < 32; ++x) {
            const bool transparent = qAlpha(line[x]) < 128;
            const int index = transparent ? 0 : Nearest(line[x]);
            char& px = b[xorAt + row * 16 + x / 2];
            px = static_cast<char>(px | (x % 2 == 0 ? index << 4 : index));
            if (transparent) {
                char& m = b[andAt + row * 4 + x / 8];
                m = static_cast<char>(m | (0x80 >> (x % 8)));
            }
        }
    }
    return b;
}

QImage IconCodec::Decode(const QByteArray& bytes) {
    if (bytes.size() < 22 || Get16(bytes, 0) != 0 || Get16(bytes, 2) != 1 || Get16(bytes, 4) < 1) {
        return {};
    }
    const qsizetype at = Get32(bytes, 18);
    if (at < 22 || at + 40 > bytes.size() || Get32(bytes, at) < 40) return {};
    const int width = static_cast<int>(Get32(bytes, at + 4));
    const int height = static_cast<int>(Get32(bytes, at + 8)) / 2;
    const int bits = Get16(bytes, at + 14);
    const std::uint32_t compression = Get32(bytes, at + 16);
    if (width <= 0 || width > 256 || height <= 0 || height > 256 || compression != 0) return {};
    if (bits != 1 && bits != 4 && bits != 8) return {};
    std::uint32_t colours = Get32(bytes, at + 32);
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
    const qsizetype paletteAt = at + Get32(bytes, at);
    const qsizetype xorAt = paletteAt + 4 * static_cast<qsizetype>(colours);
    const qsizetype xorStride = ((width * bits + 31) / 32) * 4;
    const qsizetype andAt = xorAt + xorStride * height;
    const qsizetype andStride = ((width + 31) / 32) * 4;
    if (andAt + andStride * height > bytes.size()) return {};

    QImage img(width, height, QImage::Format_ARGB32);
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    for (int y = 0; y < height; ++y) {
        const qsizetype row = height - 1 - y;
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const qsizetype bit = static_cast<qsizetype>(x) * bits;
            const std::uint8_t byte = d[xorAt + row * xorStride + bit / 8];
            const int index = (byte >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
            const qsizetype p = paletteAt + 4 * index;
            const bool masked = (d[andAt + row * andStride + x / 8] >> (7 - x % 8)) & 1;
            out[x] = masked ? qRgba(0, 0, 0, 0) : qRgb(d[p + 2], d[p + 1], d[p]);
        }
    }
    return img;
}

QByteArray IconCodec::ForFile(const QString& path, bool thumbnails) {
    if (thumbnails) {
        QImageReader reader(path);
        if (reader.canRead()) {
            const QSize size = reader.size();
            if (size.isValid()) reader.setScaledSize(size.scaled(32, 32, Qt::KeepAspectRatio));
            const QImage picture = reader.read();
            if (!picture.isNull()) return Encode(picture);
        }
    }
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileInfo(path));
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    return Encode(icon.pixmap(QSize(32, 32), 1.0).toImage());
}

}  // namespace cofferlane
