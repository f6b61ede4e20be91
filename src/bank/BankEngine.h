#pragma once
// The engine routines: everything that reads or changes a bank file. Each takes the open bank
// (header + key), opens the bank file by the name in the header, holds the bank's advisory
// lock while it works, closes it again and writes the changed header back. Expected refusals
// come back as results; input/output failures are thrown as BankIoError, tagged with the
// step that failed. Reports go through BankEvents only.
//
// Where the work is done: BankCodec (the format as pure functions), LockedBank (one open,
// locked bank file), Journal (the one way bytes of a live bank are rewritten in place),
// Replacement (the one way a whole file is put in place), BankRewrite (the one way a whole bank
// is rewritten: re-index, a new password), and one Engine*.cpp per group of operations.
//
// Invariants. Every routine that changes a bank keeps these; the tests of the engine check
// each of them, and a change that cannot keep one is refused rather than half done.
//
//  1. At every instant a complete, well-formed bank exists at its path: the header on disk
//     names only records whose record and data bytes are complete, and every named record
//     lies inside the file.
//  2. Bytes are made durable before anything names them: new records and data are synced
//     before the header that lists them is written, and that header is synced before the
//     routine reports success.
//  3. A bank is replaced only by an atomic rename of a complete, synced file written beside
//     it, with the old file's mode (and owner and group where permitted), followed by a sync of
//     its folder; the old bytes are overwritten only afterwards, through the still-open old
//     file, and only when no other name reaches them (invariant 17).
//  4. A batch of additions is all or nothing: it only appends after the old end of the file,
//     and on any failure the file is truncated back to its old length and its old header
//     bytes are written back, so the bank is byte for byte as before. Bytes after the last
//     record that a killed addition left are dead space (NeedsReIndex), wiped by a re-index.
//  5. One writer per bank: every routine holds the bank's advisory lock (exclusive to change,
//     shared to read) for its whole length, on the file that its path names.
//  6. An in-place write changes only the header and records the table names, never the
//     file's length, and the folder table reaches the file sealed under the bank's real key:
//     after a wrong password the slots go back exactly as they were read, and HeaderCrc is
//     carried over (the CRC is linear), so it holds whenever it held before.
//  7. Nothing decrypted is written into the bank, and no plaintext is written anywhere but at
//     the target, first under a temporary owner-only name in the target's own folder.
//  8. Every operation that changes anything after the header clears FullCrcValid in the same
//     header write; only the full-file CRC command sets it.
//  9. Nothing read from a bank is trusted: counts, offsets and sizes are checked against the
//     file before use, and a stored name is reduced to a plain file name before it becomes
//     part of a path.
// 10. Every unfinished file written beside a bank or a target (a new bank, a re-indexed or
//     re-keyed copy, an extracted plaintext) is locked by its writer until it is renamed into
//     place. One that nobody holds was left by a killed process, and the next routine that writes
//     such files there wipes it, if it can be shown to be ours (Replacement.h); nothing is ever
//     delivered under such a name.
// 11. An operation on banked files resolves what it acts on and acts under one lock. Given a
//     pinned FileRef it acts only on that very record, and otherwise changes nothing (Stale).
// 12. Extraction never writes over the bank it reads, under any name of it; a whole-bank
//     rewrite replaces the file a link points to, never the link.
// 13. Only regular files are opened: a pipe or device given as a bank or a source is
//     refused at once instead of blocking.
// 14. A bank's key changes only by a whole-bank rewrite (invariant 3): no bank on disk ever
//     holds texts or data under two keys, and the caller's key changes only once the new
//     bank is in place. The bytes under the old key are overwritten afterwards.
// 15. Recovering never writes to the bank it reads: it is opened read-only under a shared
//     lock, and a wrong password is not recorded in it. The recovered bank is a new file, put
//     in place by the one path of invariant 3 without ever replacing a file; it holds records
//     whose signature, sealed texts, size and data CRC were checked, and data whose record was
//     lost only where it decrypts whole, under a name that says so. Its report accounts for
//     every byte after the header: what is not in the new bank is counted lost. It is stored
//     with its full-file CRC set, so that later damage to it shows at the next open.
// 16. Bytes of a live bank are rewritten in place only through its journal (Journal.h): the
//     old and new bytes of every run that changes are synced beside the bank (with its folder)
//     before the bank is touched, the bank is synced, then the journal is removed. A kill, a
//     power cut or a write torn between pages leaves the old bytes or the new, never a mix: a
//     writer that finds a journal puts the old bytes back (or keeps the new, when they are all
//     on disk) before anything else, under the exclusive lock; a reader reads through it. One
//     step's changes (a record and the header that clears FullCrcValid, a folder and all its
//     files) go in one journaled write, so no kill leaves a stored full-file CRC over changed
//     bytes. The journal exists only while such a write is in flight, or after a kill.
// 17. Bytes that another name (a hard link) still reaches are never overwritten: the link count
//     is read from the open descriptor of what is about to be wiped, and when it shows another
//     name the bytes are left as they are and a warning or status message says so.
// 18. A change is made to the header as it is on disk under the exclusive lock (ReadForChange,
//     BankEngine::ChangeHeader), never by writing back the caller's copy: attempts, folders,
//     comments and files another process recorded meanwhile stay.
// 19. HeaderCrc is checked when a bank is opened, once the key is known and the folder names
//     are unsealed. A bank whose checksum fails (with no journal to explain it), whose file or
//     folder cannot be written opens for reading only (Bank::readOnly), and every routine that
//     changes a bank refuses with the reason; a wrong password is recorded only in a bank that
//     can be written.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankEvents.h"
#include "bank/engine/Recovery.h"
#include "bank/engine/StepEvents.h"
#include "bank/format/BankFormat.h"
#include "bank/storage/FileSystem.h"

