/*
 * Builds the one-line display form by walking the text's code points. Each point that Escape names
 * is replaced by its escape, and a backslash is doubled only where it could be read as the start
 * of one.
 */
#include "QtText.h"

#include <QList>

namespace cofferlane {

namespace {

// The escape that stands for `c`, or nothing when it is shown as it is.
QString Escape(char32_t c) {
    switch (c) {
        case u'\n':
            return QStringLiteral("\\n");
        case u'\r':
            return QStringLiteral("\\r");
        case u'\t':
            return QStringLiteral("\\t");
        default:
            break;
    }
    // Example: U+0007 becomes "\x07" and DEL becomes "\x7f"; arg in base 16 writes lowercase
    // digits.
    if (c < 0x20 || c == 0x7F)
        return QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
    const bool hidden = (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                        (c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
                        (c >= 0x2066 && c <= 0x2069);
    if (hidden) return QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    return {};
}

}  // namespace

QString DisplayPath(const QString& text) {
    // Works on code points rather than UTF-16 units, so a character outside the basic plane is
    // copied whole.
    const QList<uint> points = text.toUcs4();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        const auto c = static_cast<char32_t>(points[i]);
        if (const QString escape = Escape(c); !escape.isEmpty()) {
            out += escape;
            continue;
        }
        // Example: a real backslash then "n" gives "\\n", so it cannot read as a newline, while a
        // backslash then "T" stays single, and so does a backslash at the end.
        if (c == u'\\' && i + 1 < points.size()) {
            const auto next = static_cast<char32_t>(points[i + 1]);
            const bool ambiguous = !Escape(next).isEmpty() || next == u'\\' || next == u'n' ||
                                   next == u'r' || next == u't' || next == u'x' || next == u'u';
            out += ambiguous ? QStringLiteral("\\\\") : QStringLiteral("\\");
            continue;
        }
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

}  // namespace cofferlane
