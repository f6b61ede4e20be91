#pragma once
// A private-profile INI file: "[Section]" lines and "Key=Value" lines, looked up without
// regard to letter case. Reading never fails: a missing file, section, key or an unreadable
// number yields the caller's default. Writing keeps every other line of the file as it was
// and raises AppError("Unable to write to <path>") when the file cannot be written.

#include <QString>
#include <QStringList>
#include <optional>

namespace cofferlane {

class IniFile {
  public:
    explicit IniFile(QString path);

    [[nodiscard]] const QString& Path() const { return m_path; }

    // Integers are decimal, or hexadecimal with a "0x"/"0X" prefix, optionally signed.
    [[nodiscard]] qint64 ReadInteger(const QString& section, const QString& key,
                                     qint64 defaultValue) const;
    // Any integer other than 0 is true.
    [[nodiscard]] bool ReadBool(const QString& section, const QString& key,
                                bool defaultValue) const;
    // At most 1023 characters are returned.
    [[nodiscard]] QString ReadString(const QString& section, const QString& key,
                                     const QString& defaultValue) const;
    // The value as written (blanks around it taken off), or nothing when the key is missing.
    [[nodiscard]] std::optional<QString> ReadText(const QString& section, const QString& key) const;
    // An integer as ReadInteger reads one; nothing when the text is not one.
    [[nodiscard]] static std::optional<qint64> ToInteger(QString text);

    void WriteInteger(const QString& section, const QString& key, qint64 value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Hold collects the writes that follow in memory; Flush stores them in one write.
    void Hold() { m_held = true; }
    void Flush();

    // The text as it stands (after the writes so far); for tests and diagnostics.
    [[nodiscard]] QStringList Lines() const { return m_lines; }

  private:
    [[nodiscard]] bool Find(const QString& section, const QString& key, QString* value) const;
    void Load();
    void Store();

    QString m_path;
    QStringList m_lines;
    bool m_held = false;
};

}  // namespace cofferlane
