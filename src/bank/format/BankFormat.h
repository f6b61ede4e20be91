#pragma once
// The bytes of a bank file: the 32936-byte bank header at offset 0 and the 1748-byte record
// ahead of each banked file's encrypted data. Integers are little-endian; a text[N] field is
// one length byte and N character bytes.
//
// In memory the records hold plain texts as UTF-8 (converted to and from the single-byte
// Windows-1252 code page of the file, see Windows1252.h) and sealed texts as the raw bytes
// stored in the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cipher/CipherTypes.h"

namespace cofferlane {

class SealContext;

inline constexpr std::size_t kBankHeaderSize = 32936;
inline constexpr std::size_t kHeaderCrcRange = 32932;
inline constexpr std::size_t kBankedFileHeaderSize = 1748;
inline constexpr std::string_view kBankSignature = "TallgateBankFile";
inline constexpr std::string_view kBankedFileSignature = "VUVIRIDU";
inline constexpr std::uint16_t kBankVersion = 104;
inline constexpr std::size_t kMaxBankedFiles = 2000;
inline constexpr std::size_t kFolderSlots = 100;
inline constexpr std::size_t kAttemptSlots = 15;
inline constexpr std::size_t kCommentLines = 5;
inline constexpr std::size_t kCopyChunk = 32000;
inline constexpr std::size_t kIconImageSize = 766;
inline constexpr std::size_t kReservedSize = 4;
inline constexpr std::uint32_t kMaxBankLength = 0x7FFFFFFF;  // offsets and sizes are 32-bit

inline constexpr std::size_t kWordSize = 2;
inline constexpr std::size_t kLongSize = 4;
// The bytes a text[width] field takes: its length byte and `width` character bytes.
[[nodiscard]] constexpr std::size_t TextFieldSize(std::size_t width) noexcept {
    return width + 1;
}

// Widths (the N of text[N]) of the header's text fields; for a table, of each slot.
namespace header_width {
inline constexpr std::size_t Signature = 16;
inline constexpr std::size_t SealedPassword = 250;
inline constexpr std::size_t BankPath = 250;
inline constexpr std::size_t IvText = 20;
inline constexpr std::size_t AttemptLog = 200;
inline constexpr std::size_t Folders = 200;
inline constexpr std::size_t BankComments = 250;
}  // namespace header_width

// Widths of the banked-file record's text fields.
namespace record_width {
inline constexpr std::size_t Signature = 8;
inline constexpr std::size_t FileName = 250;
inline constexpr std::size_t Comment = 200;
inline constexpr std::size_t OriginalDir = 250;
inline constexpr std::size_t Folder = 250;
}  // namespace record_width

// Header field offsets.
namespace header_offset {
inline constexpr std::size_t Signature = 0;           // text[16]
inline constexpr std::size_t SealedPassword = 17;     // text[250], sealed
inline constexpr std::size_t Version = 268;           // word
inline constexpr std::size_t BankPath = 270;          // text[250]
inline constexpr std::size_t FileCount = 522;         // word
inline constexpr std::size_t Offsets = 524;           // 2000 longs
inline constexpr std::size_t IvText = 8524;           // text[20]
inline constexpr std::size_t FullCrc = 8548;          // long
inline constexpr std::size_t FullCrcValid = 8552;     // flag
inline constexpr std::size_t CipherCode = 8554;       // word
inline constexpr std::size_t NeedsReIndex = 8556;     // flag
inline constexpr std::size_t AttemptsPending = 8557;  // flag
inline constexpr std::size_t AttemptCount = 8558;     // word
inline constexpr std::size_t AttemptLog = 8560;       // 15 x text[200]
inline constexpr std::size_t Folders = 11575;         // 100 x text[200], sealed
inline constexpr std::size_t BankComments = 31675;    // 5 x text[250], sealed when not empty
inline constexpr std::size_t HeaderCrc = 32932;       // long

// Where entry i (0-based) of a slot table starts.
[[nodiscard]] constexpr std::size_t OffsetEntry(std::size_t i) noexcept {
    return Offsets + kLongSize * i;
}
[[nodiscard]] constexpr std::size_t AttemptSlot(std::size_t i) noexcept {
    return AttemptLog + TextFieldSize(header_width::AttemptLog) * i;
}
[[nodiscard]] constexpr std::size_t FolderSlot(std::size_t i) noexcept {
    return Folders + TextFieldSize(header_width::Folders) * i;
}
[[nodiscard]] constexpr std::size_t CommentLine(std::size_t i) noexcept {
    return BankComments + TextFieldSize(header_width::BankComments) * i;
}
// The bytes of the whole folder table.
inline constexpr std::size_t FolderTableSize = kFolderSlots * TextFieldSize(header_width::Folders);
}  // namespace header_offset

// Banked-file record field offsets.
namespace record_offset {
inline constexpr std::size_t Signature = 0;      // text[8]
inline constexpr std::size_t FileName = 9;       // text[250], sealed
inline constexpr std::size_t Comment = 260;      // text[200], sealed when not empty
inline constexpr std::size_t OriginalDir = 461;  // text[250], sealed
inline constexpr std::size_t Reserved = 712;     // 4 bytes, kept as read
inline constexpr std::size_t Folder = 716;       // text[250], plain
inline constexpr std::size_t BankIndex = 968;    // word
inline constexpr std::size_t Size = 972;         // long
inline constexpr std::size_t Icon = 976;         // 766 bytes
inline constexpr std::size_t Crc = 1744;         // long
}  // namespace record_offset

// The offsets and widths tell one story: each field ends where the next begins, or at the
// padding byte the layout puts between them.
namespace layout_check {
using namespace header_offset;
static_assert(SealedPassword == Signature + TextFieldSize(header_width::Signature));
static_assert(Version == SealedPassword + TextFieldSize(header_width::SealedPassword));
static_assert(BankPath == Version + kWordSize);
static_assert(FileCount == BankPath + TextFieldSize(header_width::BankPath) + 1);
static_assert(IvText == OffsetEntry(kMaxBankedFiles));
static_assert(FullCrc == IvText + TextFieldSize(header_width::IvText) + 3);
static_assert(AttemptLog == AttemptCount + kWordSize);
static_assert(Folders == AttemptSlot(kAttemptSlots));
static_assert(BankComments == FolderSlot(kFolderSlots));
static_assert(HeaderCrc == CommentLine(kCommentLines) + 2);
static_assert(kHeaderCrcRange == HeaderCrc && kBankHeaderSize == HeaderCrc + kLongSize);
static_assert(record_offset::FileName ==
              record_offset::Signature + TextFieldSize(record_width::Signature));
static_assert(record_offset::Comment ==
              record_offset::FileName + TextFieldSize(record_width::FileName));
static_assert(record_offset::OriginalDir ==
              record_offset::Comment + TextFieldSize(record_width::Comment));
static_assert(record_offset::Reserved ==
              record_offset::OriginalDir + TextFieldSize(record_width::OriginalDir));
static_assert(record_offset::Folder == record_offset::Reserved + kReservedSize);
static_assert(record_offset::BankIndex ==
              record_offset::Folder + TextFieldSize(record_width::Folder) + 1);
static_assert(record_offset::Crc == record_offset::Icon + kIconImageSize + 2);
static_assert(kBankedFileHeaderSize == record_offset::Crc + kLongSize);
}  // namespace layout_check

// ---- what fits ----

// Whether a plain text of `plainLength` single-byte characters fits a text[width] field once
// sealed under `seal`: the plain text and its sealed form both within the width.
[[nodiscard]] bool FitsSealed(const SealContext& seal, std::size_t plainLength,
                              std::size_t width) noexcept;
// The longest plain text that fits a text[width] field sealed under `cipherCode` (the sealed
// length depends on the cipher only).
[[nodiscard]] std::size_t LongestSealedText(std::uint16_t cipherCode, std::size_t width) noexcept;

// Whether a bank file may be `length` bytes long: its offsets and sizes are 32-bit.
[[nodiscard]] constexpr bool WithinBankLimit(std::uint64_t length) noexcept {
    return length <= kMaxBankLength;
}
// Whether a file of `plainSize` bytes, stored with its record behind the `bankLength` bytes of
// a bank, leaves the bank within its limit.
[[nodiscard]] constexpr bool FileFitsBank(std::uint64_t bankLength,
                                          std::uint64_t plainSize) noexcept {
    return WithinBankLimit(bankLength + kBankedFileHeaderSize + PaddedSize(plainSize));
}

// The sealed text fields of a banked-file record: what a change of password reseals and what
// recovery tries a key on.
struct SealedField {
    std::size_t at;
    std::size_t width;
};
inline constexpr std::array<SealedField, 3> kRecordSealedFields = {{
    {record_offset::FileName, record_width::FileName},
    {record_offset::Comment, record_width::Comment},
    {record_offset::OriginalDir, record_width::OriginalDir},
}};

using IconImage = std::array<std::uint8_t, kIconImageSize>;
using HeaderImage = std::array<std::uint8_t, kBankHeaderSize>;
using RecordImage = std::array<std::uint8_t, kBankedFileHeaderSize>;

// The header of the open bank, as held in memory. Folder names are held unsealed; everything
// else as stored (the bank comment lines stay sealed; the dialog unseals them for display).
struct BankHeader {
    std::string Signature;       // "TallgateBankFile" in a bank
    std::string SealedPassword;  // raw sealed bytes
    std::uint16_t Version = 0;
    std::string BankPath;  // the path this bank is open under (UTF-8), not the stored one
    std::uint16_t FileCount = 0;
    std::array<std::uint32_t, kMaxBankedFiles> Offsets{};  // Offsets[i - 1] is bank index i
    std::array<std::uint8_t, TextFieldSize(header_width::IvText)> IvText{};  // kept byte for byte
    std::uint32_t FullCrc = 0;
    bool FullCrcValid = false;
    std::uint16_t CipherCode = 0;
    bool NeedsReIndex = false;
    bool AttemptsPending = false;
    std::uint16_t AttemptCount = 0;
    std::array<std::string, kAttemptSlots> AttemptLog;    // UTF-8, slot 1 first
    std::array<std::string, kFolderSlots> Folders;        // UTF-8, unsealed; "" = free slot
    std::array<std::string, kCommentLines> BankComments;  // raw sealed bytes, "" = empty line
    std::uint32_t HeaderCrc = 0;

