#pragma once
// Where the program keeps its files.
//
// The INI file "Cofferlane.ini" lives beside the executable when it is already there and
// that folder is writable (a portable install on a USB stick); otherwise in the user's
// configuration folder ($XDG_CONFIG_HOME/cofferlane, usually ~/.config/cofferlane).
// The language file is looked up beside the executable first, then in the installed data
// folder (<prefix>/share/cofferlane), then in the source tree's resources/ for a build
// that has not been installed. Help pages follow the same order under "help/".

#include <QString>
#include <QStringList>

namespace cofferlane {

class AppPaths {
  public:
    [[nodiscard]] static QString ExecutableDir();
    [[nodiscard]] static QString IniPath();
    [[nodiscard]] static QString LanguagePath(const QString& fileName);
    // The names of the language files found where LanguagePath looks, sorted, each once.
    [[nodiscard]] static QStringList LanguageFiles();
    [[nodiscard]] static QString HelpDir();
    [[nodiscard]] static QString DataDirs();  // for messages: the folders searched, ";"-joined

    // Tests point the configuration folder somewhere private.
    static void SetConfigDirOverride(const QString& dir);
};

}  // namespace cofferlane
