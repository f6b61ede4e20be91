/*
 * Converts the bank header and banked-file record between their structs and fixed byte images,
 * placing each field by the format's offsets and widths and keeping names as single-byte
 * Windows-1252 text. EncodeHeader takes HeaderCrc with the folder slots in plain form and only
 * then writes their stored form. HeaderCrcMatches and CarriedHeaderCrc use the same CRC range, and
 * the CRC's linearity, to check that value or carry it forward without the plain names.
 * EncodeRecord seals each text and makes it fit its field, or reports a fault, and never stores a
 * cut sealed text.
 */
#include "bank/format/BankCodec.h"

#include <algorithm>
#include <span>
#include <vector>

#include "bank/format/BankCrc.h"
#include "bank/format/Windows1252.h"

namespace cofferlane {
namespace {

// Cuts byte by byte to n and leaves shorter strings as they are; with single-byte text, the cut
// never splits a character.
std::string FitAnsi(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// Drops leading directories of an ANSI path until `fits` accepts it; nullopt when even the
// bare name does not fit.
template <class Fits>
std::optional<std::string> DropLeadingDirectories(std::string ansi, Fits fits) {
    // Example: "a/b/c.txt" that does not fit becomes "b/c.txt", then "c.txt". A leading "/" is
    // skipped before the next separator is found. A bare name that still does not fit has no
    // separator left, so the result is nullopt.
    while (!fits(ansi)) {
        const auto start = ansi.find_first_not_of("/\\");
        if (start == std::string::npos) return std::nullopt;
        const auto sep = ansi.find_first_of("/\\", start);
        if (sep == std::string::npos) return std::nullopt;
        ansi.erase(0, sep + 1);
    }
    return ansi;
}

}  // namespace

// Signature, SealedPassword, folder slots and comments keep their stored bytes; only the attempt
// log is converted to UTF-8.
void DecodeHeader(const HeaderImage& img, BankHeader& h) {
    using namespace header_offset;
    const std::span<const std::uint8_t> v(img);
    h.Signature = GetText(v, Signature, header_width::Signature);
    h.SealedPassword = GetText(v, SealedPassword, header_width::SealedPassword);
    h.Version = GetWord(v, Version);
    h.FileCount = GetWord(v, FileCount);
    for (std::size_t i = 0; i < kMaxBankedFiles; ++i) h.Offsets[i] = GetLong(v, OffsetEntry(i));
    std::copy_n(img.begin() + IvText, h.IvText.size(), h.IvText.begin());
    h.FullCrc = GetLong(v, FullCrc);
    // Any nonzero byte reads as true, not just the 1 that EncodeHeader writes.
    h.FullCrcValid = img[FullCrcValid] != 0;
    h.CipherCode = GetWord(v, CipherCode);
    h.NeedsReIndex = img[NeedsReIndex] != 0;
    h.AttemptsPending = img[AttemptsPending] != 0;
    h.AttemptCount = GetWord(v, AttemptCount);
    for (std::size_t i = 0; i < kAttemptSlots; ++i)
        h.AttemptLog[i] = Windows1252ToUtf8(GetText(v, AttemptSlot(i), header_width::AttemptLog));
    for (std::size_t i = 0; i < kFolderSlots; ++i)
        h.StoredFolders[i] = GetText(v, FolderSlot(i), header_width::Folders);
    for (std::size_t i = 0; i < kCommentLines; ++i)
        h.BankComments[i] = GetText(v, CommentLine(i), header_width::BankComments);
    h.HeaderCrc = GetLong(v, HeaderCrc);
}

// BankPath is written here even though DecodeHeader never reads it. SealedPassword, BankPath,
// attempt log and comments are cut with FitAnsi, while Signature and the folder texts are passed
// as given.
HeaderImage EncodeHeader(const BankHeader& h, const FolderTexts& plain, const FolderTexts& stored,
                         std::uint32_t& headerCrc) {
    using namespace header_offset;
    // Starts zeroed, so every byte after a text is zero; this is the "built from scratch" form
    // that HeaderCrcMatches tries first.
    HeaderImage img{};
    const std::span<std::uint8_t> v(img);
    PutText(v, Signature, header_width::Signature, h.Signature);
    PutText(v, SealedPassword, header_width::SealedPassword,
            FitAnsi(h.SealedPassword, header_width::SealedPassword));
    PutWord(v, Version, h.Version);
    PutText(v, BankPath, header_width::BankPath,
            FitAnsi(Utf8ToWindows1252(h.BankPath), header_width::BankPath));
    PutWord(v, FileCount, h.FileCount);
    for (std::size_t i = 0; i < kMaxBankedFiles; ++i) PutLong(v, OffsetEntry(i), h.Offsets[i]);
    std::copy(h.IvText.begin(), h.IvText.end(), img.begin() + IvText);
    PutLong(v, FullCrc, h.FullCrc);
    img[FullCrcValid] = h.FullCrcValid ? 1 : 0;
    PutWord(v, CipherCode, h.CipherCode);
    img[NeedsReIndex] = h.NeedsReIndex ? 1 : 0;
    img[AttemptsPending] = h.AttemptsPending ? 1 : 0;
    PutWord(v, AttemptCount, h.AttemptCount);
    for (std::size_t i = 0; i < kAttemptSlots; ++i)
        PutText(v, AttemptSlot(i), header_width::AttemptLog,
                FitAnsi(Utf8ToWindows1252(h.AttemptLog[i]), header_width::AttemptLog));
    for (std::size_t i = 0; i < kFolderSlots; ++i)
        PutText(v, FolderSlot(i), header_width::Folders, plain[i]);
    for (std::size_t i = 0; i < kCommentLines; ++i)
        PutText(v, CommentLine(i), header_width::BankComments,
                FitAnsi(h.BankComments[i], header_width::BankComments));
    // The header CRC covers the folder names unsealed; the slots then take their stored form.
    headerCrc = CrcFinish(CrcUpdate(kCrcStart, img.data(), kHeaderCrcRange));
    PutLong(v, HeaderCrc, headerCrc);
    // After this, the stored image no longer holds the bytes the CRC was taken over, so checking
    // it needs the plain names (HeaderCrcMatches) or a carried difference (CarriedHeaderCrc).
    for (std::size_t i = 0; i < kFolderSlots; ++i)
        PutText(v, FolderSlot(i), header_width::Folders, stored[i]);
    return img;
}

namespace {

// Must cover the same kHeaderCrcRange bytes as the CRC in EncodeHeader, or no check could match.
std::uint32_t CrcOfRange(const HeaderImage& image) {
    return CrcFinish(CrcUpdate(kCrcStart, image.data(), kHeaderCrcRange));
}

}  // namespace

bool HeaderCrcMatches(const HeaderImage& stored, const FolderTexts& plain) {
    using namespace header_offset;
    const std::uint32_t want = GetLong(std::span<const std::uint8_t>(stored), HeaderCrc);
    // The slots unsealed into cleared fields...
    HeaderImage cleared = stored;
    for (std::size_t i = 0; i < kFolderSlots; ++i)
        PutText(std::span<std::uint8_t>(cleared), FolderSlot(i), header_width::Folders,
                FitAnsi(plain[i], header_width::Folders));
    const std::uint32_t base = CrcOfRange(cleared);
    // This is the common case, where the writer zero-filled every folder slot past its text.
    if (base == want) return true;
    // ...or laid over what was stored there. Over GF(2) the CRC is affine in its input, so the
    // effect of each slot's other form is one 32-bit term, and any mix of forms is the base
    // CRC with the terms of the slots taken the other way.
    std::vector<std::uint32_t> terms;
    for (std::size_t i = 0; i < kFolderSlots; ++i) {
        // A free slot has no second form to try, so it adds no term.
        if (plain[i].empty()) continue;
        HeaderImage laid = cleared;
        const std::size_t at = FolderSlot(i);
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(at),
                    TextFieldSize(header_width::Folders),
                    laid.begin() + static_cast<std::ptrdiff_t>(at));
        const std::string text = FitAnsi(plain[i], header_width::Folders);
        // A folder field is one length byte followed by the text. The rest of the field keeps the
        // stored bytes, matching a writer that unsealed in place.
        laid[at] = static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), laid.begin() + static_cast<std::ptrdiff_t>(at + 1));
        // A zero term means both forms of this slot give the same CRC; keeping it would only
        // repeat subsets.
        if (const std::uint32_t term = CrcOfRange(laid) ^ base; term != 0) terms.push_back(term);
    }
    const std::uint32_t target = want ^ base;
    // Trying every subset of n terms costs 2^n - 1 CRC compares, 4095 at 12. Past that, only the
    // case with every slot in the in-place form is tried (none in that form was already tested
    // above).
    if (terms.size() > 12) {
        std::uint32_t all = 0;
        for (const std::uint32_t t : terms) all ^= t;
        return all == target;
    }
    // Every subset, in Gray-code order: one term changes from one subset to the next.
    std::uint32_t acc = 0;
    // Example with three terms: k=1 flips t0, giving {t0}; k=2 flips t1, giving {t0,t1}; k=3 flips
    // t0, giving {t1}; k=4 flips t2, giving {t1,t2}. By k=7, each of the 7 non-empty subsets has
    // been reached once. With no terms the loop does not run and the result is false.
    for (std::uint32_t k = 1; k < (1u << terms.size()); ++k) {
        acc ^= terms[static_cast<std::size_t>(__builtin_ctz(k))];
        if (acc == target) return true;
    }
    return false;
}

