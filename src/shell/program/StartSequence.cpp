/*
 * Runs the main window's first show in two steps: the layout before the window appears, and the
 * rest queued until it is on the screen, where the leftover copies are held and offered before the
 * bank named on the command line is opened. Shown does the layout only on the first show and
 * queues FormShowRest, while FormShow runs both steps directly. m_firstShown is set in
 * FormShowRest, after which every later show skips straight to opening the command line's bank.
 * The file also registers the compiled-in resources and sets the fallback icon theme.
 */
#include "StartSequence.h"

#include <QIcon>

#include "AppPaths.h"
#include "AppPreferences.h"
#include "BankSession.h"
#include "CofferlaneApplication.h"
#include "Guarded.h"
#include "IniFile.h"
#include "LeftoverCopies.h"
#include "ScreenFit.h"
#include "commands/CommandSet.h"
#include "commands/OpenBankCommand.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call sits in this free function
// outside cofferlane.
static void InitCofferlaneResources() {
    Q_INIT_RESOURCE(cofferlane);
}

namespace cofferlane {

void InitResources() {
    // A function-local static is initialised once and thread-safely, so the resources are
    // registered once however often this is called.
    static const bool done = (InitCofferlaneResources(), true);
    (void)done;
}

void UseIconTheme() {
    // Adwaita replaces the theme when none is named, when it is plain hicolor, or when it has no
    // text-x-generic icon; the fallback theme is set in every case.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor") ||
        QIcon::fromTheme(QStringLiteral("text-x-generic")).isNull()) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

StartSequence::StartSequence(QStringList commandLine, AppPreferences& preferences,
                             BankSession& session, CommandSet& commands, QWidget& window,
                             QObject* parent)
    : QObject(parent),
      m_commandLine(std::move(commandLine)),
      m_preferences(preferences),
      m_session(session),
      m_commands(commands),
      m_window(window),
      m_leftovers(new LeftoverCopies(commands.Context(), commands.OpenBank(), this)) {}

void StartSequence::Shown() {
    // The layout runs only before the first show; a later show goes straight to the queued second
    // step.
    if (!m_firstShown) {
        try {
            FormShowLayout();
        } catch (const std::exception& e) {
            CofferlaneApplication::Report(e);
            // Because of this return FormShowRest is not queued and m_firstShown stays false, so
            // the next show tries the layout again.
            return;  // the rest of the show is skipped
        }
    }
    // A queued call runs after the current event has been handled, by which time the window is on
    // the screen.
    QMetaObject::invokeMethod(this, Guarded([this] { FormShowRest(); }), Qt::QueuedConnection);
}

void StartSequence::FormShow() {
    if (!m_firstShown) FormShowLayout();
    FormShowRest();
}

void StartSequence::FormShowLayout() {
    m_preferences.LoadSettingsFromIni();
    const IniFile ini(AppPaths::IniPath());
    SettingsStore store = m_preferences.Store();
    // The two flags are loaded before the geometry, because whether the position is loaded depends
    // on savePosition's value just read.
    store.Load(ini, SettingsTable::Of(&Settings::savePosition));
    store.Load(ini, SettingsTable::Of(&Settings::saveSize));
    if (m_preferences.SettingsValues().savePosition) {
        store.Load(ini, SettingsTable::Of(WindowSetting::Top));
        store.Load(ini, SettingsTable::Of(WindowSetting::Left));
    }
    // The saved size applies whatever "Save Size" says now.
    store.Load(ini, SettingsTable::Of(WindowSetting::Height));
    store.Load(ini, SettingsTable::Of(WindowSetting::Width));
    FitOnScreen(m_window);
}

void StartSequence::FormShowRest() {
    if (!m_firstShown) {
        m_preferences.TellUnusedSettings();
        const IniFile ini(AppPaths::IniPath());
        if (!m_preferences.LanguageLoaded()) m_preferences.ReadLanguageFile();
        // Read from the file again: the value held may not have been loaded yet.
        if (std::get<bool>(
                m_preferences.Store().Read(ini, SettingsTable::Of(&Settings::checkAssociation))))
            m_preferences.CheckAssociation();
        // Changed copies are held first, so that the sweep leaves them to be offered.
        m_leftovers->Find();
        // The sweep runs only after Find, so the changed copies it must leave are already held.
        m_session.SweepLeftoverCopies();
        // Set before any offer begins, so a show that arrives while copies are still being offered
        // skips this whole block.
        m_firstShown = true;
        m_commands.UpdateCommands();
        // With copies found, the command line's bank opens only from Offer's callback, after every
        // copy has been dealt with; otherwise it opens at once.
        if (m_leftovers->Count() > 0) {
            m_leftovers->Offer([this] { OpenCommandLineBank(); });
            return;
        }
    }
    OpenCommandLineBank();
}

void StartSequence::OpenCommandLineBank() {
    // No arguments, no bank; otherwise the arguments are joined with single spaces, so "my" and
    // "bank.bnk" become "my bank.bnk".
    if (m_commandLine.isEmpty()) return;
    // An unquoted path with blanks arrives as several arguments.
    m_commands.OpenBank().OpenAskingAgain(m_commandLine.join(u' '));
}

}  // namespace cofferlane
