#pragma once
// The user's preferences while the program runs: the settings values and the language
// strings, loading them from the INI file and saving them back, the Preferences dialog and
// what its OK applies, and the .bnk file association. The tool tips of the whole program
// follow "Show Hints".

#include <QObject>

#include "LanguageStrings.h"
#include "Settings.h"
#include "SettingsTable.h"
#include "Tpreferences.h"

class QWidget;

namespace cofferlane {

class ErrorReporter;
class Questions;

class AppPreferences : public QObject, public PreferencesHost {
    Q_OBJECT
  public:
    // `window` holds the settings that are its own (view, drop speed, geometry).
    AppPreferences(WindowSettings& window, Questions& ask, ErrorReporter& errors,
                   QObject* parent = nullptr);
    ~AppPreferences() override;

    [[nodiscard]] Settings& SettingsValues() { return m_settings; }
    [[nodiscard]] const Settings& SettingsValues() const { return m_settings; }
    [[nodiscard]] const LanguageStrings& Lang() const { return m_lang; }
    // Every setting by its row: those of Settings and of the window. Values of the INI file that
    // loading could not use are remembered, so that saving leaves them as the user wrote them.
    [[nodiscard]] SettingsStore Store() { return {m_settings, m_window, &m_unused}; }
    [[nodiscard]] const UnusedSettings& Unused() const { return m_unused; }
    // Says once, in one message, which values of the INI file were not used and why.
    void TellUnusedSettings();

    void LoadSettingsFromIni();
    void SaveSettingsToIni();
    // The language file named by the settings; throws when it cannot be read.
    void ReadLanguageFile();
    [[nodiscard]] bool LanguageLoaded() const { return m_languageLoaded; }
    // Offers the association when the desktop does not have it (language strings 21, 25).
    void CheckAssociation();

    // The Preferences dialog, made once in the start-up order.
    void CreateDialog(QWidget* parent);
    [[nodiscard]] Tpreferences* PreferencesDialog() const { return m_dialog; }
    void ShowPreferences();

    [[nodiscard]] SettingValue Setting(const SettingRow& row) override;
    // The language file is read first and every value checked against its limits; only when
    // all is well are the values applied, all of them, and then saved.
    [[nodiscard]] bool ApplyPreferences(const SettingChanges& values) override;
    void AssociateBankFiles() override;
    void ShowPreferencesHelp() override { emit helpRequested(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    // The settings were loaded or changed by Preferences: what follows a setting at once
    // (the idle lock) takes it up.
    void applied();
    // The help page of the settings, over the dialog.
    void helpRequested();

  private:
    // Writes the association and confirms it (language strings 18, 19).
    void RegisterAndConfirm();

    WindowSettings& m_window;
    Questions& m_ask;
    ErrorReporter& m_errors;
    Settings m_settings;
    UnusedSettings m_unused;
    bool m_unusedTold = false;
    LanguageStrings m_lang;
    bool m_languageLoaded = false;
    Tpreferences* m_dialog = nullptr;
};

}  // namespace cofferlane
