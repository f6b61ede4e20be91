/*
 * Turns stored icon images into the list's pixmaps. Each distinct byte pattern is decoded once,
 * and its 32 x 32 and 16 x 16 pair is kept in a hash keyed by the raw bytes. The folder and error
 * pictures are rendered from bundled SVGs at construction, at a device pixel ratio of 1.
 */
#include "IconCache.h"

#include <QIcon>
#include <QImage>

#include "IconCodec.h"

namespace cofferlane {

namespace {

// Beyond this many distinct pictures the cache starts afresh rather than grow without end.
constexpr qsizetype kMostIcons = 4096;

}  // namespace

IconCache::IconCache()
    : m_folderImage(QIcon(QStringLiteral(":/pictures/FolderImage.svg")).pixmap(QSize(32, 32), 1.0)),
      m_smallFolderImage(
          m_folderImage.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)),
      m_errorIcon(QIcon(QStringLiteral(":/pictures/ErrorIcon.svg")).pixmap(QSize(32, 32), 1.0)) {}

const std::pair<QPixmap, QPixmap>& IconCache::IconsOf(const IconImage& stored) {
    const QByteArray bytes(reinterpret_cast<const char*>(stored.data()),
                           static_cast<qsizetype>(stored.size()));
    auto cached = m_icons.constFind(bytes);
    if (cached == m_icons.constEnd()) {
        // Checked only on a miss and before inserting, so the hash holds up to 4097 entries and
        // the next new image empties it.
        if (m_icons.size() > kMostIcons) m_icons.clear();
        const QImage icon = IconCodec::Decode(bytes);
        // Bytes that cannot be decoded cache the error icon, so they are not decoded again.
        QPixmap large = icon.isNull() ? m_errorIcon : QPixmap::fromImage(icon);
        // A decoded image of another size, for example 16 x 16, is scaled to 32 x 32 with its
        // aspect ratio kept.
        if (large.size() != QSize(32, 32))
            large = large.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QPixmap small = large.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        cached = m_icons.insert(bytes, {large, small});
    }
    return *cached;
}

}  // namespace cofferlane