namespace cofferlane {

// Why ReadHeader refused a file (the dialog result text is in ResultText()).
enum class HeaderStatus {
    Ok,
    NotABank,         // "Not A Real Bank File!!!"
    VersionConflict,  // "Version Problem"
    Damaged,          // "Damaged Bank File!!!": counts or offsets that cannot be trusted
};
[[nodiscard]] std::string_view ResultText(HeaderStatus status) noexcept;

[[nodiscard]] std::string_view ReadOnlyText(ReadOnly why) noexcept;

enum class OpenStatus { Opened, NotABank, VersionConflict, Damaged, WrongPassword };

struct OpenResult {
    OpenStatus status = OpenStatus::NotABank;
    std::string reason;                // NotABank, VersionConflict, Damaged: what is wrong with it
    bool fullCrcMismatch = false;      // FullCrcValid was set and the bank no longer matches
    bool attemptRecorded = false;      // WrongPassword: the attempt was written into the bank
    std::string attemptNotRecorded;    // WrongPassword, not recorded: why
    ReadOnly readOnly = ReadOnly::No;  // Opened: why it may only be read (also in Bank::readOnly)
};

// What a file is before any password is asked: a bank (Ok), or what is wrong with it, in words
// for the user ("not a Cofferlane bank", "damaged: the header is cut short (10 of 32936
// bytes)").
struct BankFileCheck {
    HeaderStatus status = HeaderStatus::Ok;
    std::string reason;
    // The header's file count, which the format keeps in the clear; set when status is Ok.
    std::optional<std::uint32_t> fileCount = std::nullopt;
};

// One banked file as a caller saw it. A list stays on screen for minutes while other
// processes may delete, add or re-index, so an index alone can come to name another file.
// Given offset and fingerprint (from a listing), an operation acts only if the bank still holds
// that very record at that index, and otherwise returns Stale and changes nothing. Built
// from an index alone, it means whatever file has that index when the operation runs.
struct FileRef {
    FileRef() = default;
    FileRef(std::size_t bankIndex) : index(bankIndex) {}  // NOLINT: an index is a FileRef
    FileRef(std::size_t bankIndex, std::uint32_t recordOffset, std::uint32_t recordFingerprint)
        : index(bankIndex), offset(recordOffset), fingerprint(recordFingerprint) {}

