/*
 * Keeps the whole INI text in memory as a list of lines, loaded once at construction, and answers
 * every read by scanning that list through Find. The typed readers wrap Find, and ToInteger turns
 * its text into numbers. Every write edits m_lines in place and then calls Store, which rewrites
 * the whole file through QSaveFile. Hold makes Store do nothing until Flush. Lines are kept
 * exactly as loaded, so a write changes only the one line it replaces or adds.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "AppError.h"

namespace cofferlane {

namespace {

// ReadString cuts both a found value and the caller's default to this many characters.
constexpr int kMaxStringLength = 1023;

// A line is a section only when, trimmed, it starts with '[' and holds a ']'. The name is the
// trimmed text up to the first ']', so "[ Main ] ; x" gives "Main".
bool IsSectionLine(const QString& trimmed, QString* name) {
    if (!trimmed.startsWith(u'[')) return false;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0) return false;
    *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

// eq <= 0 rejects lines with no '=' and lines that start with one. Only the first '=' splits the
// line, so "a=b=c" gives key "a" and value "b=c".
bool SplitKeyLine(const QString& line, QString* key, QString* value) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0) return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

}  // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {
    Load();
}

// A file that cannot be opened leaves the list empty. Every read then yields its default, and the
// first write creates the file.
void IniFile::Load() {
    m_lines.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QString text = QString::fromLocal8Bit(file.readAll());
    // Splitting "a=1\n" gives "a=1" and an empty piece. Trailing empty pieces are dropped below,
    // so Store's one '\n' per line reproduces the file instead of adding a blank line on each
    // store.
    m_lines = text.split(u'\n');
    for (QString& line : m_lines) {
        // CR LF endings become bare lines; Store writes LF only.
        if (line.endsWith(u'\r')) line.chop(1);
    }
    while (!m_lines.isEmpty() && m_lines.last().isEmpty()) m_lines.removeLast();
}

bool IniFile::Find(const QString& section, const QString& key, QString* value) const {
    bool inSection = false;
    for (const QString& line : m_lines) {
        const QString trimmed = line.trimmed();
        QString name;
        if (IsSectionLine(trimmed, &name)) {
            // inSection is reset at every section line, so a section name that appears twice is
            // searched in both places, and the first matching key wins.
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Lines that begin with ';' after trimming are comments and are never matched.
        if (!inSection || trimmed.startsWith(u';')) continue;
        QString k, v;
        if (SplitKeyLine(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

qint64 IniFile::ReadInteger(const QString& section, const QString& key, qint64 defaultValue) const {
    const std::optional<QString> text = ReadText(section, key);
    if (!text) return defaultValue;
    // The default covers both a missing key and text that is not an integer, such as "abc" or an
    // empty value.
    return ToInteger(*text).value_or(defaultValue);
}

std::optional<QString> IniFile::ReadText(const QString& section, const QString& key) const {
    QString text;
    if (!Find(section, key, &text)) return std::nullopt;
    return text;
}

// The sign is taken off before the "0x" test, so "-0x10" gives -16 and "+12" gives 12.
std::optional<qint64> IniFile::ToInteger(QString text) {
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        text.remove(0, 1);
    }
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        value = text.mid(2).toLongLong(&ok, 16);
    } else {
        value = text.toLongLong(&ok, 10);
    }
    if (!ok) return std::nullopt;
    return negative ? -value : value;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    // "2" reads as true; "no" is not an integer, so the default is returned.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    QString text;
    if (!Find(section, key, &text)) return defaultValue.left(kMaxStringLength);
    return text.left(kMaxStringLength);
}

void IniFile::WriteInteger(const QString& section, const QString& key, qint64 value) {
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // The line uses the caller's spelling of the key, with no blanks around '='.
    const QString entry = key + u'=' + value;
    qsizetype sectionLine = -1;
    qsizetype lastInSection = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString trimmed = m_lines[i].trimmed();
        QString name;
        if (IsSectionLine(trimmed, &name)) {
            // Only the first section with the matching name is searched and extended; the scan
            // stops at the next section line after it.
            if (inSection) break;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) sectionLine = lastInSection = i;
            continue;
        }
        if (!inSection) continue;
        // lastInSection follows the last non-blank line of the section, so a new key goes after
        // the section's content and before the blank lines ahead of the next section. For example,
        // ["[A]","x=1","","[B]"] with y=2 becomes ["[A]","x=1","y=2","","[B]"].
        if (!trimmed.isEmpty()) lastInSection = i;
        QString k, v;
        if (!trimmed.startsWith(u';') && SplitKeyLine(m_lines[i], &k, &v) &&
            k.compare(key, Qt::CaseInsensitive) == 0) {
            // The whole line is replaced, including any spacing the old entry had around '='.
            m_lines[i] = entry;
            Store();
            return;
        }
    }
    if (sectionLine < 0) {
        // A blank line separates an appended section from the text before it, except when the file
        // is empty.
        if (!m_lines.isEmpty()) m_lines.append(QString());
        m_lines.append(u'[' + section + u']');
        m_lines.append(entry);
    } else {
        m_lines.insert(lastInSection + 1, entry);
    }
    Store();
}

// Flush writes the file even when no write was held.
void IniFile::Flush() {
    m_held = false;
    Store();
}

void IniFile::Store() {
    // While held, the changes collect in m_lines and nothing reaches the disk until Flush.
    if (m_held) return;
    // Written through a save file so that a failed write never leaves half an INI behind.
    // A read-only INI is refused, even though its folder would let a rename replace it.
    const QFileInfo info(m_path);
    QSaveFile file(m_path);
    bool ok = !(info.exists() && !info.isWritable()) && file.open(QIODevice::WriteOnly);
    if (ok) {
        QByteArray bytes;
        for (const QString& line : m_lines) {
            bytes += line.toLocal8Bit();
            bytes += '\n';
        }
        ok = file.write(bytes) == bytes.size() && file.commit();
    }
    // m_lines keeps the change even when this throws, so later reads return a value the file does
    // not hold.
    if (!ok) throw AppError(QStringLiteral("Unable to write to %1").arg(m_path).toStdString());
}

}  // namespace cofferlane
