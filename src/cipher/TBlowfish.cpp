/*
 * Blowfish string operations: each checks the component first, returns an empty output for an
 * empty input without padding, and otherwise pads and encrypts. In smEncode the ciphertext is then
 * turned into the 64-character text form, and decryption undoes these steps in reverse order.
 */
#include "TBlowfish.h"

#include "TextEncoding.h"

namespace cofferlane {

void TBlowfish::SetCipherMode(TCipherMode mode) noexcept {
    m_cipherMode = mode;
    // Masking keeps the core mode in 0..3, even for a stored byte above 3.
    m_mode = static_cast<ModeOfOperation>(static_cast<int>(mode) & 3);
}

int TBlowfish::EncryptString(std::string_view input, std::string& output) {
    if (const int rc = Check(); rc != 0) return rc;
    if (input.empty()) {
        output.clear();
        return 0;
    }
    EncryptPadded(input, output);
    if (m_stringMode == TStringMode::smEncode) output = EncodeText64(output);
    return 0;
}

int TBlowfish::DecryptString(std::string_view input, std::string& output) {
    if (const int rc = Check(); rc != 0) return rc;
    if (input.empty()) {
        output.clear();
        return 0;
    }
    if (m_stringMode == TStringMode::smEncode) {
        const std::string raw = DecodeText64(input);
        DecryptUnpad(raw, output);
    } else {
        DecryptUnpad(input, output);
    }
    return 0;
}

}  // namespace cofferlane
