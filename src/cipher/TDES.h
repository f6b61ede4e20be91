#pragma once
// The DES cipher component. Default CipherMode CBC (its own ordinals: CBC 0, ECB 1).
// Strings are always raw bytes; an empty string encrypts to one block of padding. The key,
// of any length from 1 byte, is folded onto 8 bytes (byte i XORed into byte i mod 8); the
// low bit of each of those bytes (the DES parity bit) takes no part.

#include <cstdint>
#include <string>
#include <string_view>

#include "CipherComponent.h"
#include "DesCore.h"

namespace cofferlane {

class TDES : public CipherComponent<DesCore> {
  public:
    // The ordinals are stored and set as bytes: keep them.
    enum class TCipherMode : std::uint8_t { CBC = 0, ECB = 1, CFB = 2, OFB = 3 };

    TDES() { SetCipherMode(TCipherMode::CBC); }

    [[nodiscard]] TCipherMode CipherMode() const noexcept { return m_cipherMode; }
    void SetCipherMode(TCipherMode mode) noexcept;

    [[nodiscard]] int EncryptString(std::string_view input, std::string& output);
    [[nodiscard]] int DecryptString(std::string_view input, std::string& output);

  private:
    TCipherMode m_cipherMode = TCipherMode::CBC;
};

}  // namespace cofferlane