    std::size_t index = 0;
    std::uint32_t offset = 0;       // where the record lay; 0: not checked
    std::uint32_t fingerprint = 0;  // RecordFingerprint of the record's bytes
    [[nodiscard]] bool Pinned() const noexcept { return offset != 0; }
    friend bool operator==(const FileRef&, const FileRef&) = default;
};

// The outcome of an operation on banked files named by FileRef.
enum class ChangeResult {
    Done,
    NoRecord,  // an index outside the bank, or no valid record there; nothing changed
    Stale,     // the bank no longer holds the file the caller saw; nothing changed
};

enum class ExtractOutcome {
    NoRecord,      // index outside the bank or no valid record there; nothing written
    Written,       // target written, CRC good
    CrcMismatch,   // target written, "POSSIBLE SECURITY BREACH" shown
    Stale,         // the bank no longer holds the file the caller saw; nothing written
    TargetIsBank,  // the target is the bank itself (or another name of it); nothing written
};

// One listed file: its current bank index, its record (texts unsealed) and the reference
// that pins exactly this record for a later operation.
struct BankedFileEntry {
    std::uint16_t bankIndex = 0;
    BankedFileHeader record;
    FileRef ref;
};

// Where an extraction delivers: the path, and whether a file already there is replaced. A
// name chosen because it was free is put in place only while it still is (kind Exists
// otherwise, and nothing is written there).
struct ExtractTarget {
    ExtractTarget(std::string targetPath, bool replaceExisting = true)  // NOLINT: a path is one
        : path(std::move(targetPath)), replace(replaceExisting) {}
    std::string path;
    bool replace = true;
};

// Picks the target for a banked file once its record has been read, under the same lock as
// the extraction itself.
using TargetChooser = std::function<ExtractTarget(const BankedFileHeader& record)>;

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

// The outcome of moving files to another folder (MoveFiles); on anything but Done nothing changed.
enum class MoveResult {
    Done,
    NoRecord,  // an index outside the bank, or no valid record there
    Stale,     // the bank no longer holds a file the caller saw
    NoFolder,  // the bank has no folder of that name
};

// The outcome of reading part of a banked file (ReadFileAt).
enum class ReadStatus {
    Done,         // `count` bytes read (0 at or past the end)
    NoRecord,     // an index outside the bank, or no valid record there
    Stale,        // the bank no longer holds the file the caller saw
    CrcMismatch,  // the file was read whole and its stored data fails its CRC (or is cut
                  // short or badly padded); every later read of it fails the same way
};

struct ReadAtResult {
    ReadStatus status = ReadStatus::NoRecord;
    std::size_t count = 0;
};

class ReadCache;

struct VerifyReport {
    std::size_t files = 0;
    std::vector<std::uint16_t> badFiles;  // bank indexes whose data fails its CRC
    bool fullCrcChecked = false;          // FullCrcValid was set
    bool fullCrcGood = true;
    bool headerGood = true;  // HeaderCrc holds (or cannot be told, see OpenBank)
};

class BankEngine {
  public:
    explicit BankEngine(BankEvents& events, FileSystem& fs = DefaultFileSystem());
    BankEngine(const BankEngine&) = delete;
    BankEngine& operator=(const BankEngine&) = delete;

    // ---- header ----
    // What a new bank may take the place of.
    enum class Existing {
        Refuse,             // nothing: a taken name is refused
        Replace,            // any file
        ReplaceUnlessBank,  // a file that is no bank; a bank (damaged or not) is refused
    };
    // Creates a new, empty bank from a header prepared by Bank::InitNew. A file of that name
    // (or the file a link of that name points to) is replaced by an atomic rename where
    // `existing` allows it; otherwise the name is refused (BankIoError, kind Exists) in the
    // same step that puts the new bank in place, so a file that appeared after the caller
    // looked is kept. ReplaceUnlessBank looks at the old file under its lock, and a name that
    // was free then is not taken over. False when the header names no file.
    [[nodiscard]] bool CreateBank(Bank& bank, Existing existing);
    [[nodiscard]] bool CreateBank(Bank& bank, bool replaceExisting = true) {
        return CreateBank(bank, replaceExisting ? Existing::Replace : Existing::Refuse);
    }
    // Refills the header from the file, checks signature, version and structure, unseals the
    // folder table. The header's BankPath keeps the path being read.
    [[nodiscard]] HeaderStatus ReadHeader(Bank& bank);
    // Changes the header as it is on disk now: under the exclusive lock the header is read
    // afresh (whatever another process recorded meanwhile: attempts, folders, files), `change`
    // edits it, and it is written in place through the journal. Nothing the caller held
    // before is written back. On return Bank::header is the header as written; when `change`
    // throws, nothing is written.
    void ChangeHeader(Bank& bank, const std::function<void(Bank&)>& change);

