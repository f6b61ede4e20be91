#include "RecentBanks.h"

#include <QDir>
#include <QFileInfo>
#include <array>

namespace cofferlane {

namespace {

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
        if (!path.isEmpty() && !paths.contains(path)) paths << path;
    }
    return paths;
}

void RecentBanks::Remember(const QString& path) {
    if (path.isEmpty()) return;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList paths = Paths();
    paths.removeAll(absolute);
    paths.prepend(absolute);
    Store(paths);
}

void RecentBanks::Forget(const QString& path) {
    QStringList paths = Paths();
    paths.removeAll(path);
    Store(paths);
}

void RecentBanks::Store(const QStringList& paths) {
    for (std::size_t i = 0; i < kSlots.size(); ++i)
        m_settings.*kSlots[i] = static_cast<qsizetype>(i) < paths.size()
                                    ? ToIni(paths[static_cast<qsizetype>(i)])
                                    : QString();
}

QString RecentBanks::ToIni(const QString& path) {
    QString out;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        const bool edgeBlank = c.isSpace() && (i == 0 || i == path.size() - 1);
        if (c != u'%' && !IsControl(c.unicode()) && !edgeBlank) {
            out += c;
            continue;
        }
        for (char byte : QString(c).toUtf8())
            out += QStringLiteral("%%1")
                       .arg(static_cast<unsigned char>(byte), 2, 16, QChar(u'0'))
                       .toUpper();
    }
    return out;
}

QString RecentBanks::FromIni(const QString& text) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

QString ShownPath(const QString& path) {
    const auto hex = [](uint value, int width) {
        return QStringLiteral("%1").arg(value, width, 16, QChar(u'0'));
    };
    // The shown form of the character at `i`; `len` is how many UTF-16 units it covers.
    const auto piece = [&](qsizetype i, qsizetype& len) -> QString {
        const char16_t c = path[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < path.size() &&
                          QChar::isLowSurrogate(path[i + 1].unicode());
        len = pair ? 2 : 1;
        const uint code = pair ? QChar::surrogateToUcs4(c, path[i + 1].unicode()) : c;
        if (c == u'\n') return QStringLiteral("\\n");
        if (c == u'\r') return QStringLiteral("\\r");
        if (c == u'\t') return QStringLiteral("\\t");
        if (c < 0x20 || c == 0x7f) return QStringLiteral("\\x") + hex(c, 2);
        const QChar::Category category = QChar::category(code);
        if ((c >= 0x80 && c <= 0x9f) || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            (!pair && QChar::isSurrogate(c)))
            return code > 0xffff ? QStringLiteral("\\U") + hex(code, 8)
                                 : QStringLiteral("\\u") + hex(code, 4);
        return path.mid(i, len);
    };
    QString out;
    qsizetype len = 0;
    for (qsizetype i = 0; i < path.size(); i += len) {
        const QString here = piece(i, len);
        if (here != QLatin1String("\\")) {
            out += here;
            continue;
        }
        // A backslash is doubled only when what is shown after it could be read together with
        // it as an escape.
        qsizetype nextLen = 0;
        const QString next = i + 1 < path.size() ? piece(i + 1, nextLen) : QString();
        const bool ambiguous = !next.isEmpty() && QStringLiteral("\\nrtxuU").contains(next[0]);
        out += ambiguous ? QStringLiteral("\\\\") : QStringLiteral("\\");
    }
    return out;
}

}  // namespace cofferlane
