/*
 * Starts the program. It registers resources, sets the application names and an icon theme, and
 * builds the main form. The splash flag and delay are read from the INI ahead of the main form's
 * own loading, and the splash stays up while the remaining windows are created before the event
 * loop runs.
 */
#include "StartSequence.h"

#include <QIcon>

#include "AppPaths.h"
#include "CofferlaneApplication.h"
#include "IniFile.h"
#include "TMainForm.h"
#include "dialogs/TSplashBox.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in a file-level function.
static void InitCofferlaneResources() {
    Q_INIT_RESOURCE(cofferlane);
}

namespace cofferlane {

void InitResources() {
    // A function-local static, so the resources are registered only on the first call.
    static const bool done = (InitCofferlaneResources(), true);
    (void)done;
}

void UseIconTheme() {
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor") ||
        QIcon::fromTheme(QStringLiteral("text-x-generic")).isNull()) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

int RunStartSequence(CofferlaneApplication& app, const QStringList& bankWords) {
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Cofferlane"));
    QCoreApplication::setApplicationName(QStringLiteral("Cofferlane"));
    UseIconTheme();

    TMainForm main(bankWords);
    main.CreateFirstWindows();

    bool showSplash = false;
    {
        // The flag is only looked at here; the first show loads it into the settings.
        const IniFile ini(AppPaths::IniPath());
        SettingsStore store = main.Store();
        showSplash =
            std::get<bool>(store.Read(ini, SettingsTable::Of(&Settings::showSplashScreen)));
        store.Load(ini, SettingsTable::Of(&Settings::splashDelay));
    }
    TSplashBox splash;
    if (showSplash) {
        splash.show();
        splash.repaint();
        // Lets the splash paint before creating the other windows holds up the event loop.
        QCoreApplication::processEvents();
    }
    main.CreateOtherWindows();
    if (showSplash) splash.CloseAfterDelay(main.Prefs().splashDelay);

    main.show();
    return app.exec();
}

}  // namespace cofferlane
