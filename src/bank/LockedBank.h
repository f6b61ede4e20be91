#pragma once
// An open bank file under its advisory lock, for the length of one engine operation: reading
// and refreshing the header, the header write that puts the old bytes back when it fails,
// and reading records and resolving what a caller saw (FileRef) into the record there now.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bank.h"
#include "BankCodec.h"
#include "BankEngine.h"
#include "BankEvents.h"
#include "File.h"
#include "FileSystem.h"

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

// Writes the record over the header of `file` and syncs; a write cut short puts the old header
// bytes back. storedFolders: the folder slots go back exactly as read (wrong password).
void WriteHeaderTo(BankEvents& events, File& file, Bank& bank, bool storedFolders = false);

// Throws BankIoError when the header on disk holds another key than the caller's record: another
// process changed the password since the bank was opened, and anything read, sealed or
// written under the caller's key would be garbage or unreadable.
void RefuseChangedKey(const BankHeader& held, const BankHeader& disk, std::string_view operation);

class LockedBank {
  public:
    // Opens the bank the record names; throws BankIoError (InUse when another process holds
    // a conflicting lock).
    LockedBank(BankEvents& events, FileSystem& fs, Bank& bank, bool write,
               std::string_view operation);

    [[nodiscard]] File& file() noexcept { return *m_file; }
    [[nodiscard]] Bank& bank() noexcept { return m_bank; }
    [[nodiscard]] BankHeader& record() noexcept { return m_bank.record; }
    [[nodiscard]] BankEvents& events() noexcept { return m_events; }
    [[nodiscard]] FileSystem& fs() noexcept { return m_fs; }
    void Log(std::string_view line) { m_events.LogMessage(line); }

    // Refills the whole record from the file and unseals the folder table. An open bank
    // (a record with a sealed password) whose key changed on disk is refused (RefuseChangedKey).
    [[nodiscard]] HeaderStatus ReadHeader();

    // The offset table on disk is the truth: another process may have added, deleted or
    // re-indexed since the record was read. The record takes the file's offsets, count and
    // flags; everything else the caller holds (folders, comments, attempt log) is kept.
    // Throws BankIoError (Damaged) when the header on disk can no longer be trusted, and as
    // RefuseChangedKey when it holds another key.
    void Refresh(std::string_view operation);

    // Writes the record over the header and syncs; a write cut short puts the old header
    // bytes back. storedFolders: the folder slots go back exactly as read (wrong password).
    void WriteHeader(bool storedFolders = false);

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
    [[nodiscard]] HeaderStatus DamagedHeader(const std::string& why);

    BankEvents& m_events;
    FileSystem& m_fs;
    Bank& m_bank;
    std::unique_ptr<File> m_file;
};

}  // namespace cofferlane::engine

namespace cofferlane::engine {

// Removes the given bank indexes from the offset table (later files move up) and marks the
// bank for re-indexing when anything was removed.
void DropIndexes(BankHeader& h, std::vector<std::size_t> indexes);

}  // namespace cofferlane::engine
