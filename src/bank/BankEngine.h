#pragma once
// The engine routines. Each takes the open bank (record + key), opens the bank file by the
// name in the record, holds the bank's advisory lock while it works, closes it again and
// writes the changed header back. Expected refusals come back as results; input/output
// failures are thrown as BankIoError. Reports go through BankEvents only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Bank.h"
#include "BankEvents.h"
#include "BankFormat.h"
#include "FileSystem.h"

namespace cofferlane {

// Why ReadHeader refused a file (the dialog result text is in ResultText()).
enum class HeaderStatus {
    Ok,
    NotABank,         // "Not A Real Bank File!!!"
    VersionConflict,  // "Version Problem"
    Damaged,          // "Damaged Bank File!!!": counts or offsets that cannot be trusted
};
[[nodiscard]] std::string_view ResultText(HeaderStatus status) noexcept;

enum class OpenStatus { Opened, NotABank, VersionConflict, Damaged, WrongPassword };

struct OpenResult {
    OpenStatus status = OpenStatus::NotABank;
    bool fullCrcMismatch = false;  // FullCrcValid was set and the bank no longer matches
};

enum class ExtractOutcome {
    NoRecord,     // index outside the bank or no valid record there; nothing written
    Written,      // target written, CRC good
    CrcMismatch,  // target written, "POSSIBLE SECURITY BREACH" shown
};

// One listed file: its current bank index and its record (texts unsealed).
struct BankedFileEntry {
    std::uint16_t bankIndex = 0;
    BankedFileHeader header;
};

// Outcome of an all-or-nothing batch of additions.
struct BatchResult {
    bool added = false;      // all files added and the bank changed
    std::size_t count = 0;   // files added (0 when the batch was undone)
    std::string failedPath;  // the file that stopped the batch
    std::string error;       // why (an error report, or the refusal), empty on success
};

// Supplies the 766-byte icon image for a source file; std::nullopt gives a blank icon.
using IconProvider = std::function<std::optional<IconImage>(const std::string& source)>;

enum class FolderResult { Done, Exists, NotFound, NoFreeSlot, TooLong, Empty, HasFiles };

struct VerifyReport {
    std::size_t files = 0;
    std::vector<std::uint16_t> badFiles;  // bank indexes whose data fails its CRC
    bool fullCrcChecked = false;          // FullCrcValid was set
    bool fullCrcGood = true;
};

class BankEngine {
  public:
    explicit BankEngine(BankEvents& events, FileSystem& fs = DefaultFileSystem());

    // ---- header ----
    // Creates a new, empty bank from a record prepared by Bank::InitNew (any file of that
    // name is replaced by an atomic rename). False when the record names no file.
    [[nodiscard]] bool CreateBank(Bank& bank);
    // Refills the record from the file, checks signature, version and structure, unseals the
    // folder table. The record's BankPath keeps the path being read.
    [[nodiscard]] HeaderStatus ReadHeader(Bank& bank);
    // Writes the record over the header (sealing the folder table for the write) and syncs.
    void WriteHeader(Bank& bank);

    // Opening a bank: sets the key from the password, ReadHeader, the password check (a wrong
    // password is recorded in the bank) and the full-file CRC check when its flag is set.
    // The caller shows the refusals and the CRC warning.
    [[nodiscard]] OpenResult OpenBank(Bank& bank, std::string_view path,
                                      std::string_view passwordUtf8);
    [[nodiscard]] bool CheckBankPassword(Bank& bank, std::string_view passwordUtf8);
    // Records a wrong password: count, pending flag, a dated entry that masks what was typed
    // (its length only); the folder table is written back exactly as stored.
    void RecordFailedAttempt(Bank& bank, std::string_view typedUtf8);
    // Clears the attempt log (count, pending flag and the 15 slots) and writes the header.
    void ClearAttemptLog(Bank& bank);
    // The entry text for an attempt at the given time (local time), e.g.
    // "Saturday, December, 12, 2026 at 09:25 PM   (8 characters typed)".
    [[nodiscard]] static std::string AttemptEntry(std::int64_t unixTime, std::size_t typedLength);

