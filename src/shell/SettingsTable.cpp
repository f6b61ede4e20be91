/*
 * Holds the one table of INI settings and the code that moves values between a row, a Settings
 * object, the main window and an IniFile. Get and Set reach a value through the row's place, a
 * member pointer or a WindowSetting. Parse turns the file's text into a value checked against the
 * row's type and limits. Load and LoadAll apply that value or the fallback and note unusable text
 * in the optional unused list, which SaveAll consults so an unchanged value keeps the user's line.
 * Rows are built once and never move, so a row's address identifies it.
 */
#include "SettingsTable.h"

#include <algorithm>
#include <stdexcept>

#include "IniFile.h"

namespace cofferlane {

namespace {

using W = WindowSetting;
using S = Settings;
constexpr SettingType kBool = SettingType::Bool;
constexpr SettingType kInt = SettingType::Integer;
constexpr SettingType kText = SettingType::Text;
constexpr qint64 kNoMin = std::numeric_limits<qint64>::min();
constexpr qint64 kNoMax = std::numeric_limits<qint64>::max();
// In the default column, a row without a default keeps, for a missing key, whatever its member or
// window value holds when it is loaded (see Fallback).
const std::nullopt_t kCurrent = std::nullopt;

// The two columns after max are loadStep and writtenWhen. Load steps do not follow row order: To
// Original Dir (12) loads before Scrolling Status Message Speed (13) but is saved after it. Width
// and Height have step 0 and are written only while saveSize is set. Top and Left, also step 0,
// are written on every save.
std::vector<SettingRow> MakeRows() {
    // clang-format off
    return {
        // section       key                               type   place                        default         min     max                                load  written when
        {"View",         "Show Toolbar",                   kBool, W::ShowToolbar,              true,           kNoMin, kNoMax,                            2},
        {"View",         "Show Statusbar",                 kBool, W::ShowStatusbar,            true,           kNoMin, kNoMax,                            3},
        {"View",         "Show Large Icons",               kBool, W::LargeIcons,               true,           kNoMin, kNoMax,                            4},
        {"View",         "Show Small Icons",               kBool, W::SmallIcons,               false,          kNoMin, kNoMax,                            5},
        {"View",         "Show List Icons",                kBool, W::ListIcons,                false,          kNoMin, kNoMax,                            6},
        {"View",         "Show Details",                   kBool, W::Details,                  false,          kNoMin, kNoMax,                            7},
        {"View",         "Arrange Alphabetically",         kBool, W::Arrange,                  false,          kNoMin, kNoMax,                            8},
        {"View",         "Windows98 HotTrack",             kBool, W::HotTrack,                 false,          kNoMin, kNoMax,                            9},
        {"Internal",     "Advanced Messages",              kBool, &S::advancedMessages,        false,          kNoMin, kNoMax,                            10},
        {"Internal",     "Scrolling Status Message Delay", kInt,  &S::scrollingDelay,          kCurrent,       0,      65535,                             11},
        {"Internal",     "Scrolling Status Message Speed", kInt,  W::DropSpeed,                kCurrent,       0,      std::numeric_limits<int>::max(),   13},
        {"DeSkrambling", "To Original Dir",                kBool, &S::toOriginalDir,           true,           kNoMin, kNoMax,                            12},
        {"Internal",     "Nice Scrolling Messages",        kBool, &S::niceScrollingMessages,   kCurrent,       kNoMin, kNoMax,                            14},
        {"Internal",     "Show Hints",                     kBool, &S::showHints,               true,           kNoMin, kNoMax,                            15},
        {"Position",     "Width",                          kInt,  W::Width,                    kCurrent,       kNoMin, kNoMax, 0, &S::saveSize},
        {"Position",     "Height",                         kInt,  W::Height,                   kCurrent,       kNoMin, kNoMax, 0, &S::saveSize},
        {"Position",     "Top",                            kInt,  W::Top,                      kCurrent,       kNoMin, kNoMax,                            0},
        {"Position",     "Left",                           kInt,  W::Left,                     kCurrent,       kNoMin, kNoMax,                            0},
        {"Position",     "Save Position",                  kBool, &S::savePosition,            kCurrent,       kNoMin, kNoMax,                            0},
        {"Position",     "Save Size",                      kBool, &S::saveSize,                kCurrent,       kNoMin, kNoMax,                            0},
        {"Internal",     "Show Splash Screen",             kBool, &S::showSplashScreen,        true,           kNoMin, kNoMax,                            1},
        {"Bank",         "ReIndexNow",                     kBool, &S::reIndexNow,              true,           kNoMin, kNoMax,                            16},
        {"Bank",         "ReIndexQuit",                    kBool, &S::reIndexQuit,             false,          kNoMin, kNoMax,                            17},
        {"Bank",         "ReIndexNever",                   kBool, &S::reIndexNever,            false,          kNoMin, kNoMax,                            18},
        {"Internal",     "Show Notify Icon",               kBool, &S::showNotifyIcon,          true,           kNoMin, kNoMax,                            19},
        {"Internal",     "Splash Delay",                   kInt,  &S::splashDelay,             qint64{2000},   kNoMin, kNoMax,                            20},
        {"Internal",     "Run Associated Program",         kBool, &S::runAssociatedProgram,    false,          kNoMin, kNoMax,                            21},
        {"Internal",     "Language Filename",              kText, &S::languageFilename,        kCurrent,       kNoMin, kNoMax,                            22},
        {"Internal",     "Check Association",              kBool, &S::checkAssociation,        true,           kNoMin, kNoMax,                            23},
        {"Bank",         "Show Attempts",                  kBool, &S::showAttempts,            true,           kNoMin, kNoMax,                            24},
        {"Internal",     "Animate Status Messages",        kBool, &S::animateStatusMessages,   false,          kNoMin, kNoMax,                            25},
        {"Internal",     "Extract Thumbnails",             kBool, &S::extractThumbnails,       false,          kNoMin, kNoMax,                            26},
        {"Internal",     "Lock After Idle Minutes",        kInt,  &S::lockAfterIdleMinutes,    qint64{0},      0,      1440,                              27},
        {"View",         "Sort Column",                    kInt,  W::SortColumn,               qint64{-1},     -1,     3,                                 28},
        {"View",         "Sort Descending",                kBool, W::SortDescending,           false,          kNoMin, kNoMax,                            29},
        {"Recent Banks", "Bank 1",                         kText, &S::recentBank1,             QString(),      kNoMin, kNoMax,                            30},
        {"Recent Banks", "Bank 2",                         kText, &S::recentBank2,             QString(),      kNoMin, kNoMax,                            31},
        {"Recent Banks", "Bank 3",                         kText, &S::recentBank3,             QString(),      kNoMin, kNoMax,                            32},
        {"Recent Banks", "Bank 4",                         kText, &S::recentBank4,             QString(),      kNoMin, kNoMax,                            33},
        {"Recent Banks", "Bank 5",                         kText, &S::recentBank5,             QString(),      kNoMin, kNoMax,                            34},
        {"Recent Banks", "Bank 6",                         kText, &S::recentBank6,             QString(),      kNoMin, kNoMax,                            35},
        {"Recent Banks", "Bank 7",                         kText, &S::recentBank7,             QString(),      kNoMin, kNoMax,                            36},
        {"Recent Banks", "Bank 8",                         kText, &S::recentBank8,             QString(),      kNoMin, kNoMax,                            37},
    };
    // clang-format on
}

// The limits of a number: the row's, within what the place that holds it can take.
std::pair<qint64, qint64> Limits(const SettingRow& row) {
    // Starts from the row's min and max and narrows them to what the place can hold: 0 to 65535
    // for a uint16_t member, the int range for an int member or window value. So Splash Delay,
    // which has no row limits, still rejects 3000000000.
    qint64 low = row.min;
    qint64 high = row.max;
    if (std::holds_alternative<std::uint16_t Settings::*>(row.place)) {
        low = std::max<qint64>(low, 0);
        high = std::min<qint64>(high, std::numeric_limits<std::uint16_t>::max());
    } else if (std::holds_alternative<int Settings::*>(row.place) ||
               std::holds_alternative<WindowSetting>(row.place)) {
        low = std::max<qint64>(low, std::numeric_limits<int>::min());
        high = std::min<qint64>(high, std::numeric_limits<int>::max());
    }
    return {low, high};
}

}  // namespace

// Checks only the row's own min and max, not the narrowed Limits: Sort Column takes -1 to 3, so 4
// fails. A bool or text value always passes.
bool SettingRow::WithinLimits(const SettingValue& value) const {
    const auto* number = std::get_if<qint64>(&value);
    return number == nullptr || (*number >= min && *number <= max);
}

// Built on the first call, a function-local static initialised once, and kept for the program's
// life. The span and the row addresses that UnusedSetting stores therefore stay valid.
std::span<const SettingRow> SettingsTable::Rows() {
    static const std::vector<SettingRow> rows = MakeRows();
    return rows;
}

// Linear search by variant equality, which needs the same alternative and the same member pointer
// or enum value. The first match is returned; a place with no row throws std::logic_error.
const SettingRow& SettingsTable::Of(const SettingPlace& place) {
    const auto rows = Rows();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const SettingRow& r) { return r.place == place; });
    if (it == rows.end()) throw std::logic_error("setting without a row");
    return *it;
}

