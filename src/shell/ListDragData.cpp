/*
 * Carries a drag's bank path and files in a QMimeData that offers the standard URI list and its
 * own marker format. The URI list is built only when a drop asks for it, by calling the copy
 * provider, and that request is recorded.
 */
#include "ListDragData.h"

#include <QUrl>

namespace cofferlane {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

}  // namespace

ListDragData::ListDragData(QString bankPath, std::vector<FileRef> files,
                           std::function<QStringList()> copies)
    : m_bankPath(std::move(bankPath)), m_files(std::move(files)), m_copies(std::move(copies)) {
    setData(QString::fromLatin1(kOwnFormat), QByteArray());
}

const ListDragData* ListDragData::Of(const QMimeData* data) {
    return qobject_cast<const ListDragData*>(data);
}

QStringList ListDragData::formats() const {
    return {kUriList, QString::fromLatin1(kOwnFormat)};
}

bool ListDragData::hasFormat(const QString& type) const {
    return formats().contains(type);
}

QVariant ListDragData::retrieveData(const QString& type, QMetaType meta) const {
    if (type != kUriList) return QMimeData::retrieveData(type, meta);
    // The flag is set before the provider runs, so a provider that returns no paths still counts
    // as asked.
    m_requested = true;
    QByteArray list;
    if (m_copies)
        for (const QString& path : m_copies())
            list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    if (list.isEmpty()) return {};
    return list;
}

}  // namespace cofferlane
