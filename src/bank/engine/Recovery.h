#pragma once
// What a recovery of a damaged bank (BankEngine::Recover) finds and does, item by item: each
// record found, each stretch of bytes no record accounts for, and where each went.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/format/BankFormat.h"

namespace cofferlane {

enum class RecoverStatus {
    Written,        // the new bank is in place; some files may have been lost (see the report)
    WrongPassword,  // the password fits the bank under no cipher code; nothing was written
    NothingFound,   // no banked file could be recovered; nothing was written
};

// What became of one item found in the damaged bank.
enum class RecoveryVerdict {
    Recovered,      // in the new bank under its own name and folder
    OlderVersion,   // in the new bank, in kOlderVersionsFolder: a record of the same folder and
                    // name written later (newerAt) keeps the name
    WithoutName,    // bytes whose record is lost but which decrypt into a whole file: in the new
                    // bank as kNamelessFolder / newName; its CRC went with its record
    NotListed,      // a record the surviving offset table does not list: deleted before the
                    // damage, left out as the bank itself had left it
    Duplicate,      // the same record as one recovered already (duplicateOf)
    CrcMismatch,    // its data does not match the CRC in its record
    PastEnd,        // the record or its data runs past the end of the file
    BadSize,        // its size is one no sealing gives (0, or not a multiple of 8)
    DoesNotUnseal,  // its sealed texts do not unseal under the password
    NoRoom,         // the new bank is full: 2000 files, or 2 GiB
    NoRecord,       // bytes no record accounts for that do not decrypt into a whole file
};
[[nodiscard]] std::string_view VerdictText(RecoveryVerdict verdict) noexcept;
// Recovered, OlderVersion and WithoutName: the item is a file of the new bank.
[[nodiscard]] bool InNewBank(RecoveryVerdict verdict) noexcept;
// Something the damaged bank held that the new bank does not.
[[nodiscard]] bool IsLoss(RecoveryVerdict verdict) noexcept;

// The folders of the new bank that recovery makes up.
inline constexpr std::string_view kOlderVersionsFolder = "Older versions (recovered)";
inline constexpr std::string_view kNamelessFolder = "Recovered without a name";

struct RecoveryCandidate {
    std::uint64_t offset = 0;       // where its record (or the stretch of bytes) begins
    std::uint64_t length = 0;       // bytes of the damaged bank it spans: record and data
    std::uint16_t listedIndex = 0;  // its bank index in the damaged bank; 0: found by scanning
    RecoveryVerdict verdict = RecoveryVerdict::DoesNotUnseal;
    std::uint16_t newIndex = 0;     // its bank index in the new bank (InNewBank)
    std::uint64_t duplicateOf = 0;  // Duplicate: where the record it repeats lies
    std::uint64_t newerAt = 0;      // OlderVersion: where the record that keeps the name lies
    // The file's size once decrypted, where the padding of its last block tells it.
    std::optional<std::uint64_t> plainSize;
    // Where it lies in the new bank, when that is not its own folder and name.
    std::string newFolder;
    std::string newName;
    std::string why;  // NoRecord: what the bytes showed
    // The record: texts unsealed when textsRead; otherwise only Folder, Size, Crc, Icon and
    // BankIndex as stored. Empty for a stretch of bytes without a record.
    BankedFileHeader record;
    bool textsRead = false;
};

struct RecoveryReport {
    RecoverStatus status = RecoverStatus::NothingFound;
    std::uint16_t cipherCode = 0;  // the cipher code the password fits (0: none)
    // The header was read: cipher code, IV text, folders, bank comment and attempt log come
    // from it. Otherwise the cipher code was found by trying the password on the records, the
    // IV text is empty and the folder table is rebuilt from the records' folders.
    bool headerUsed = false;
    // Files were taken from the header's offset table (deleted files stay deleted); otherwise
    // every sound record found in the file was taken.
    bool tableUsed = false;
    // Every record and every stretch of unaccounted bytes, in the order of the new bank (the
    // table's order, then what lies outside it, by place in the file).
    std::vector<RecoveryCandidate> candidates;
    // Bank indexes whose offset entry leads to no record and to no stretch of lost bytes.
    // Records found outside the table are taken in their place (they may include deleted
    // files when the bank had dead space).
    std::vector<std::uint16_t> missingEntries;
    // Bank indexes whose offset entry names the record an earlier entry names: the entry is
    // damaged, and the file it named is looked for outside the table as for a missing one.
    std::vector<std::uint16_t> repeatedEntries;
    std::vector<std::string> foldersRebuilt;  // folder names taken from records into the table
    std::vector<std::string> foldersLost;     // record folders the table could not hold
    bool scanCut = false;                     // more record signatures than one recovery examines

    // Items that are files of the new bank (InNewBank).
    [[nodiscard]] std::size_t Recovered() const noexcept;
    [[nodiscard]] std::size_t Count(RecoveryVerdict verdict) const noexcept;
    // Items lost (IsLoss), and damaged entries that no record found outside the table made up
    // for. Never 0 while anything the damaged bank held is not in the new bank.
    [[nodiscard]] std::size_t Lost() const noexcept;
};

}  // namespace cofferlane
