#pragma once
// The Blowfish cipher component. Defaults: CipherMode ECB, StringMode smEncode (strings
// are returned in the printable 64-character text form). An empty string encrypts to an
// empty string. The key may be of any length from 1 byte; its first 72 bytes, repeated
// when shorter, take part.

#include <cstdint>
#include <string>
#include <string_view>

#include "BlowfishCore.h"
#include "CipherComponent.h"

namespace cofferlane {

class TBlowfish : public CipherComponent<BlowfishCore> {
  public:
    // The ordinals are stored and set as bytes: keep them.
    enum class TCipherMode : std::uint8_t { ECB = 0, CBC = 1, CFB = 2, OFB = 3 };
    enum class TStringMode : std::uint8_t { smEncode = 0, smNormal = 1 };

    TBlowfish() = default;

    [[nodiscard]] TCipherMode CipherMode() const noexcept { return m_cipherMode; }
    void SetCipherMode(TCipherMode mode) noexcept;
    [[nodiscard]] TStringMode StringMode() const noexcept { return m_stringMode; }
    void SetStringMode(TStringMode mode) noexcept { m_stringMode = mode; }

    [[nodiscard]] int EncryptString(std::string_view input, std::string& output);
    [[nodiscard]] int DecryptString(std::string_view input, std::string& output);

  private:
    TCipherMode m_cipherMode = TCipherMode::ECB;
    TStringMode m_stringMode = TStringMode::smEncode;
};

}  // namespace cofferlane
