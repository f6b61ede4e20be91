#pragma once
// The 28 texts of the language file. Other code names entry N as "language string N".
//
// File format: 8-bit text lines (CR LF or LF). Free text until a line that is exactly
// "BEGIN" (case-sensitive, no blanks around it); the next 28 lines are strings 1..28, taken
// whole; anything after them is ignored. A file that ends early yields empty strings for
// the rest. A file that cannot be opened, or that has no "BEGIN" line, is an input/output
// error and leaves the table as it was.

#include <QString>
#include <array>

namespace cofferlane {

class LanguageStrings {
  public:
    static constexpr int kCount = 28;

    // 1-based, as the rest of the program counts them. Out of range gives "".
    [[nodiscard]] QString operator[](int n) const;

    // Throws AppError with the reason when the file is missing or has no "BEGIN" line.
    void Load(const QString& path);

  private:
    std::array<QString, kCount> m_texts;
};

}  // namespace cofferlane
