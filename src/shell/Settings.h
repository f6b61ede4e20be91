#pragma once
// The in-memory record of the user's preferences, kept in the INI file. The values here are
// those before the INI is read; the defaults for keys missing from the file are applied by
// TMainForm::LoadSettingsFromIni. The view keys and the drop timer's speed are not stored
// here: the menu check marks and the timer hold them.

#include <QString>
#include <cstdint>

namespace cofferlane {

struct Settings {
    bool advancedMessages = true;
    std::uint16_t scrollingDelay = 80;  // ticks a status message rests
    bool toOriginalDir = true;
    bool niceScrollingMessages = true;
    bool showHints = true;
    bool reIndexNow = false;
    bool reIndexQuit = false;
    bool reIndexNever = false;
    bool showNotifyIcon = false;
    int splashDelay = 0;  // milliseconds
    bool runAssociatedProgram = false;
    QString languageFilename = QStringLiteral("english.lng");
    bool checkAssociation = false;
    bool showAttempts = false;
    bool animateStatusMessages = true;
    bool extractThumbnails = true;
    bool showSplashScreen = false;
    bool savePosition = false;
    bool saveSize = true;
};

}  // namespace cofferlane
