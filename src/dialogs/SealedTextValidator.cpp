#include "SealedTextValidator.h"

#include "bank/Windows1252.h"
#include "cipher/SealContext.h"

namespace cofferlane {

QValidator::State SealedTextValidator::validate(QString& input, int&) const {
    return Fits(input, m_limit) ? Acceptable : Invalid;
}

int SealedTextValidator::MaxLength(std::uint16_t cipherCode, std::size_t fieldWidth, int cap) {
    // The sealed length depends on the cipher and the text's length only, not on the key.
    const std::uint8_t zeroKey[kBankKeySize] = {};
    const SealContext seal(cipherCode, {}, zeroKey);
    int n = 0;
    while (n < cap && seal.SealedLength(static_cast<std::size_t>(n) + 1) <= fieldWidth) ++n;
    return n;
}

int SealedTextValidator::StoredLength(const QString& text) {
    return static_cast<int>(Utf8ToWindows1252(text.toStdString()).size());
}

}  // namespace cofferlane
