#pragma once
// An open bank file under its advisory lock, for the length of one engine operation: reading
// and refreshing the header, the in-place writes that go through the bank's journal, and
// reading records and resolving what a caller saw (FileRef) into the record there now.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankEvents.h"
#include "bank/format/BankCodec.h"
#include "bank/storage/File.h"
#include "bank/storage/FileSystem.h"

namespace cofferlane::engine {

// One record's bytes as read (all zero when nothing valid could be read there).
struct RawRecord {
    RecordImage image{};
    [[nodiscard]] bool valid() const { return RecordValid(image); }
    [[nodiscard]] std::uint32_t size() const { return RecordSize(image); }
};

// The record at `offset`, or an invalid one when it would not lie inside the file.
[[nodiscard]] RawRecord ReadRawRecord(File& f, std::uint64_t fileLength, std::uint32_t offset);

// Opens `path` and takes its lock (exclusive for writers), retrying when the path was replaced
// by another process between the open and the lock, so that the lock is on the live file.
[[nodiscard]] std::unique_ptr<File> OpenLocked(FileSystem& fs, const std::string& path, bool write,
                                               std::string_view operation);

// What the first bytes of a file say about it, before any key is known: Ok, or the refusal
// with its reason for the user ("not a Cofferlane bank", "damaged: ...").
struct HeaderCheck {
    HeaderStatus status = HeaderStatus::Ok;
    std::string reason;
};
[[nodiscard]] HeaderCheck CheckHeaderImage(const HeaderImage& image, std::size_t readCount,
                                           std::uint64_t fileLength, BankHeader* decoded = nullptr);

// Bytes after the end of the last record the table names: what an addition left when it was
// killed before its header write. 0 when the last record cannot be read.
[[nodiscard]] std::uint64_t TrailingBytes(File& f, const BankHeader& h, std::uint64_t fileLength);

// Writes the bank's header image into a new, unfinished file (a bank being created or
// rewritten beside the live one) and syncs it. The live bank is only written through
// LockedBank::WriteInPlace.
void WriteHeaderTo(BankEvents& events, File& file, Bank& bank);

// Throws BankIoError when the header on disk holds another key than the caller's header: another
// process changed the password since the bank was opened, and anything read, sealed or
// written under the caller's key would be garbage or unreadable.
void RefuseChangedKey(const BankHeader& held, const BankHeader& disk, std::string_view operation);

// Throws BankIoError when the bank was opened for reading only (Bank::readOnly).
void RefuseReadOnly(const Bank& bank, std::string_view operation);

class LockedBank {
  public:
    // Opens the bank the header names; throws BankIoError (InUse when another process holds
    // a conflicting lock). A writer first settles a journal left beside the bank (the old bytes
    // of a change that was cut off go back); a reader reads through it.
    LockedBank(BankEvents& events, FileSystem& fs, Bank& bank, bool write,
               std::string_view operation);

    [[nodiscard]] File& file() noexcept { return *m_file; }
    [[nodiscard]] Bank& bank() noexcept { return m_bank; }
    [[nodiscard]] BankHeader& header() noexcept { return m_bank.header; }
    [[nodiscard]] BankEvents& events() noexcept { return m_events; }
    [[nodiscard]] FileSystem& fs() noexcept { return m_fs; }
    void Log(std::string_view line) { m_events.LogMessage(line); }

    // Refills the whole header from the file and unseals the folder table. An open bank
    // (a header with a sealed password) whose key changed on disk is refused (RefuseChangedKey).
    // The reason for a refusal is in Problem().
    [[nodiscard]] HeaderStatus ReadHeader();
    [[nodiscard]] const std::string& Problem() const noexcept { return m_problem; }
    // After a ReadHeader with the bank's real key: whether HeaderCrc holds for the header read.
    // It cannot be told after a wrong password recorded by a writer that had no key (the
    // pending-attempt flag set and folders in the table); that counts as holding.
    [[nodiscard]] bool HeaderCrcHolds() const;

    // The header as it is on disk now, for a change: ReadHeader with the caller's key, refused
    // (BankIoError, Damaged) when the header is not sound or its checksum fails. Nothing the
    // caller's header held is kept: a change is made to the bank as it is.
    void ReadForChange(std::string_view operation);

    // For readers: the offset table on disk is the truth: another process may have added,
    // deleted or re-indexed since the header was read. The header takes the file's offsets,
    // count and flags; everything else the caller holds (folders, comments, attempt log) is
    // kept. Throws BankIoError (Damaged) when the header on disk can no longer be trusted, and
    // as RefuseChangedKey when it holds another key.
    void Refresh(std::string_view operation);

    // Writes the bank's header (with `records`, each a record image at its offset) in place,
    // all at once through the journal, and syncs. storedFolders: the folder slots go back
    // exactly as read and HeaderCrc is carried over (a write after a wrong password).
    // lengthBefore: the bank's length before this step appended what the header now names
    // (0: nothing), so that a change cut off is undone whole.
    void WriteInPlace(const std::vector<std::pair<std::uint32_t, RecordImage>>& records = {},
                      bool storedFolders = false, std::uint64_t lengthBefore = 0);
    void WriteHeader(bool storedFolders = false) { WriteInPlace({}, storedFolders); }
    // Puts these header bytes back as they were (an undone change), through the journal.
    void PutBackHeader(const HeaderImage& image);
    // True when a failed in-place write could not be undone and its journal was left for the
    // next writer: nothing else may be changed (truncating would cut what it names).
    [[nodiscard]] bool JournalLeft() const noexcept { return m_journalLeft; }

    [[nodiscard]] RawRecord Raw(std::size_t index);
    // Reads and unseals one record; nullopt when it is not valid.
    [[nodiscard]] std::optional<BankedFileHeader> Record(std::size_t index);
    [[nodiscard]] std::vector<BankedFileEntry> List();

    // What `file` names now: Done with the record's bytes in `out`, NoRecord (no valid
    // record at that index) or Stale (a pinned reference that the bank no longer matches).
    [[nodiscard]] ChangeResult Resolve(const FileRef& file, RawRecord& out);

    // CRC-32 of every byte after the header, with the Status progress window.
    [[nodiscard]] std::uint32_t FullCrc();

  private:
    BankEvents& m_events;
    FileSystem& m_fs;
    Bank& m_bank;
    std::unique_ptr<File> m_file;
    std::string m_problem;
    HeaderImage m_image{};  // the header as last read
    FolderTexts m_plain;    // its folder slots unsealed (single-byte)
    bool m_journalLeft = false;
};

}  // namespace cofferlane::engine

namespace cofferlane::engine {

// Removes the given bank indexes from the offset table (later files move up) and marks the
// bank for re-indexing when anything was removed.
void DropIndexes(BankHeader& h, std::vector<std::size_t> indexes);

}  // namespace cofferlane::engine