    // Checks signature, length, version and structure of the file at `path`, before any
    // password is known. Throws BankIoError when it cannot be read at all (missing, in use).
    [[nodiscard]] BankFileCheck CheckBankFile(const std::string& path);

    // Opening a bank: sets the key from the password, ReadHeader, the password check (a wrong
    // password is recorded in the bank when it can be written) and the full-file CRC check when
    // its flag is set; then HeaderCrc, and whether the bank and its folder can be written: a
    // bank that cannot be changed safely opens for reading only (result and Bank::readOnly).
    // The caller shows the refusals and the CRC warning.
    [[nodiscard]] OpenResult OpenBank(Bank& bank, std::string_view path,
                                      std::string_view passwordUtf8);
    [[nodiscard]] bool CheckBankPassword(Bank& bank, std::string_view passwordUtf8);
    // Records a wrong password: count, pending flag, a dated entry that masks what was typed
    // (its length only); the folder table is written back exactly as stored.
    // False when nothing could be recorded (the header no longer reads as a bank).
    bool RecordFailedAttempt(Bank& bank, std::string_view typedUtf8);
    // Clears the attempt log (count, pending flag and the 15 slots) of the header on disk.
    void ClearAttemptLog(Bank& bank);
    // The entry text for an attempt at the given time (local time), e.g.
    // "Saturday, December, 12, 2026 at 09:25 PM   (8 characters typed)".
    [[nodiscard]] static std::string AttemptEntry(std::int64_t unixTime, std::size_t typedLength);

    // Bank comment lines (1..5): unsealed UTF-8 / sealed into the header; to store them, call
    // SetBankComment inside ChangeHeader. SetBankComment throws BankIoError (TooLong) when it
    // cannot fit.
    [[nodiscard]] std::string BankComment(Bank& bank, std::size_t line);
    void SetBankComment(Bank& bank, std::size_t line, std::string_view textUtf8);

    // ---- adding ----
    // Adds one file (encrypted straight into the bank) into `folder`. False when the source is
    // missing, is the bank itself, or no bank is open.
    [[nodiscard]] bool AddFile(Bank& bank, const std::string& source, std::string_view folder,
                               const IconProvider& icons = {});
    // All or nothing: on any refusal or error the bank is truncated back and its header
    // restored; the error is reported through StatusMessage and returned (never thrown).
    // True when `path` is the bank itself under any of its names (a link, a hard link,
    // another spelling of the path).
    [[nodiscard]] bool IsBankFile(const Bank& bank, const std::string& path);
    [[nodiscard]] BatchResult AddFiles(Bank& bank, std::span<const std::string> sources,
                                       std::string_view folder, const IconProvider& icons = {});
    // Gives one banked file the contents of `source`, keeping its name, comment, folder, icon,
    // original path and bank index: a new record is appended and synced, and one header
    // write puts it in the old one's place (whose bytes are left for a re-index). All or
    // nothing: on any failure the bank is truncated back and its header restored. `replaced`,
    // when given, receives the reference that pins the new record.
    [[nodiscard]] ChangeResult ReplaceFileData(Bank& bank, const FileRef& file,
                                               const std::string& source,
                                               FileRef* replaced = nullptr);

    // ---- extracting ----
    // Decrypts banked file `index` (current bank index) to target, through a temporary name in
    // the target's folder renamed into place when complete. A CRC mismatch shows the warning
    // and the target is still written.
    // A target that is the bank (by file identity) or that looks like one of the engine's own
    // unfinished files is refused. The same holds for the overload that picks the target from
    // the record.
    [[nodiscard]] ExtractOutcome GetFile(Bank& bank, const FileRef& file,
                                         const std::string& target);
    [[nodiscard]] ExtractOutcome GetFile(Bank& bank, const FileRef& file,
                                         const TargetChooser& chooseTarget);
    // The same, writing the plaintext to a callback (the CLI's cat).
    [[nodiscard]] ExtractOutcome GetFileTo(
        Bank& bank, const FileRef& file,
        const std::function<void(const std::uint8_t*, std::size_t)>& sink);