std::uint32_t CarriedHeaderCrc(const HeaderImage& was, std::uint32_t wasCrc,
                               const HeaderImage& now) {
    // crc(a ^ b) = crc(a) ^ crc(b) ^ crc(0) for inputs of one length.
    // The folder table is left out: its slots stand unsealed in the CRC's input, and they are
    // the same names before and after.
    HeaderImage diff{};
    // Only the CRC range matters, since CrcOfRange reads no further; the rest of diff stays zero.
    for (std::size_t i = 0; i < kHeaderCrcRange; ++i) diff[i] = was[i] ^ now[i];
    // Zeroing the folder table here stands for "same plain names in both", so differences in the
    // sealed slot bytes are ignored.
    std::fill_n(diff.begin() + header_offset::Folders, header_offset::FolderTableSize, 0);
    const HeaderImage zero{};
    // Taking a = was and b = diff, a ^ b is now with its folders plain. Adding crc(zero) removes
    // the constant that the CRC's start and finish put into crc(diff).
    return wasCrc ^ CrcOfRange(diff) ^ CrcOfRange(zero);
}

std::optional<std::string> StructureProblem(const BankHeader& h, std::uint64_t fileLength) {
    // Checking the count first keeps the loop below within the offset table.
    if (h.FileCount > kMaxBankedFiles) return "it claims " + std::to_string(h.FileCount) + " files";
    // Indexes are 1-based. A count of 0 checks nothing and passes.
    for (std::size_t i = 1; i <= h.FileCount; ++i) {
        const std::uint64_t off = h.OffsetOf(i);
        // The offset must lie past the header, and the whole record header must fit before the
        // file ends; the record's data is not checked here. Example: an offset of exactly
        // kBankHeaderSize in a file of kBankHeaderSize + kBankedFileHeaderSize bytes passes.
        if (off < kBankHeaderSize || off + kBankedFileHeaderSize > fileLength)
            return "the offset of file " + std::to_string(i) + " lies outside the file";
    }
    return std::nullopt;
}

