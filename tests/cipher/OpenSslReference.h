#pragma once
// OpenSSL as an independent reference for the tests: Blowfish and DES (legacy provider),
// SHA-1 and Base64. Padding is switched off; callers pad as the components do.

#include <string>

#include "cipher/CipherTypes.h"

namespace cofferlane::test {

// Runs data (a multiple of 8 bytes) through OpenSSL's bf-* or des-* cipher in the given mode
// (CFB and OFB with 64-bit feedback). Blowfish takes the key as given (any length); DES
// takes an 8-byte key. iv: 8 bytes (ignored in ECB).
[[nodiscard]] std::string OsslCrypt(CipherFamily family, ModeOfOperation mode, bool encrypt,
                                    const std::string& key, const std::string& iv,
                                    const std::string& data);

[[nodiscard]] std::string OsslSha1(const std::string& data);

// Standard Base64 without '=' padding.
[[nodiscard]] std::string OsslBase64(const std::string& data);

}  // namespace cofferlane::test