// Bool and QString members come back as stored. The remaining member alternatives, uint16_t and
// int, are widened to qint64, so an Integer row on a member yields a qint64.
SettingValue SettingsStore::Get(const SettingRow& row) const {
    return std::visit(
        [this](auto place) -> SettingValue {
            using P = decltype(place);
            if constexpr (std::is_same_v<P, WindowSetting>) {
                return m_window.WindowValue(place);
            } else if constexpr (std::is_same_v<P, bool Settings::*>) {
                return m_settings.*place;
            } else if constexpr (std::is_same_v<P, QString Settings::*>) {
                return m_settings.*place;
            } else {
                return static_cast<qint64>(m_settings.*place);
            }
        },
        row.place);
}

// For a member, the value must hold the alternative of its type (bool, QString or qint64), or
// std::get throws std::bad_variant_access. Window values are passed on whole.
void SettingsStore::Set(const SettingRow& row, const SettingValue& value) {
    std::visit(
        [this, &value](auto place) {
            using P = decltype(place);
            if constexpr (std::is_same_v<P, WindowSetting>) {
                m_window.SetWindowValue(place, value);
            } else if constexpr (std::is_same_v<P, bool Settings::*>) {
                m_settings.*place = std::get<bool>(value);
            } else if constexpr (std::is_same_v<P, QString Settings::*>) {
                m_settings.*place = std::get<QString>(value);
            } else {
                // Within the row's limits; a number without limits is cut to the member's
                // width, as it always was.
                using T = std::remove_reference_t<decltype(m_settings.*place)>;
                // For the uint16_t member, 70000 would become 4464 (modulo 65536). Values from
                // Parse already lie within Limits and pass unchanged.
                m_settings.*place = static_cast<T>(std::get<qint64>(value));
            }
        },
        row.place);
}

