#pragma once
// The sealed text fields of a banked-file record, as a list that recovery and a change of
// password both walk (the cipher codes are kCipherCodes of the cipher layer).

#include <array>
#include <cstddef>
#include <cstdint>

#include "BankFormat.h"
#include "cipher/SealContext.h"

namespace cofferlane {

// A sealed text field of a banked-file record: where it lies and how many characters its
// sealed form may take.
struct SealedField {
    std::size_t at;
    std::size_t width;
};

inline constexpr std::array<SealedField, 3> kRecordSealedFields = {{
    {record_offset::FileName, record_width::FileName},
    {record_offset::Comment, record_width::Comment},
    {record_offset::OriginalDir, record_width::OriginalDir},
}};

}  // namespace cofferlane
