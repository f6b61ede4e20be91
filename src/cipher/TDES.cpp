/*
 * DES string operations: the component's mode ordinals are translated to the core's modes, strings
 * stay raw bytes, and an empty input still gets padded.
 */
#include "TDES.h"

namespace cofferlane {

void TDES::SetCipherMode(TCipherMode mode) noexcept {
    m_cipherMode = mode;
    // TDES ordinal 0 is CBC and 1 is ECB, so each is mapped by name. The mask folds any stored
    // byte into these four cases.
    switch (static_cast<int>(mode) & 3) {
        case 0:
            m_mode = ModeOfOperation::CBC;
            break;
        case 1:
            m_mode = ModeOfOperation::ECB;
            break;
        case 2:
            m_mode = ModeOfOperation::CFB;
            break;
        default:
            m_mode = ModeOfOperation::OFB;
            break;
    }
}

int TDES::EncryptString(std::string_view input, std::string& output) {
    if (const int rc = Check(); rc != 0) return rc;
    EncryptPadded(input, output);
    return 0;
}

int TDES::DecryptString(std::string_view input, std::string& output) {
    if (const int rc = Check(); rc != 0) return rc;
    DecryptUnpad(input, output);  // empty in, empty out
    return 0;
}

}  // namespace cofferlane
