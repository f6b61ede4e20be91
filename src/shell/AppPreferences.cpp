/*
 * Holds the running settings and language strings and moves them between the INI file, the
 * Preferences dialog and the rest of the program. Loading and saving both go through a
 * SettingsStore built from the own Settings, the window's settings and m_unused, so INI values
 * that could not be used are kept for the next save. ApplyPreferences checks every changed value
 * and reads the chosen language file before touching any setting, then applies, emits applied and
 * saves. An application-wide event filter swallows tool-tip events while Show Hints is off.
 * CreateDialog must run before ShowPreferences, which uses the dialog pointer.
 */
#include "AppPreferences.h"

#include <QCoreApplication>
#include <QEvent>

#include "AppPaths.h"
#include "ErrorReporter.h"
#include "FileAssociation.h"
#include "IniFile.h"
#include "QtText.h"
#include "Questions.h"

namespace cofferlane {

AppPreferences::AppPreferences(WindowSettings& window, Questions& ask, ErrorReporter& errors,
                               QObject* parent)
    : QObject(parent), m_window(window), m_ask(ask), m_errors(errors) {
    // Installed on the application object, so the tool-tip events of every widget pass through
    // eventFilter; the destructor removes it again.
    qApp->installEventFilter(this);
}

AppPreferences::~AppPreferences() {
    qApp->removeEventFilter(this);
}

bool AppPreferences::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the event, so no tool tip appears anywhere while showHints is false;
    // every other event goes on unchanged.
    if (event->type() == QEvent::ToolTip && !m_settings.showHints) return true;
    return QObject::eventFilter(watched, event);
}

void AppPreferences::LoadSettingsFromIni() {
    Store().LoadAll(IniFile(AppPaths::IniPath()));
    emit applied();
}

void AppPreferences::SaveSettingsToIni() {
    IniFile ini(AppPaths::IniPath());
    ini.Hold();
    Store().SaveAll(ini);
    ini.Flush();
}

void AppPreferences::TellUnusedSettings() {
    // m_unusedTold lets the message appear at most once per run, even if the settings are loaded
    // again later.
    if (m_unused.empty() || m_unusedTold) return;
    m_unusedTold = true;
    QStringList lines;
    for (const UnusedSetting& u : m_unused)
        lines << QStringLiteral("%1=%2 (%3)")
                     .arg(QLatin1String(u.row->key), DisplayPath(u.text), u.why);
    // With two unused values the text says "values" and "Those settings have"; with exactly one,
    // "a value" and "That setting has".
    m_ask.Tell(QStringLiteral("Settings"),
               QStringLiteral("%1 holds %2 that could not be used:\n\n%3\n\n%4 the default "
                              "instead. The file keeps what is written there until the setting "
                              "is changed in Preferences.")
                   .arg(DisplayPath(AppPaths::IniPath()),
                        m_unused.size() == 1 ? QStringLiteral("a value") : QStringLiteral("values"),
                        lines.join(u'\n'),
                        m_unused.size() == 1 ? QStringLiteral("That setting has")
                                             : QStringLiteral("Those settings have")),
               Questions::Icon::Warning);
}

void AppPreferences::ReadLanguageFile() {
    // Names the step for ErrorReporter while the file is read; m_languageLoaded becomes true only
    // when Load returns without throwing.
    m_errors.CurrentOperation(QStringLiteral("Loading Language Strings"));
    m_lang.Load(AppPaths::LanguagePath(m_settings.languageFilename));
    m_languageLoaded = true;
    m_errors.CurrentOperation({});
}

void AppPreferences::CheckAssociation() {
    // Nothing is asked when the description the desktop has already equals kDescription.
    if (FileAssociation::InstalledDescription() == QLatin1String(FileAssociation::kDescription))
        return;
    // A No answer leaves the association as it is.
    if (!m_ask.AskYesNo(m_lang[21], m_lang[25], Questions::Icon::Question)) return;
    RegisterAndConfirm();
}

void AppPreferences::RegisterAndConfirm() {
    FileAssociation::RegisterFileExt(QCoreApplication::applicationFilePath());
    m_ask.Tell(m_lang[19], m_lang[18], Questions::Icon::Information);
}

void AppPreferences::CreateDialog(QWidget* parent) {
    // The dialog gets this object as its host and `parent` as its Qt parent; m_dialog stays null
    // until this runs.
    m_dialog = new Tpreferences(*this, parent);
}

void AppPreferences::ShowPreferences() {
    m_dialog->exec();
}

SettingValue AppPreferences::Setting(const SettingRow& row) {
    return Store().Get(row);
}

bool AppPreferences::ApplyPreferences(const SettingChanges& values) {
    const QString caption = QStringLiteral("Preferences");
    QString language = m_settings.languageFilename;
    for (const auto& [row, value] : values) {
        // One value outside its row's min and max stops the whole apply before anything changes;
        // the warning names the key and both limits.
        if (!row->WithinLimits(value)) {
            m_ask.Tell(caption,
                       QStringLiteral("\"%1\" must be between %2 and %3. Nothing was changed.")
                           .arg(QLatin1String(row->key))
                           .arg(row->min)
                           .arg(row->max),
                       Questions::Icon::Warning);
            return false;
        }
        // The language row is recognized by its place in Settings; when values has no such row,
        // the current file name is loaded again in the trial below.
        if (row->place == SettingPlace(&Settings::languageFilename))
            language = std::get<QString>(value);
    }
    // The language file is read before anything changes, so a name that does not lead to a
    // readable file leaves the settings as they were.
    LanguageStrings lang;
    try {
        // Loaded into a local object, so m_lang stays as it was if the file cannot be read.
        lang.Load(AppPaths::LanguagePath(language));
    } catch (const std::exception& e) {
        m_ask.Tell(caption,
                   QString::fromUtf8(e.what()) +
                       QStringLiteral("\nNothing was changed; choose another language file."),
                   Questions::Icon::Warning);
        return false;
    }
    // Values are set only after every limit check and the trial load have passed, so a refused
    // apply changes nothing.
    SettingsStore store = Store();
    for (const auto& [row, value] : values) store.Set(*row, value);
    emit applied();
    m_lang = lang;
    m_languageLoaded = true;
    // A failed save is reported but the method still returns true, since the new values are
    // already in use.
    try {
        SaveSettingsToIni();
    } catch (const std::exception& e) {
        m_ask.Tell(caption,
                   QString::fromUtf8(e.what()) +
                       QStringLiteral("\nThe new settings are in use but were not saved."),
                   Questions::Icon::Critical);
    }
    return true;
}

void AppPreferences::AssociateBankFiles() {
    m_errors.CurrentOperation(QStringLiteral("Associating .BNK files"));
    try {
        // Any std::exception from registering goes to ErrorReporter instead of leaving the slot;
        // the operation name is cleared in both cases.
        RegisterAndConfirm();
    } catch (const std::exception& e) {
        m_errors.HandleAppException(e);
    }
    m_errors.CurrentOperation({});
}

}  // namespace cofferlane