// Only the signature text is compared; no size, CRC or sealed text is checked.
bool RecordValid(const RecordImage& image) {
    return GetText(std::span<const std::uint8_t>(image), record_offset::Signature,
                   record_width::Signature) == kBankedFileSignature;
}

std::uint32_t RecordSize(const RecordImage& image) {
    return GetLong(std::span<const std::uint8_t>(image), record_offset::Size);
}

std::uint32_t RecordCrc(const RecordImage& image) {
    return GetLong(std::span<const std::uint8_t>(image), record_offset::Crc);
}

std::uint32_t RecordFingerprint(const RecordImage& image) {
    // Works on a copy, so the caller's image keeps its bank index.
    RecordImage copy = image;
    PutWord(std::span<std::uint8_t>(copy), record_offset::BankIndex, 0);
    return CrcFinish(CrcUpdate(kCrcStart, copy.data(), copy.size()));
}

BankedFileHeader DecodeRecord(const RecordImage& img, const SealContext& seal) {
    using namespace record_offset;
    const std::span<const std::uint8_t> v(img);
    BankedFileHeader r;
    r.Signature = GetText(v, Signature, record_width::Signature);
    r.FileName = Windows1252ToUtf8(FitAnsi(
        seal.UnsealString(GetText(v, FileName, record_width::FileName)), record_width::FileName));
    const std::string comment = GetText(v, Comment, record_width::Comment);
    // An empty stored comment is left unsealed and stays empty; this is the field EncodeRecord
    // leaves zeroed when sealComment is false.
    if (!comment.empty())
        r.Comment = Windows1252ToUtf8(FitAnsi(seal.UnsealString(comment), record_width::Comment));
    r.OriginalDir = Windows1252ToUtf8(
        FitAnsi(seal.UnsealString(GetText(v, OriginalDir, record_width::OriginalDir)),
                record_width::OriginalDir));
    std::copy_n(img.begin() + Reserved, kReservedSize, r.Reserved.begin());
    // The folder is stored unsealed and is only converted to UTF-8.
    r.Folder = Windows1252ToUtf8(GetText(v, Folder, record_width::Folder));
    r.BankIndex = GetWord(v, BankIndex);
    r.Size = GetLong(v, Size);
    std::copy_n(img.begin() + Icon, kIconImageSize, r.Icon.begin());
    r.Crc = GetLong(v, Crc);
    return r;
}

