#pragma once
// The banks opened last, newest first, at most eight: File > Recent Banks. They live in the
// settings values, one path a key, and so reach the INI file with the other settings. A path
// is stored in a form that cannot break the INI file: '%', control characters and a blank at
// either end are written as %XX (of the UTF-8 bytes), so a path with a line break cannot
// start a line of its own, and a value is never trimmed short.

#include <QString>
#include <QStringList>

#include "Settings.h"

namespace cofferlane {

class RecentBanks {
  public:
    static constexpr int kMax = 8;

    explicit RecentBanks(Settings& settings) : m_settings(settings) {}

    // Newest first; no empty or repeated entries.
    [[nodiscard]] QStringList Paths() const;
    // `path` (made absolute) goes first; the oldest beyond eight drops off.
    void Remember(const QString& path);
    void Forget(const QString& path);

    [[nodiscard]] static QString ToIni(const QString& path);
    [[nodiscard]] static QString FromIni(const QString& text);

  private:
    void Store(const QStringList& paths);

    Settings& m_settings;
};

}  // namespace cofferlane
