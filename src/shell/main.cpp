// The program's life: the main window and every other window made in their fixed order behind
// the splash screen, then the message loop until the main window closes.

#include <QCoreApplication>

#include "AppPaths.h"
#include "AppPreferences.h"
#include "CofferlaneApplication.h"
#include "IniFile.h"
#include "StartSequence.h"
#include "TMainForm.h"
#include "dialogs/TSplashBox.h"

namespace cofferlane {
namespace {

int RunStartSequence(CofferlaneApplication& app) {
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Cofferlane"));
    QCoreApplication::setApplicationName(QStringLiteral("Cofferlane"));
    UseIconTheme();

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    TMainForm main(args);
    main.CreateFirstWindows();

    bool showSplash = false;
    {
        // The flag is only looked at here; the first show loads it into the settings.
        const IniFile ini(AppPaths::IniPath());
        SettingsStore store = main.Preferences().Store();
        showSplash =
            std::get<bool>(store.Read(ini, SettingsTable::Of(&Settings::showSplashScreen)));
        store.Load(ini, SettingsTable::Of(&Settings::splashDelay));
    }
    TSplashBox splash;
    if (showSplash) {
        splash.show();
        splash.repaint();
        QCoreApplication::processEvents();
    }
    main.CreateOtherWindows();
    if (showSplash) splash.CloseAfterDelay(main.Preferences().SettingsRecord().splashDelay);

    main.show();
    return app.exec();
}

}  // namespace
}  // namespace cofferlane

int main(int argc, char** argv) {
    cofferlane::CofferlaneApplication app(argc, argv);
    return cofferlane::RunStartSequence(app);
}
