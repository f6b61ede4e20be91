#pragma once
// The sealing routines over the program's two cipher components, Blowfish1 and DES1: each
// call sets mode, chaining value and key afresh, runs one operation and burns the
// component. The bank engine uses SealContext, which produces the same bytes without
// rebuilding the key schedule for every string.
//
// Cipher code (from the bank header): 85..98 selects Blowfish1, 101..114 DES1. Codes 85, 88,
// 96, 98 (Blowfish) and 101, 104, 112, 114 (DES) also set ECB, CBC, CFB, OFB; any other code
// inside a range leaves the component's CipherMode as it stands. A code outside both ranges
// selects nothing: strings seal to "" and no file is made.

#include <cstdint>
#include <string>
#include <string_view>

#include "SealContext.h"
#include "TBlowfish.h"
#include "TDES.h"

namespace cofferlane {

// The components the program owns, in their stored start state (Blowfish1: ECB, smEncode;
// DES1: CBC).
struct CipherComponents {
    TBlowfish Blowfish1;
    TDES DES1;
};

// key: kBankKeySize bytes. onFailure hears of a Blowfish1 operation that returned non-zero
// (the program shows a message box with language strings 14 and 15).
[[nodiscard]] std::string SealString(CipherComponents& c, std::uint16_t cipherCode,
                                     std::string_view ivText, const std::uint8_t* key,
                                     std::string_view text,
                                     const SealFailureHandler& onFailure = {});
[[nodiscard]] std::string UnsealString(CipherComponents& c, std::uint16_t cipherCode,
                                       std::string_view ivText, const std::uint8_t* key,
                                       std::string_view sealed,
                                       const SealFailureHandler& onFailure = {});

// File errors pass through as CipherFileError; the component's result code is not examined.
void SealFile(CipherComponents& c, std::uint16_t cipherCode, std::string_view ivText,
              const std::uint8_t* key, const std::string& inputPath, const std::string& outputPath);
void UnsealFile(CipherComponents& c, std::uint16_t cipherCode, std::string_view ivText,
                const std::uint8_t* key, const std::string& inputPath,
                const std::string& outputPath);

}  // namespace cofferlane
