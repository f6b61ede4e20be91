#pragma once
// The bank format as pure functions over byte images: the header and the banked-file record,
// decoded and encoded, and the structural checks that need nothing but the image and the
// file's length. No file access, so every one of them can be fuzzed on bytes alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bank/format/BankFormat.h"
#include "cipher/SealContext.h"

namespace cofferlane {

using FolderTexts = std::array<std::string, kFolderSlots>;

// ---- header ----

// Fills every field of `h` from the image; folder slots land in StoredFolders (sealed) and
// the attempt log in UTF-8. BankPath is left alone.
void DecodeHeader(const HeaderImage& image, BankHeader& h);

// The image of `h`. HeaderCrc is computed over the image with the folder slots in `plain`
// (single-byte texts) and the slots are then stored as `stored`; the CRC is returned in
// `headerCrc`. Throws std::length_error when a text does not fit its field.
[[nodiscard]] HeaderImage EncodeHeader(const BankHeader& h, const FolderTexts& plain,
                                       const FolderTexts& stored, std::uint32_t& headerCrc);

// Whether HeaderCrc holds for a header image as read from a file, given the unsealed text of
// each folder slot (single-byte, "" for a free slot). The CRC is taken over the header as its
// writer held it: the folder slots unsealed, everything else as stored. The format leaves the
// bytes after a text undefined, and writers differ there: an image built from scratch has them
// zero, a record unsealed in place keeps the rest of the sealed text. Each slot may be either
// (all combinations are tried up to 12 such slots, beyond that all of one kind).
[[nodiscard]] bool HeaderCrcMatches(const HeaderImage& stored, const FolderTexts& plain);

// The HeaderCrc of `now`, an image that holds the same folder names as `was` (whose HeaderCrc
// is `wasCrc`): the CRC is linear, so the change outside the folder table carries over without
// the names (which a write after a wrong password cannot unseal). A CRC that held for `was`
// holds for `now`.
[[nodiscard]] std::uint32_t CarriedHeaderCrc(const HeaderImage& was, std::uint32_t wasCrc,
                                             const HeaderImage& now);

// Why a decoded header cannot be trusted against a file of `fileLength` bytes: a count above
// 2000, or an offset whose record would not lie inside the file. nullopt when it is sound.
[[nodiscard]] std::optional<std::string> StructureProblem(const BankHeader& h,
                                                          std::uint64_t fileLength);

// ---- records ----

[[nodiscard]] bool RecordValid(const RecordImage& image);
[[nodiscard]] std::uint32_t RecordSize(const RecordImage& image);
[[nodiscard]] std::uint32_t RecordCrc(const RecordImage& image);

// A fingerprint of one record's bytes that survives a re-index (which rewrites only the
// stored bank index): CRC-32 of the image with that field zeroed. Any change of name,
// comment, folder, size or data CRC changes it.
[[nodiscard]] std::uint32_t RecordFingerprint(const RecordImage& image);

// The record with its sealed texts unsealed (UTF-8).
[[nodiscard]] BankedFileHeader DecodeRecord(const RecordImage& image, const SealContext& seal);

// Why a record could not be encoded.
enum class RecordFault { None, NameTooLong, CommentTooLong, FolderTooLong };

// The stored record: texts sealed, each fitting its field (never stored cut): a long file
// name loses leading directories, a long source folder is left empty. sealComment: false
// stores an empty comment field whatever the record says.
[[nodiscard]] RecordImage EncodeRecord(const BankedFileHeader& r, const SealContext& seal,
                                       bool sealComment, RecordFault& fault);

}  // namespace cofferlane