    // ---- random access ----
    // Reads up to out.size() bytes of the plaintext of one banked file from `offset`: the same
    // bytes extraction writes there, in every cipher mode, decrypting only the blocks needed
    // (and the one before, whose ciphertext chains into them). `cache` (one per bank) keeps
    // each file's size and CRC progress and an OFB bank's key stream checkpoints between
    // calls. The CRC of the stored data is followed as the file is read from its start; the
    // read that completes it checks it, and on a mismatch that read and every later one of
    // the file return CrcMismatch (with the "POSSIBLE SECURITY BREACH" warning once).
    [[nodiscard]] ReadAtResult ReadFileAt(Bank& bank, ReadCache& cache, const FileRef& file,
                                          std::uint64_t offset, std::span<std::uint8_t> out);
    // The plaintext size of each file, under one lock (nullopt where a reference names no
    // valid record or is stale). Needs only each file's last blocks; in OFB the key stream up
    // to the end of the largest, once per cache.
    [[nodiscard]] std::vector<std::optional<std::uint64_t>> PlainSizes(
        Bank& bank, ReadCache& cache, std::span<const FileRef> files);
    // Adds one file as AddFiles does (all or nothing), but stores `storedNameUtf8` as its name
    // with no original folder, instead of the source's path: what a file written through a
    // mounted bank is called. Returns the reference that pins the new file (the bank's last).
    // Throws BankIoError on any failure, the bank then as it was.
    [[nodiscard]] FileRef AddFileAs(Bank& bank, const std::string& source,
                                    std::string_view storedNameUtf8, std::string_view folder,
                                    const IconProvider& icons = {});

    // ---- records ----
    // Leaves `out` unchanged when the index is outside 1..2000 or the record is not valid.
    void GetFileInfo(Bank& bank, std::size_t index, BankedFileHeader& out);
    // Every listed file in bank-index order, read in one pass with one sealing context.
    [[nodiscard]] std::vector<BankedFileEntry> ListFiles(Bank& bank);
    // The listed file at `index` now, with the reference that pins it; nullopt when the index
    // names no valid record.
    [[nodiscard]] std::optional<BankedFileEntry> FindFile(Bank& bank, std::size_t index);
    // Rewrites the record in place. NoRecord when the record given is not valid. Throws
    // BankIoError (TooLong) for a comment that cannot fit; a long FileName loses leading
    // directories and a long OriginalDir is left empty.
    [[nodiscard]] ChangeResult SetFileInfo(Bank& bank, const BankedFileHeader& record,
                                           const FileRef& file);
    [[nodiscard]] ChangeResult RenameBankedFile(Bank& bank, const FileRef& file,
                                                std::string_view newName);
    // Sets one file's comment (read, changed and written under one lock).
    [[nodiscard]] ChangeResult SetFileComment(Bank& bank, const FileRef& file,
                                              std::string_view commentUtf8);

