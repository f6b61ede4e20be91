/*
 * Installs the .bnk association for the user and reads back the description of whichever one is
 * installed. Every path comes from DataHome and ConfigHome, which use the override roots when
 * these are set and the XDG locations from QStandardPaths otherwise. Each file goes through
 * WriteWhole, which throws AppError on any failure, so RegisterFileExt stops at the first write
 * that fails. The desktop caches are refreshed only after all the files are written.
 */
#include "FileAssociation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "AppError.h"

namespace cofferlane {

namespace {

// Empty means no override; SetRootsOverride sets both roots together.
QString g_dataHome;
QString g_configHome;

QString DataHome() {
    if (!g_dataHome.isEmpty()) return g_dataHome;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
QString ConfigHome() {
    if (!g_configHome.isEmpty()) return g_configHome;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}
QString MimeXmlPath() {
    return DataHome() + QStringLiteral("/mime/packages/cofferlane-bank.xml");
}

[[noreturn]] void Fail() {
    throw AppError("Error creating system registry entry");
}

// The parent folder is created first. QSaveFile replaces the target only on commit, so a failed
// write leaves the earlier file as it was.
void WriteWhole(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) Fail();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        Fail();
}

// Quotes an argument of a desktop entry's Exec line so that blanks and the reserved
// characters reach the program as one argument.
QString QuoteExec(const QString& arg) {
    // A path made only of these characters goes into the Exec line as it is. For example,
    // /usr/bin/cofferlane stays bare, while a path with a blank is wrapped in double quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    if (plain.match(arg).hasMatch()) return arg;
    QString quoted = arg;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"));
    // The percent sign is doubled after the other escapes because the desktop entry format reads %
    // as the start of a field code. The trailing %f must stay the only field code.
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

}  // namespace

void FileAssociation::SetRootsOverride(const QString& dataHome, const QString& configHome) {
    g_dataHome = dataHome;
    g_configHome = configHome;
}

QString FileAssociation::InstalledDescription() {
    // The user's own type comes first; the one the package installed for every user
    // (XDG_DATA_DIRS) counts too, as the machine's entries do under the classes root.
    QStringList paths{MimeXmlPath()};
    // With an override, only the user's file is read. Otherwise locateAll lists the writable
    // (user's) location first and then the system ones, and an empty list gives "".
    if (g_dataHome.isEmpty())
        paths = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                          QStringLiteral("mime/packages/cofferlane-bank.xml"));
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString xml = QString::fromUtf8(file.readAll());
        static const QRegularExpression comment(QStringLiteral("<comment>([^<]*)</comment>"));
        const auto m = comment.match(xml);
        // The first comment of the first readable file wins. A file that has no comment passes on
        // to the next one.
        if (m.hasMatch()) return m.captured(1);
    }
    return {};
}

void FileAssociation::RegisterFileExt(const QString& executable) {
    const QByteArray mime = QStringLiteral(
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<mime-info "
                                "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                "  <mime-type type=\"%1\">\n"
                                "    <comment>%2</comment>\n"
                                "    <icon name=\"cofferlane\"/>\n"
                                "    <glob pattern=\"*.bnk\"/>\n"
                                "  </mime-type>\n"
                                "</mime-info>\n")
                                .arg(QLatin1String(kMimeType), QLatin1String(kDescription))
                                .toUtf8();
    WriteWhole(MimeXmlPath(), mime);

    const QByteArray desktop = QStringLiteral(
                                   "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Cofferlane\n"
                                   "Comment=Encrypted file bank\n"
                                   "Exec=%1 %f\n"
                                   "Icon=cofferlane\n"
                                   "MimeType=%2;\n"
                                   "Categories=Utility;Security;\n"
                                   "Terminal=false\n")
                                   .arg(QuoteExec(executable), QLatin1String(kMimeType))
                                   .toUtf8();
    WriteWhole(DataHome() + QStringLiteral("/applications/cofferlane.desktop"), desktop);

    QFile icon(QStringLiteral(":/pictures/cofferlane.svg"));
    if (icon.open(QIODevice::ReadOnly)) {
        WriteWhole(DataHome() + QStringLiteral("/icons/hicolor/scalable/apps/cofferlane.svg"),
                   icon.readAll());
    }

    // The default application for the type, keeping whatever else the list holds.
    const QString listPath = ConfigHome() + QStringLiteral("/mimeapps.list");
    QStringList lines;
    QFile list(listPath);
    if (list.open(QIODevice::ReadOnly)) {
        lines = QString::fromUtf8(list.readAll()).split(u'\n');
        list.close();
    }
    const QString entry = QLatin1String(kMimeType) + QStringLiteral("=cofferlane.desktop;");
    // Every earlier line for the type is removed, whatever section it is in, so the type ends up
    // with exactly one line, the one inserted below.
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String(kMimeType) + u'='); });
    qsizetype section = lines.indexOf(QStringLiteral("[Default Applications]"));
    // When the heading is missing, trailing blank lines are trimmed, one blank separator is added
    // unless the list is empty, and the heading is appended. For example, ["[Added
    // Associations]","x=y",""] becomes [...,"x=y","","[Default Applications]"].
    if (section < 0) {
        while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        if (!lines.isEmpty()) lines << QString();
        lines << QStringLiteral("[Default Applications]");
        section = lines.size() - 1;
    }
    lines.insert(section + 1, entry);
    // A file read with a final newline splits into a last empty string, so the join already ends
    // in "\n". Only otherwise is one appended.
    WriteWhole(listPath, lines.join(u'\n').toUtf8() + (lines.last().isEmpty() ? "" : "\n"));

    // Refreshing the desktop's caches is best effort: the files above are the association.
    QProcess::execute(QStringLiteral("update-mime-database"),
                      {DataHome() + QStringLiteral("/mime")});
    // The exit codes are ignored, so a missing or failing tool throws nothing.
    QProcess::execute(QStringLiteral("update-desktop-database"),
                      {DataHome() + QStringLiteral("/applications")});
}

}  // namespace cofferlane