// With no default in the row, the value held now is the fallback, so setting it changes nothing.
// For example, Language Filename keeps what Settings holds when its key is missing.
SettingValue SettingsStore::Fallback(const SettingRow& row) const {
    return row.fallback ? *row.fallback : Get(row);
}

std::optional<SettingValue> SettingsStore::Parse(const IniFile& ini, const SettingRow& row,
                                                 QString* text, QString* why) const {
    const QString section = QString::fromLatin1(row.section);
    const QString key = QString::fromLatin1(row.key);
    // When the key is missing, `text` and `why` are left untouched. An empty `why` afterwards
    // therefore means the value was missing or usable.
    const std::optional<QString> written = ini.ReadText(section, key);
    if (!written) return std::nullopt;
    *text = *written;
    // Text rows never fail here; the string comes from ReadString with an empty default, not from
    // the raw text.
    if (row.type == SettingType::Text) return ini.ReadString(section, key, QString());
    const std::optional<qint64> number = IniFile::ToInteger(*written);
    if (!number) {
        *why = QStringLiteral("not a number");
        return std::nullopt;
    }
    // Any integer is read as a bool, 0 as false and anything else (2, -1) as true; limits play no
    // part. Text such as "yes" has already failed as not a number.
    if (row.type == SettingType::Bool) return *number != 0;
    // Lock After Idle Minutes written as 2000 gives "must be between 0 and 1440", and Load then
    // sets the row's default of 0.
    const auto [low, high] = Limits(row);
    if (*number < low || *number > high) {
        *why = QStringLiteral("must be between %1 and %2").arg(low).arg(high);
        return std::nullopt;
    }
    return *number;
}