    // ---- deleting, re-indexing, CRC ----
    [[nodiscard]] ChangeResult DelFile(Bank& bank, const FileRef& file);
    // Deletes the files (any order), all or none: when one of them is not as the caller saw
    // it, nothing is deleted.
    [[nodiscard]] ChangeResult DelFiles(Bank& bank, std::span<const FileRef> files);
    [[nodiscard]] ChangeResult DelFiles(Bank& bank, std::initializer_list<FileRef> files) {
        return DelFiles(bank, std::span<const FileRef>(files.begin(), files.size()));
    }
    // Compacts the bank: the new file is written beside the bank, synced, renamed over it,
    // and the old bytes are then overwritten. Refused before anything is written when the
    // compacted bank would not fit the format's 2 GiB.
    void ReIndexBank(Bank& bank);
    // Rewrites the bank under a new password and, when given, a new cipher code (cipher and
    // mode): every file's data, every sealed text (names, comments, folders, bank comment lines,
    // the sealed password) is decrypted with the old key and encrypted with the new, into a
    // complete new bank beside the old one, synced and renamed over it; the old file's bytes are
    // then overwritten. On success `bank` holds the new key and header. On failure or cancel the
    // old bank is whole at its path and `bank` is unchanged.
    void ChangePassword(Bank& bank, std::string_view newPasswordUtf8,
                        std::optional<std::uint16_t> newCipherCode = std::nullopt);
    [[nodiscard]] std::uint32_t FullFileCrc(Bank& bank);
    // FullFileCrc, stored with FullCrcValid set (the full-file CRC command).
    void StoreFullFileCrc(Bank& bank);
    // Checks every file's CRC and the full-file CRC; writes nothing.
    [[nodiscard]] VerifyReport VerifyBank(Bank& bank);
    // Bytes of the bank that no listed file owns: what deletions and replaced files left, and
    // whatever lies after the last record (an addition that was killed). A re-index recovers
    // them and overwrites them.
    [[nodiscard]] std::uint64_t DeadSpace(Bank& bank);

    // ---- recovering ----
    // Reads the damaged bank at `damagedPath` without ever writing to it (read-only, under a
    // shared lock) and writes every file it can recover into a new bank at `outputPath`, under
    // the same password and cipher code. Every record is found by scanning the file for record
    // signatures; the offset table, where the header reads, says which are current. A record
    // counts when its signature, sealed texts, size and data CRC are sound; its bytes are
    // copied as stored. Bytes no record accounts for come back without a name where they
    // decrypt whole, and are reported lost otherwise (Recovery.h). The new bank is written beside
    // `outputPath`, synced and renamed into place only where no file of that name exists
    // (BankIoError, kind Exists, before any work when one does). Progress in the Status window;
    // ProcessPending is called after every chunk read or written, and an exception thrown there (a
    // cancel) leaves no new bank. WrongPassword and NothingFound write nothing.
    [[nodiscard]] RecoveryReport Recover(const std::string& damagedPath,
                                         std::string_view passwordUtf8,
                                         const std::string& outputPath);

    // ---- folders ----
    [[nodiscard]] FolderResult AddFolder(Bank& bank, std::string_view nameUtf8);
    // Removes every slot of that name; a folder with files needs deleteFiles, which deletes
    // them first.
    [[nodiscard]] FolderResult RemoveFolder(Bank& bank, std::string_view nameUtf8,
                                            bool deleteFiles);
    // Gives a folder a new name: its slot and every file in it. The new name takes a free slot,
    // the old slot is cleared, and every file's record and the header that clears FullCrcValid
    // go in one write through the journal, so an interruption leaves the folder under its old
    // name or its new one with all its files, never both or a file outside the table.
    // NoFreeSlot when all 100 slots are in use.
    [[nodiscard]] FolderResult RenameFolder(Bank& bank, std::string_view oldUtf8,
                                            std::string_view newUtf8);
    // Moves the files into `folderUtf8` ("\\" or empty for the root), all or none: every
    // changed record and the header that clears FullCrcValid go in one write through the
    // journal. A file already there is left as it is.
    [[nodiscard]] MoveResult MoveFiles(Bank& bank, std::span<const FileRef> files,
                                       std::string_view folderUtf8);
    [[nodiscard]] MoveResult MoveFiles(Bank& bank, std::initializer_list<FileRef> files,
                                       std::string_view folderUtf8) {
        return MoveFiles(bank, std::span<const FileRef>(files.begin(), files.size()), folderUtf8);
    }

    [[nodiscard]] BankEvents& Events() noexcept { return m_steps.Caller(); }
    [[nodiscard]] FileSystem& Files() noexcept { return m_fs; }

  private:
    BatchResult AddFilesImpl(Bank& bank, std::span<const std::string> sources,
                             std::string_view folder, const IconProvider& icons, bool rethrow,
                             std::string_view storedName = {});

    // The caller's events, through the step tracker that tags errors with the failing step.
    StepEvents m_steps;
    BankEvents& m_events = m_steps;
    FileSystem& m_fs;
    std::uint32_t m_lastAddedFingerprint = 0;  // of the record AddFilesImpl wrote last
};

}  // namespace cofferlane
