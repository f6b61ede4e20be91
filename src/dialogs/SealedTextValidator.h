#pragma once
// Keeps a typed text within what a sealed field of the bank can hold. The limit is on the
// text's length in the bank's single-byte code page: a character outside it is stored as a
// character reference of several bytes, so a count of characters alone does not settle it.
// A sealed form cut to fit its field could never be unsealed again, so the text is held back
// while it is typed instead.

#include <QValidator>
#include <cstddef>
#include <cstdint>

namespace cofferlane {

class SealedTextValidator : public QValidator {
    Q_OBJECT
  public:
    explicit SealedTextValidator(QObject* parent = nullptr) : QValidator(parent) {}

    // Texts of at most `bytes` bytes in the bank's code page are accepted.
    void SetLimit(int bytes) { m_limit = bytes; }
    [[nodiscard]] int Limit() const { return m_limit; }

    State validate(QString& input, int& pos) const override;

    // The longest text (in bytes of the code page) whose sealed form fits a field of
    // `fieldWidth` bytes under `cipherCode`, but no longer than `cap`.
    [[nodiscard]] static int MaxLength(std::uint16_t cipherCode, std::size_t fieldWidth,
                                       int cap = 255);
    // The text's length in the bank's code page.
    [[nodiscard]] static int StoredLength(const QString& text);
    [[nodiscard]] static bool Fits(const QString& text, int bytes) {
        return StoredLength(text) <= bytes;
    }

  private:
    int m_limit = 0;
};

}  // namespace cofferlane