// Sets nothing and notes nothing as unused; the text and why that Parse fills are dropped.
SettingValue SettingsStore::Read(const IniFile& ini, const SettingRow& row) const {
    QString text, why;
    return Parse(ini, row, &text, &why).value_or(Fallback(row));
}

void SettingsStore::Load(const IniFile& ini, const SettingRow& row) {
    QString text, why;
    const std::optional<SettingValue> value = Parse(ini, row, &text, &why);
    Set(row, value ? *value : Fallback(row));
    if (m_unused == nullptr) return;
    // Any earlier note for this row is dropped first, so loading a row twice never leaves two
    // entries, and a value that is usable now clears its old note.
    std::erase_if(*m_unused, [&row](const UnusedSetting& u) { return u.row == &row; });
    // What the setting holds now: the window may have made a value of its own of it.
    if (!why.isEmpty()) m_unused->push_back({&row, text, why, Get(row)});
}

// Rows with load step 0 are left out; the rest load in ascending step, not in table order. The
// table's steps are distinct, so the unstable sort still gives one order.
void SettingsStore::LoadAll(const IniFile& ini) {
    std::vector<const SettingRow*> order;
    for (const SettingRow& row : SettingsTable::Rows())
        if (row.loadStep > 0) order.push_back(&row);
    std::sort(order.begin(), order.end(),
              [](const SettingRow* a, const SettingRow* b) { return a->loadStep < b->loadStep; });
    for (const SettingRow* row : order) Load(ini, *row);
}

void SettingsStore::SaveAll(IniFile& ini) const {
    for (const SettingRow& row : SettingsTable::Rows()) {
        if (row.writtenWhen != nullptr && !(m_settings.*row.writtenWhen)) continue;
        const SettingValue value = Get(row);
        // A row noted as unused at load is compared with the value it holds now. While the two are
        // equal the key is not written; once they differ, the note is erased and this save and
        // every later one write the value.
        if (m_unused != nullptr) {
            const auto unused =
                std::find_if(m_unused->begin(), m_unused->end(),
                             [&row](const UnusedSetting& u) { return u.row == &row; });
            if (unused != m_unused->end()) {
                if (unused->used == value) continue;  // the user's text stays as written
                m_unused->erase(unused);              // changed since: the new value goes in
            }
        }
        const QString section = QString::fromLatin1(row.section);
        const QString key = QString::fromLatin1(row.key);
        // Each row's type must match the alternative Get returns for its place, window rows
        // included; otherwise std::get throws std::bad_variant_access.
        switch (row.type) {
            case SettingType::Bool:
                ini.WriteBool(section, key, std::get<bool>(value));
                break;
            case SettingType::Integer:
                ini.WriteInteger(section, key, std::get<qint64>(value));
                break;
            case SettingType::Text:
                ini.WriteString(section, key, std::get<QString>(value));
                break;
        }
    }
}

}  // namespace cofferlane