RecordImage EncodeRecord(const BankedFileHeader& r, const SealContext& seal, bool sealComment,
                         RecordFault& fault) {
    using namespace record_offset;
    // Cleared first, because every later failure returns early with an image only partly filled.
    // Faults are checked in order: name, then comment, then folder.
    fault = RecordFault::None;
    RecordImage img{};
    const std::span<std::uint8_t> v(img);
    PutText(v, Signature, record_width::Signature, kBankedFileSignature);

    // Returns a predicate over a text's length for one field width; whether a length fits is
    // decided by FitsSealed.
    const auto fits = [&](std::size_t width) {
        return [&seal, width](const std::string& a) { return FitsSealed(seal, a.size(), width); };
    };
    const auto name =
        DropLeadingDirectories(Utf8ToWindows1252(r.FileName), fits(record_width::FileName));
    if (!name) {
        fault = RecordFault::NameTooLong;
        return img;
    }
    PutText(v, FileName, record_width::FileName, seal.SealString(*name));

    // When this is skipped, the comment field stays zero from the image's initialization.
    if (sealComment) {
        const std::string comment = Utf8ToWindows1252(r.Comment);
        if (!FitsSealed(seal, comment.size(), record_width::Comment)) {
            fault = RecordFault::CommentTooLong;
            return img;
        }
        PutText(v, Comment, record_width::Comment, seal.SealString(comment));
    }
    const std::string dir = Utf8ToWindows1252(r.OriginalDir);
    // A source folder too long for its field is left out rather than stored unreadable.
    PutText(v, OriginalDir, record_width::OriginalDir,
            FitsSealed(seal, dir.size(), record_width::OriginalDir) ? seal.SealString(dir) : "");
    std::copy(r.Reserved.begin(), r.Reserved.end(), img.begin() + Reserved);
    const std::string folder = Utf8ToWindows1252(r.Folder);
    // The folder is measured in Windows-1252 bytes because it is stored unsealed. Unlike the
    // source folder, a folder that is too long is a fault, not left blank.
    if (folder.size() > record_width::Folder) {
        fault = RecordFault::FolderTooLong;
        return img;
    }
    PutText(v, Folder, record_width::Folder, folder);
    PutWord(v, BankIndex, r.BankIndex);
    PutLong(v, Size, r.Size);
    std::copy(r.Icon.begin(), r.Icon.end(), img.begin() + Icon);
    PutLong(v, Crc, r.Crc);
    return img;
}

}  // namespace cofferlane
