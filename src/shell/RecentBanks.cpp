/*
 * Keeps up to kMax bank paths, newest first, in string fields of a Settings object reached through
 * a table of member pointers. Paths reads them back, while Remember and Forget rebuild the whole
 * list and write it through Store. ToIni and FromIni percent-encode the characters a stored value
 * could lose or mangle.
 */
#include "RecentBanks.h"

#include <QDir>
#include <QFileInfo>
#include <array>

namespace cofferlane {

namespace {

// Slot i holds the i-th most recent path.
constexpr std::array<QString Settings::*, RecentBanks::kMax> kSlots = {
    &Settings::recentBank1, &Settings::recentBank2, &Settings::recentBank3, &Settings::recentBank4,
    &Settings::recentBank5, &Settings::recentBank6, &Settings::recentBank7, &Settings::recentBank8};

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

QStringList RecentBanks::Paths() const {
    QStringList paths;
    for (QString Settings::*slot : kSlots) {
        const QString path = FromIni(m_settings.*slot);
        // Empty slots and repeats are skipped, so the list keeps the order of first appearance.
        if (!path.isEmpty() && !paths.contains(path)) paths << path;
    }
    return paths;
}

void RecentBanks::Remember(const QString& path) {
    if (path.isEmpty()) return;
    // Example: "banks/../a.bank" relative to /work becomes "/work/a.bank", so one bank named two
    // ways takes a single slot.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList paths = Paths();
    paths.removeAll(absolute);
    paths.prepend(absolute);
    Store(paths);
}

void RecentBanks::Forget(const QString& path) {
    QStringList paths = Paths();
    // The path is compared as given, without being made absolute.
    paths.removeAll(path);
    Store(paths);
}

void RecentBanks::Store(const QStringList& paths) {
    // Slots past the list are cleared so no old entry survives, and paths beyond kMax are dropped.
    for (std::size_t i = 0; i < kSlots.size(); ++i)
        m_settings.*kSlots[i] = static_cast<qsizetype>(i) < paths.size()
                                    ? ToIni(paths[static_cast<qsizetype>(i)])
                                    : QString();
}

QString RecentBanks::ToIni(const QString& path) {
    QString out;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        // Example: " a%b" is stored as "%20a%25b"; a space inside the path is kept as it is.
        const bool edgeBlank = c.isSpace() && (i == 0 || i == path.size() - 1);
        if (c != u'%' && !IsControl(c.unicode()) && !edgeBlank) {
            out += c;
            continue;
        }
        // Each UTF-8 byte of the character becomes %HH in uppercase.
        for (char byte : QString(c).toUtf8())
            out += QStringLiteral("%%1")
                       .arg(static_cast<unsigned char>(byte), 2, 16, QChar(u'0'))
                       .toUpper();
    }
    return out;
}

QString RecentBanks::FromIni(const QString& text) {
    // Every %HH is decoded; a literal % in text from ToIni was always written as %25.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

}  // namespace cofferlane
