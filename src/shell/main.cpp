// The program's life: the main window and every other window made in their fixed order behind
// the splash screen, then the message loop until the main window closes.

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "AppPaths.h"
#include "AppPreferences.h"
#include "CofferlaneApplication.h"
#include "CommandLine.h"
#include "IniFile.h"
#include "TMainForm.h"
#include "cipher/ProcessHardening.h"
#include "dialogs/TSplashBox.h"
#include "program/ProgramParts.h"
#include "program/StartSequence.h"

namespace cofferlane {
namespace {

// bankWords: the words of the bank named on the command line (see CommandLine.h).
int RunStartSequence(CofferlaneApplication& app, const QStringList& bankWords) {
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Cofferlane"));
    QCoreApplication::setApplicationName(QStringLiteral("Cofferlane"));
    UseIconTheme();

    bool showSplash = false;
    std::unique_ptr<TSplashBox> splash;
    ProgramParts program(bankWords, [&](ProgramParts& parts) {
        {
            // The flag is only looked at here; the first show loads it into the settings.
            const IniFile ini(AppPaths::IniPath());
            SettingsStore store = parts.Preferences().Store();
            showSplash =
                std::get<bool>(store.Read(ini, SettingsTable::Of(&Settings::showSplashScreen)));
            store.Load(ini, SettingsTable::Of(&Settings::splashDelay));
        }
        splash = std::make_unique<TSplashBox>();
        if (showSplash) {
            splash->show();
            splash->repaint();
            QCoreApplication::processEvents();
        }
    });
    if (showSplash) splash->CloseAfterDelay(program.Preferences().SettingsValues().splashDelay);

    program.Window().show();
    return app.exec();
}

}  // namespace
}  // namespace cofferlane

int main(int argc, char** argv) {
    using namespace cofferlane;
    const EarlyOptions early = ReadEarlyOptions(argc, argv);
    if (early.action != EarlyOptions::Action::Run) {
        const QString text =
            early.action == EarlyOptions::Action::Help ? HelpText() : VersionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Before Qt starts and long before a password is typed.
    HardenProcess(early.allowDebugging);
    CofferlaneApplication app(argc, argv);
    const BankWords bank = BankWordsOf(QCoreApplication::arguments());
    if (!bank.unknownOption.isEmpty()) {
        std::fprintf(stderr, "cofferlane: unknown option %s\nTry 'cofferlane --help'.\n",
                     bank.unknownOption.toLocal8Bit().constData());
        return 2;
    }
    return RunStartSequence(app, bank.words);
}