    // Bank comment lines (1..5): unsealed UTF-8 / sealed into the record (written by the
    // caller's WriteHeader). SetBankComment throws BankIoError (TooLong) when it cannot fit.
    [[nodiscard]] std::string BankComment(Bank& bank, std::size_t line);
    void SetBankComment(Bank& bank, std::size_t line, std::string_view textUtf8);

    // ---- adding ----
    // Adds one file (encrypted straight into the bank) into `folder`. False when the source is
    // missing, is the bank itself, or no bank is open.
    [[nodiscard]] bool AddFile(Bank& bank, const std::string& source, std::string_view folder,
                               const IconProvider& icons = {});
    // All or nothing: on any refusal or error the bank is truncated back and its header
    // restored; the error is reported through StatusMessage and returned (never thrown).
    [[nodiscard]] BatchResult AddFiles(Bank& bank, std::span<const std::string> sources,
                                       std::string_view folder, const IconProvider& icons = {});

    // ---- extracting ----
    // Decrypts banked file `index` (current bank index) to target, through a temporary name in
    // the target's folder renamed into place when complete. A CRC mismatch shows the warning
    // and the target is still written.
    [[nodiscard]] ExtractOutcome GetFile(Bank& bank, std::size_t index, const std::string& target);
    // The same, writing the plaintext to a callback (the CLI's cat).
    [[nodiscard]] ExtractOutcome GetFileTo(
        Bank& bank, std::size_t index,
        const std::function<void(const std::uint8_t*, std::size_t)>& sink);

    // ---- records ----
    // Leaves `out` unchanged when the index is outside 1..2000 or the record is not valid.
    void GetFileInfo(Bank& bank, std::size_t index, BankedFileHeader& out);
    // Every listed file in bank-index order, read in one pass with one sealing context.
    [[nodiscard]] std::vector<BankedFileEntry> ListFiles(Bank& bank);
    // Rewrites the record of `index` in place. False when the record is not valid. Throws
    // BankIoError (TooLong) for a comment that cannot fit; a long FileName loses leading
    // directories and a long OriginalDir is left empty.
    [[nodiscard]] bool SetFileInfo(Bank& bank, const BankedFileHeader& record, std::size_t index);
    void RenameBankedFile(Bank& bank, std::size_t index, std::string_view newName);

    // ---- deleting, re-indexing, CRC ----
    void DelFile(Bank& bank, std::size_t index);
    // Deletes files given by their bank indexes at the time of the call (any order).
    void DelFiles(Bank& bank, std::vector<std::size_t> indexes);
    // Compacts the bank: the new file is written beside the bank, synced, renamed over it,
    // and the old bytes are then overwritten.
    void ReIndexBank(Bank& bank);
    // Writes the compacted bank to tmpPath; the record's offsets then describe that file.
    void ReIndex(Bank& bank, const std::string& tmpPath);
    [[nodiscard]] std::uint32_t FullFileCrc(Bank& bank);
    // FullFileCrc, stored with FullCrcValid set (the full-file CRC command).
    void StoreFullFileCrc(Bank& bank);
    // Checks every file's CRC and the full-file CRC; writes nothing.
    [[nodiscard]] VerifyReport VerifyBank(Bank& bank);

    // ---- folders ----
    [[nodiscard]] FolderResult AddFolder(Bank& bank, std::string_view nameUtf8);
    // Removes every slot of that name; a folder with files needs deleteFiles, which deletes
    // them first.
    [[nodiscard]] FolderResult RemoveFolder(Bank& bank, std::string_view nameUtf8,
                                            bool deleteFiles);

    [[nodiscard]] BankEvents& Events() noexcept { return m_events; }
    [[nodiscard]] FileSystem& Files() noexcept { return m_fs; }

  private:
    BatchResult AddFilesImpl(Bank& bank, std::span<const std::string> sources,
                             std::string_view folder, const IconProvider& icons, bool rethrow);

    BankEvents& m_events;
    FileSystem& m_fs;
};

}  // namespace cofferlane
