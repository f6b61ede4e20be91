#pragma once
// The cipher codes a bank header may name, and the widths of the sealed texts of a record: the
// lists that recovery and a change of password both walk. Kept here once so that a code or a
// field added to one is added to both.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "BankFormat.h"

namespace cofferlane {

// Blowfish in ECB, CBC, CFB, OFB, then DES in the same modes.
inline constexpr std::array<std::uint16_t, 8> kCipherCodes = {85, 88, 96, 98, 101, 104, 112, 114};

[[nodiscard]] constexpr bool KnownCipherCode(std::uint16_t code) noexcept {
    return std::find(kCipherCodes.begin(), kCipherCodes.end(), code) != kCipherCodes.end();
}

// A sealed text field of a banked-file record: where it lies and how many characters its
// sealed form may take.
struct SealedField {
    std::size_t at;
    std::size_t width;
};

inline constexpr std::array<SealedField, 3> kRecordSealedFields = {{
    {record_offset::FileName, 250},
    {record_offset::Comment, 200},
    {record_offset::OriginalDir, 250},
}};

// The widths of the header's sealed texts.
inline constexpr std::size_t kFolderTextWidth = 200;
inline constexpr std::size_t kBankCommentWidth = 250;

}  // namespace cofferlane
