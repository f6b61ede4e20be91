#pragma once
// Every INI setting once: section, key, type, the default for a missing key, the limits of a
// number and where the value lives. Loading, saving, the start sequence, the main window's
// first show and Preferences all go through it, so a key and its default are written down
// here only.
//
// The rows stand in the order SaveSettingsToIni writes them. `loadStep` is the row's place in
// LoadSettingsFromIni (0: not read there; the start sequence and the first show read those
// rows themselves). A value that cannot be used (not a number where one is wanted, or outside
// the limits) gives its row the default alone: every other row still loads, and what the user
// wrote stays in the file until the setting is changed.

#include <QString>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "Settings.h"

namespace cofferlane {

class IniFile;

// Values the main window holds itself rather than in Settings.
enum class WindowSetting {
    ShowToolbar,
    ShowStatusbar,
    LargeIcons,
    SmallIcons,
    ListIcons,
    Details,
    Arrange,
    SortColumn,  // -1: none, else the list's column
    SortDescending,
    HotTrack,
    DropSpeed,  // the drop timer's interval, ms
    Top,
    Left,
    Width,
    Height,
};

enum class SettingType { Bool, Integer, Text };

using SettingValue = std::variant<bool, qint64, QString>;
using SettingPlace = std::variant<bool Settings::*, std::uint16_t Settings::*, int Settings::*,
                                  QString Settings::*, WindowSetting>;

struct SettingRow {
    const char* section;
    const char* key;
    SettingType type;
    SettingPlace place;
    std::optional<SettingValue> fallback;  // for a missing key; none: keep the value held now
    qint64 min = std::numeric_limits<qint64>::min();
    qint64 max = std::numeric_limits<qint64>::max();
    int loadStep = 0;
    bool Settings::*writtenWhen = nullptr;  // written only while this flag is set

    [[nodiscard]] bool WithinLimits(const SettingValue& value) const;
};

class SettingsTable {
  public:
    [[nodiscard]] static std::span<const SettingRow> Rows();
    // The row of a member or window value; every place has exactly one.
    [[nodiscard]] static const SettingRow& Of(const SettingPlace& place);
};

// The main window's side of the rows it holds itself. Setting a value does what loading it
// asks for: a view key runs its View command when the menu does not show it yet.
class WindowSettings {
  public:
    virtual ~WindowSettings() = default;
    [[nodiscard]] virtual SettingValue WindowValue(WindowSetting which) const = 0;
    virtual void SetWindowValue(WindowSetting which, const SettingValue& value) = 0;
};

// A value in the INI file that loading could not use. The setting took `used` instead; until
// it holds another value, saving leaves the key's line in the file as the user wrote it.
struct UnusedSetting {
    const SettingRow* row = nullptr;
    QString text;  // as written in the file
    QString why;   // "not a number", "must be between 0 and 65535"
    SettingValue used;
};
using UnusedSettings = std::vector<UnusedSetting>;

// Reads and writes settings row by row: the members of a Settings and the values of
// the window that holds the rest. With `unused`, values that loading could not use are noted
// there, and saving keeps them in the file; it is kept by whoever holds the settings.
class SettingsStore {
  public:
    SettingsStore(Settings& settings, WindowSettings& window, UnusedSettings* unused = nullptr)
        : m_settings(settings), m_window(window), m_unused(unused) {}

    [[nodiscard]] SettingValue Get(const SettingRow& row) const;
    void Set(const SettingRow& row, const SettingValue& value);

    // The row's key from the INI, or its default when missing, unreadable or out of limits.
    [[nodiscard]] SettingValue Read(const IniFile& ini, const SettingRow& row) const;
    // Read and Set; a value that is there but cannot be used is noted as unused.
    void Load(const IniFile& ini, const SettingRow& row);
    // The rows with a load step, in that order.
    void LoadAll(const IniFile& ini);
    // Every row, in the table's order, but for unused values the setting still holds the
    // default of.
    void SaveAll(IniFile& ini) const;

  private:
    // The value of the row in the INI file: nothing when missing; `why` says what is wrong
    // with a value that is there but cannot be used.
    [[nodiscard]] std::optional<SettingValue> Parse(const IniFile& ini, const SettingRow& row,
                                                    QString* text, QString* why) const;
    [[nodiscard]] SettingValue Fallback(const SettingRow& row) const;

    Settings& m_settings;
    WindowSettings& m_window;
    UnusedSettings* m_unused;
};

}  // namespace cofferlane
