/*
 * Finds the program's files: the INI file, language files and help. It searches data folders in a
 * fixed order: the executable's folder, a build-time data folder, the program's subfolder of each
 * system data folder, then the source resources. The build-time entries are used only when
 * defined.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace cofferlane {

namespace {

QString g_configOverride;

QStringList DataCandidates() {
    QStringList dirs{AppPaths::ExecutableDir()};
#ifdef COFFERLANE_DATA_DIR
    dirs << QStringLiteral(COFFERLANE_DATA_DIR);
#endif
    for (const QString& d :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        dirs << QDir(d).filePath(QStringLiteral("cofferlane"));
    }
#ifdef COFFERLANE_SOURCE_RESOURCES
    dirs << QStringLiteral(COFFERLANE_SOURCE_RESOURCES);
#endif
    return dirs;
}

}  // namespace

QString AppPaths::ExecutableDir() {
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

void AppPaths::SetConfigDirOverride(const QString& dir) {
    g_configOverride = dir;
}

QString AppPaths::IniPath() {
    const QString name = QStringLiteral("Cofferlane.ini");
    // The override wins outright. Otherwise an INI file beside the executable is used only when
    // that folder is writable; failing that, the user's config folder is used, with the program's
    // subfolder created.
    if (!g_configOverride.isEmpty()) return QDir(g_configOverride).filePath(name);
    const QString beside = ExecutableDir() + name;
    if (QFileInfo::exists(beside) && QFileInfo(ExecutableDir()).isWritable()) return beside;
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir dir(config);
    dir.mkpath(QStringLiteral("cofferlane"));
    return dir.filePath(QStringLiteral("cofferlane/") + name);
}

QString AppPaths::LanguagePath(const QString& fileName) {
    if (QFileInfo(fileName).isAbsolute()) return fileName;
    const QStringList dirs = DataCandidates();
    for (const QString& d : dirs) {
        const QString candidate = QDir(d).filePath(fileName);
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return ExecutableDir() + fileName;  // reported as missing by the reader
}

QStringList AppPaths::LanguageFiles() {
    QStringList names;
    for (const QString& d : DataCandidates())
        names << QDir(d).entryList({QStringLiteral("*.lng")}, QDir::Files);
    names.sort();
    names.removeDuplicates();
    return names;
}

QString AppPaths::HelpDir() {
    for (const QString& d : DataCandidates()) {
        const QString candidate = QDir(d).filePath(QStringLiteral("help"));
        // A help folder counts only when it holds index.html.
        if (QFileInfo::exists(candidate + QStringLiteral("/index.html"))) return candidate;
    }
    return ExecutableDir() + QStringLiteral("help");
}

QString AppPaths::DataDirs() {
    return DataCandidates().join(u';');
}

}  // namespace cofferlane
