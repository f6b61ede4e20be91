#pragma once
// What a confirmation says it acts on: the names themselves, quoted, or past five of them
// their count.

#include <QString>
#include <QStringList>

namespace cofferlane {

[[nodiscard]] inline QString NamesOrCount(const QStringList& names, const QString& noun) {
    if (names.size() > 5) return QStringLiteral("these %1 %2s").arg(names.size()).arg(noun);
    QStringList quoted;
    for (const QString& n : names) quoted << u'"' + n + u'"';
    return quoted.join(QStringLiteral(", "));
}

}  // namespace cofferlane
