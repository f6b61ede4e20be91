// Banked-file records: reading, listing, and rewriting one in place.

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/Windows1252.h"
#include "bank/storage/LockedBank.h"

#include <algorithm>

namespace cofferlane {

using namespace engine;

namespace {

// The record `file` names with `change` made to it; Size and Crc are kept as stored (they
// describe the data). Nothing is written.
template <class Change>
ChangeResult ChangedRecord(LockedBank& locked, const FileRef& file, Change change,
                           RecordImage& img) {
    // Every caller of ChangedRecord, including folder renames and moves, sets the current
    // operation to kOpSetInfo and logs a SetFileInfo line here.
    Bank& bank = locked.bank();
    locked.events().CurrentOperation(kOpSetInfo);
    locked.Log("========== SetFileInfo(" + S(FileNamePart(bank.header.BankPath)) + "," +
               std::to_string(file.index) + ")");
    RawRecord stored;
    // Any result but Done, such as Stale or NoRecord, is passed back with img left untouched and
    // nothing written.
    if (const ChangeResult r = locked.Resolve(file, stored); r != ChangeResult::Done) return r;
    // The change is applied to a decoded copy, so its texts are plain and are sealed again when
    // encoded below.
    BankedFileHeader record = DecodeRecord(stored.image, bank.Seal());
    change(record);
    // Such a name means a folder on every system the file could be extracted to.
    if (const std::string_view name = FileNamePart(record.FileName); name == "." || name == "..")
        throw BankIoError(IoErrorKind::Unsafe, S(kOpSetInfo), bank.header.BankPath,
                          "A file cannot be named \"" + S(name) + "\"");
    // Signature, Size and Crc are set after the change runs, so no change can alter them.
    // SetFileInfo, for example, copies a whole caller-supplied record over the decoded one.
    record.Signature = S(kBankedFileSignature);
    record.Size = stored.size();
    record.Crc = RecordCrc(stored.image);
    RecordFault fault = RecordFault::None;
    // Encoding seals the comment. The fault is reported through the out parameter while img is
    // already filled; every fault throws below, so a record that does not fit never reaches a
    // write.
    img = EncodeRecord(record, bank.Seal(), /*sealComment=*/true, fault);
    switch (fault) {
        case RecordFault::None:
            break;
        case RecordFault::NameTooLong:
            throw BankIoError(
                IoErrorKind::TooLong, S(kOpSetInfo), bank.header.BankPath,
                "The file name is too long to be stored in the bank: " + record.FileName);
        case RecordFault::CommentTooLong:
            throw BankIoError(IoErrorKind::TooLong, S(kOpSetInfo), bank.header.BankPath,
                              "The comment is too long to be stored in the bank");
        case RecordFault::FolderTooLong:
            throw BankIoError(IoErrorKind::TooLong, S(kOpSetInfo), bank.header.BankPath,
                              "The folder name is too long");
    }
    return ChangeResult::Done;
}

// Rewrites the record `file` names in place, with the header that clears FullCrcValid, in one
// write through the journal: a stored full-file CRC is never left standing over a changed
// record, whatever point a kill comes at.
template <class Change>
ChangeResult RewriteRecord(LockedBank& locked, const FileRef& file, Change change) {
    // Filled by ChangedRecord only when it returns Done.
    RecordImage img{};
    if (const ChangeResult r = ChangedRecord(locked, file, change, img); r != ChangeResult::Done)
        return r;
    // The flag is cleared in the in-memory header before WriteInPlace, so the same write carries
    // both the cleared flag and the new record.
    locked.header().FullCrcValid = false;
    // One entry: the record's position, taken from the header's offset table, paired with its new
    // image.
    locked.WriteInPlace({{locked.header().OffsetOf(file.index), img}});
    return ChangeResult::Done;
}

// Reads the whole header, then changes one record in place, under one lock.
template <class Change>
ChangeResult ChangeStoredRecord(BankEvents& events, FileSystem& fs, Bank& bank, const FileRef& file,
                                Change change) {
    // Like ReadHeader, whose step it starts with.
    events.CurrentOperation(kOpReadHeader);
    // Read-only banks are refused before any lock is taken. The true argument, unlike the false
    // used by the reading paths, opens the bank for change.
    RefuseReadOnly(bank, kOpReadHeader);
    LockedBank locked(events, fs, bank, true, kOpReadHeader);
    // The header is read again under the lock, so the offsets and records used come from the bank
    // as it stands now.
    locked.ReadForChange(kOpReadHeader);
    return RewriteRecord(locked, file, change);
}

}  // namespace

void BankEngine::GetFileInfo(Bank& bank, std::size_t index, BankedFileHeader& out) {
    return StepTagged(m_steps, [&]() -> void {
        // Bank indexes start at 1. Index 0, or one past kMaxBankedFiles, returns with out
        // unchanged.
        if (index == 0 || index > kMaxBankedFiles) return;
        m_events.CurrentOperation(kOpInfo);
        m_events.LogMessage("========== GetFileInfo(" + S(FileNamePart(bank.header.BankPath)) +
                            "," + std::to_string(index) + ")");
        LockedBank locked(m_events, m_fs, bank, false, kOpInfo);
        locked.Refresh(kOpInfo);
        // When no record is found, out keeps whatever the caller passed in.
        if (auto rec = locked.Record(index)) out = std::move(*rec);
    });
}

std::vector<BankedFileEntry> BankEngine::ListFiles(Bank& bank) {
    return StepTagged(m_steps, [&]() -> std::vector<BankedFileEntry> {
        m_events.CurrentOperation(kOpInfo);
        LockedBank locked(m_events, m_fs, bank, false, kOpInfo);
        locked.Refresh(kOpInfo);
        return locked.List();
    });
}

std::optional<BankedFileEntry> BankEngine::FindFile(Bank& bank, std::size_t index) {
    return StepTagged(m_steps, [&]() -> std::optional<BankedFileEntry> {
        m_events.CurrentOperation(kOpInfo);
        LockedBank locked(m_events, m_fs, bank, false, kOpInfo);
        locked.Refresh(kOpInfo);
        RawRecord raw;
        // Any failure to resolve, not only a missing record, comes back as nullopt.
        if (locked.Resolve(FileRef(index), raw) != ChangeResult::Done) return std::nullopt;
        // The FileRef carries the record's offset and its image fingerprint, the same fingerprint
        // the read cache keys file state on.
        return BankedFileEntry{
            static_cast<std::uint16_t>(index), DecodeRecord(raw.image, bank.Seal()),
            FileRef(index, bank.header.OffsetOf(index), RecordFingerprint(raw.image))};
    });
}

ChangeResult BankEngine::SetFileInfo(Bank& bank, const BankedFileHeader& record,
                                     const FileRef& file) {
    return StepTagged(m_steps, [&]() -> ChangeResult {
        m_events.CurrentOperation(kOpSetInfo);
        // An invalid record is turned away as NoRecord before the bank is locked, with a log line
        // instead of an exception.
        if (!record.IsValid()) {
            m_events.LogMessage("The Banked File header was not valid!");
            return ChangeResult::NoRecord;
        }
        RefuseReadOnly(bank, kOpSetInfo);
        LockedBank locked(m_events, m_fs, bank, true, kOpSetInfo);
        locked.ReadForChange(kOpSetInfo);
        // The caller's record replaces the stored one wholesale, except for the stored Size and
        // Crc, which describe the data.
        return RewriteRecord(locked, file, [&](BankedFileHeader& r) {
            const auto size = r.Size;
            const auto crc = r.Crc;
            r = record;
            r.Size = size;
            r.Crc = crc;
        });
    });
}

ChangeResult BankEngine::RenameBankedFile(Bank& bank, const FileRef& file,
                                          std::string_view newName) {
    return StepTagged(m_steps, [&]() -> ChangeResult {
        // This line is logged before ChangedRecord logs its own SetFileInfo line. A new name of
        // "." or ".." is refused there with an exception.
        m_events.LogMessage("========== RenameBankedFile(" + S(FileNamePart(bank.header.BankPath)) +
                            "," + std::to_string(file.index) + "," + S(newName) + ")");
        return ChangeStoredRecord(m_events, m_fs, bank, file,
                                  [&](BankedFileHeader& r) { r.FileName = S(newName); });
    });
}

ChangeResult BankEngine::SetFileComment(Bank& bank, const FileRef& file,
                                        std::string_view commentUtf8) {
    return StepTagged(m_steps, [&]() -> ChangeResult {
        return ChangeStoredRecord(m_events, m_fs, bank, file,
                                  [&](BankedFileHeader& r) { r.Comment = S(commentUtf8); });
    });
}

FolderResult BankEngine::RenameFolder(Bank& bank, std::string_view oldUtf8,
                                      std::string_view newUtf8) {
    return StepTagged(m_steps, [&]() -> FolderResult {
        // These checks need no lock. The sealed width is measured on the Windows-1252 bytes, and
        // the root "\\" counts as an existing folder.
        if (newUtf8.empty()) return FolderResult::Empty;
        const std::string ansi = Utf8ToWindows1252(newUtf8);
        if (!FitsSealed(bank.Seal(), ansi.size(), header_width::Folders))
            return FolderResult::TooLong;
        if (newUtf8 == "\\") return FolderResult::Exists;
        m_events.CurrentOperation(kOpFolder);
        RefuseReadOnly(bank, kOpFolder);
        LockedBank locked(m_events, m_fs, bank, true, kOpFolder);
        locked.ReadForChange(kOpFolder);
        auto& folders = bank.header.Folders;
        // The old name must be a non-empty name held in one of the slots. An empty string in a
        // slot marks it as free.
        if (oldUtf8.empty() || std::find(folders.begin(), folders.end(), oldUtf8) == folders.end())
            return FolderResult::NotFound;
        // Renaming a folder to itself succeeds without any write, but only once the old name has
        // been found.
        if (oldUtf8 == newUtf8) return FolderResult::Done;
        if (std::find(folders.begin(), folders.end(), newUtf8) != folders.end())
            return FolderResult::Exists;
        // The new name needs a free slot of its own, because the old slot is cleared only
        // afterwards. If every slot is in use, even a plain rename returns NoFreeSlot.
        const auto slot = std::find(folders.begin(), folders.end(), std::string());
        if (slot == folders.end()) return FolderResult::NoFreeSlot;
        // The slot, every file in the folder and the full-file CRC flag change in one write
        // through the journal: all of it or none of it.
        std::vector<std::pair<std::uint32_t, RecordImage>> records;
        for (const BankedFileEntry& e : locked.List()) {
            // Only records whose folder matches the old name exactly are changed. Any record that
            // ChangedRecord does not return Done for is left out of the write.
            if (e.record.Folder != oldUtf8) continue;
            RecordImage img{};
            if (ChangedRecord(
                    locked, e.ref, [&](BankedFileHeader& r) { r.Folder = S(newUtf8); }, img) ==
                ChangeResult::Done)
                records.emplace_back(bank.header.OffsetOf(e.bankIndex), img);
        }
        *slot = S(newUtf8);
        // Every slot holding the old name is cleared, including duplicates.
        for (auto& name : folders)
            if (name == oldUtf8) name.clear();
        // The flag is cleared only when at least one record changes. A slot-only rename still goes
        // through WriteInPlace, with the flag left as it was.
        if (!records.empty()) bank.header.FullCrcValid = false;
        locked.WriteInPlace(records);
        return FolderResult::Done;
    });
}

MoveResult BankEngine::MoveFiles(Bank& bank, std::span<const FileRef> files,
                                 std::string_view folderUtf8) {
    return StepTagged(m_steps, [&]() -> MoveResult {
        if (files.empty()) return MoveResult::Done;
        // An empty folder name means the root "\\", which needs no slot in the folder table.
        const std::string target = folderUtf8.empty() ? std::string("\\") : S(folderUtf8);
        m_events.CurrentOperation(kOpFolder);
        RefuseReadOnly(bank, kOpFolder);
        LockedBank locked(m_events, m_fs, bank, true, kOpFolder);
        locked.ReadForChange(kOpFolder);
        const auto& folders = bank.header.Folders;
        if (target != "\\" && std::find(folders.begin(), folders.end(), target) == folders.end())
            return MoveResult::NoFolder;
        std::vector<std::pair<std::uint32_t, RecordImage>> records;
        for (const FileRef& file : files) {
            RawRecord stored;
            // The first reference that does not resolve ends the whole move as Stale or NoRecord,
            // before anything is written.
            if (const ChangeResult r = locked.Resolve(file, stored); r != ChangeResult::Done)
                return r == ChangeResult::Stale ? MoveResult::Stale : MoveResult::NoRecord;
            // Files already in the target folder are skipped, so a move into a file's own folder
            // writes nothing.
            if (DecodeRecord(stored.image, bank.Seal()).Folder == target) continue;
            const std::uint32_t offset = bank.header.OffsetOf(file.index);
            // The same file twice in one request is moved once.
            if (std::any_of(records.begin(), records.end(),
                            [&](const auto& r) { return r.first == offset; }))
                continue;
            RecordImage img{};
            (void)ChangedRecord(
                locked, file, [&](BankedFileHeader& r) { r.Folder = target; }, img);
            records.emplace_back(offset, img);
        }
        // The operation is reset because ChangedRecord set it to kOpSetInfo.
        m_events.CurrentOperation(kOpFolder);
        // When nothing changed, nothing is written and FullCrcValid keeps its stored value.
        if (records.empty()) return MoveResult::Done;
        // Every record and the cleared full-file CRC flag in one write through the journal:
        // all of the move or none of it.
        bank.header.FullCrcValid = false;
        locked.WriteInPlace(records);
        return MoveResult::Done;
    });
}

}  // namespace cofferlane
