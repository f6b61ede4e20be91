/*
 * Checks typed text against a byte limit in the bank's code page and works out that limit for a
 * field.
 */
#include "SealedTextValidator.h"

#include <algorithm>

#include "bank/format/BankFormat.h"
#include "bank/format/Windows1252.h"

namespace cofferlane {

QValidator::State SealedTextValidator::validate(QString& input, int&) const {
    // Invalid rather than Intermediate, so an edit that goes past the limit is refused outright.
    return Fits(input, m_limit) ? Acceptable : Invalid;
}

int SealedTextValidator::MaxLength(std::uint16_t cipherCode, std::size_t fieldWidth, int cap) {
    return std::min(cap, static_cast<int>(LongestSealedText(cipherCode, fieldWidth)));
}

int SealedTextValidator::StoredLength(const QString& text) {
    return static_cast<int>(Utf8ToWindows1252(text.toStdString()).size());
}

}  // namespace cofferlane
