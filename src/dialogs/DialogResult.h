#pragma once
// The program-wide dialog result text: "OK" or "CANCEL" from the new-bank, password and wait
// dialogs, or a refusal reason left by a bank-header read. The dialogs never clear it; the
// command that showed one reads it after it has closed.

#include <QString>

namespace cofferlane {

class DialogResult {
  public:
    [[nodiscard]] static QString Text();
    static void Set(const QString& text);
    static void Clear() { Set(QString()); }
};

}  // namespace cofferlane
