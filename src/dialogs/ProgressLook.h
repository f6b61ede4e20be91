#pragma once
// The look shared by the progress windows: borderless and on top, with a banner picture.

#include <QIcon>
#include <QPixmap>

namespace cofferlane {

inline constexpr Qt::WindowFlags kBorderless =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

inline QPixmap Picture(const QString& resource, QSize size) {
    return QIcon(resource).pixmap(size);
}

}  // namespace cofferlane
