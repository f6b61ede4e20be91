#pragma once
// The in-memory values of the user's preferences, kept in the INI file. The values here are
// those before the INI is read. Keys, defaults for missing keys and limits are in
// SettingsTable, which reads and writes every field; the view keys, the drop timer's speed
// and the window geometry are held by the main window itself (its menu check marks, its timer
// and its frame) and reached through the same table.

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
    int lockAfterIdleMinutes = 0;  // 0: the bank is never locked for want of use
    // File > Recent Banks, newest first, in their INI form (RecentBanks reads and writes them).
    QString recentBank1, recentBank2, recentBank3, recentBank4;
    QString recentBank5, recentBank6, recentBank7, recentBank8;
};

}  // namespace cofferlane