    // The folder slots exactly as last read from the file (sealed bytes). A header write
    // after a wrong password puts these back instead of resealing with the wrong key.
    std::array<std::string, kFolderSlots> StoredFolders;

    // The IV text value (honouring its length byte): usually empty.
    [[nodiscard]] std::string_view IvTextValue() const noexcept;
    [[nodiscard]] std::uint32_t OffsetOf(std::size_t bankIndex) const noexcept {
        return bankIndex >= 1 && bankIndex <= kMaxBankedFiles ? Offsets[bankIndex - 1] : 0;
    }
    // Empties the attempt log: count, pending flag and the 15 slots.
    void ClearAttemptLog() noexcept {
        AttemptCount = 0;
        AttemptsPending = false;
        for (auto& s : AttemptLog) s.clear();
    }
};

// One banked file's record with FileName, OriginalDir and Comment unsealed (UTF-8).
struct BankedFileHeader {
    std::string Signature;  // "VUVIRIDU" in a valid record
    std::string FileName;   // the source's full path, or the name given by a rename
    std::string Comment;
    std::string OriginalDir;  // directory of the source, with its trailing separator
    std::array<std::uint8_t, kReservedSize> Reserved{};
    std::string Folder;           // "\" for the root, else a folder name
    std::uint16_t BankIndex = 0;  // as stored: stale after a deletion until re-indexed
    std::uint32_t Size = 0;       // bytes of encrypted data behind the record
    IconImage Icon{};
    std::uint32_t Crc = 0;  // CRC-32 of the encrypted data as stored

    [[nodiscard]] bool IsValid() const noexcept { return Signature == kBankedFileSignature; }
};

// Little-endian access and text[N] fields over a byte image.
[[nodiscard]] std::uint16_t GetWord(std::span<const std::uint8_t> image, std::size_t at);
[[nodiscard]] std::uint32_t GetLong(std::span<const std::uint8_t> image, std::size_t at);
void PutWord(std::span<std::uint8_t> image, std::size_t at, std::uint16_t value);
void PutLong(std::span<std::uint8_t> image, std::size_t at, std::uint32_t value);
// The value of a text[n] field at `at`; a length byte above n is taken as n.
[[nodiscard]] std::string GetText(std::span<const std::uint8_t> image, std::size_t at,
                                  std::size_t n);
// Writes text (at most n bytes, else std::length_error) and zero-fills the rest of the field.
void PutText(std::span<std::uint8_t> image, std::size_t at, std::size_t n, std::string_view text);

// The "file-name part" of a stored name: after the last '\' or '/'.
[[nodiscard]] std::string_view FileNamePart(std::string_view storedName) noexcept;

}  // namespace cofferlane
