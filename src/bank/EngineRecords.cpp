// Banked-file records: reading, listing, and rewriting one in place.

#include "BankEngine.h"
#include "EngineInternal.h"
#include "LockedBank.h"
#include "Windows1252.h"

#include <algorithm>

namespace cofferlane {

using namespace engine;

namespace {

// The whole header from the file, for an operation that changes records: folders and
// comments as another process may have left them are kept, not overwritten.
void ReadHeaderForChange(LockedBank& locked, std::string_view operation) {
    // ReadHeader is called again under the lock that is already held. Any status other than Ok
    // raises Damaged, so no record is changed from a header that the file no longer matches.
    if (locked.ReadHeader() != HeaderStatus::Ok)
        Damaged(operation, locked.record().BankPath, "The bank header is no longer valid");
}

// Rewrites the record `file` names in place; Size and Crc are kept as stored (they describe
// the data). `change` edits the decoded record.
template <class Change>
ChangeResult RewriteRecord(LockedBank& locked, const FileRef& file, Change change) {
    Bank& bank = locked.bank();
    locked.events().CurrentOperation(kOpSetInfo);
    locked.Log("========== SetFileInfo(" + S(FileNamePart(bank.record.BankPath)) + "," +
               std::to_string(file.index) + ")");
    // Resolve fills `stored` with the raw image for `file`. Any result other than Done is handed
    // back to the caller unchanged, and nothing is written.
    RawRecord stored;
    if (const ChangeResult r = locked.Resolve(file, stored); r != ChangeResult::Done) return r;
    // The record is decoded with the bank's seal, so `change` edits plain text. `change` may
    // overwrite any field, which is why the next lines set Signature, Size and Crc again.
    BankedFileHeader record = DecodeRecord(stored.image, bank.Seal());
    change(record);
    record.Signature = S(kBankedFileSignature);
    // Size and Crc come from the stored image, not from the edited record. For example, a caller's
    // record with Size 0 still keeps the size of the data that lies behind the record.
    record.Size = stored.size();
    record.Crc = RecordCrc(stored.image);
    RecordFault fault = RecordFault::None;
    // EncodeRecord reports an overlong name, comment or folder through `fault` rather than by
    // throwing. Each fault becomes a TooLong BankIoError before anything is written, so a rejected
    // change leaves the file untouched.
    const RecordImage img = EncodeRecord(record, bank.Seal(), /*sealComment=*/true, fault);
    switch (fault) {
        case RecordFault::None:
            break;
        case RecordFault::NameTooLong:
            throw BankIoError(
                IoErrorKind::TooLong, S(kOpSetInfo), bank.record.BankPath,
                "The file name is too long to be stored in the bank: " + record.FileName);
        case RecordFault::CommentTooLong:
            throw BankIoError(IoErrorKind::TooLong, S(kOpSetInfo), bank.record.BankPath,
                              "The comment is too long to be stored in the bank");
        case RecordFault::FolderTooLong:
            throw BankIoError(IoErrorKind::TooLong, S(kOpSetInfo), bank.record.BankPath,
                              "The folder name is too long");
    }
    File& f = locked.file();
    // The new image overwrites the old one at the offset that the table gives for file.index. It
    // is synced before the header is rewritten.
    f.WriteAt(bank.record.OffsetOf(file.index), img.data(), img.size());
    f.Sync();
    // The stored bytes changed, so the whole-file CRC no longer holds. It is marked invalid, and
    // WriteHeader records that.
    bank.record.FullCrcValid = false;
    locked.WriteHeader();
    return ChangeResult::Done;
}

// Reads the whole header, then changes one record in place, under one lock.
template <class Change>
ChangeResult ChangeStoredRecord(BankEvents& events, FileSystem& fs, Bank& bank, const FileRef& file,
                                Change change) {
    // Like ReadHeader, whose step it starts with.
    events.CurrentOperation(kOpReadHeader);
    // Every operation here that writes passes true; the read-only ones pass false.
    LockedBank locked(events, fs, bank, true, kOpReadHeader);
    // SetFileInfo only calls Refresh, but rename and comment changes start from a full header
    // read, so folders and comments from another process survive the header rewrite.
    ReadHeaderForChange(locked, kOpReadHeader);
    return RewriteRecord(locked, file, change);
}

}  // namespace

void BankEngine::GetFileInfo(Bank& bank, std::size_t index, BankedFileHeader& out) {
    return Stamped(m_steps, [&]() -> void {
        // Index 0 and indices above kMaxBankedFiles return at once and leave `out` as it was;
        // valid bank indices start at 1.
        if (index == 0 || index > kMaxBankedFiles) return;
        m_events.CurrentOperation(kOpInfo);
        m_events.LogMessage("========== GetFileInfo(" + S(FileNamePart(bank.record.BankPath)) +
                            "," + std::to_string(index) + ")");
        LockedBank locked(m_events, m_fs, bank, false, kOpInfo);
        locked.Refresh(kOpInfo);
        // When Record finds nothing, `out` keeps its earlier contents.
        if (auto rec = locked.Record(index)) out = std::move(*rec);
    });
}

std::vector<BankedFileEntry> BankEngine::ListFiles(Bank& bank) {
    return Stamped(m_steps, [&]() -> std::vector<BankedFileEntry> {
        m_events.CurrentOperation(kOpInfo);
        LockedBank locked(m_events, m_fs, bank, false, kOpInfo);
        locked.Refresh(kOpInfo);
        return locked.List();
    });
}

std::optional<BankedFileEntry> BankEngine::FindFile(Bank& bank, std::size_t index) {
    return Stamped(m_steps, [&]() -> std::optional<BankedFileEntry> {
        m_events.CurrentOperation(kOpInfo);
        LockedBank locked(m_events, m_fs, bank, false, kOpInfo);
        locked.Refresh(kOpInfo);
        RawRecord raw;
        if (locked.Resolve(FileRef(index), raw) != ChangeResult::Done) return std::nullopt;
        return BankedFileEntry{static_cast<std::uint16_t>(index),
                               DecodeRecord(raw.image, bank.Seal()),
                               FileRef(index, bank.record.OffsetOf(index), RecordStamp(raw.image))};
    });
}

ChangeResult BankEngine::SetFileInfo(Bank& bank, const BankedFileHeader& record,
                                     const FileRef& file) {
    return Stamped(m_steps, [&]() -> ChangeResult {
        m_events.CurrentOperation(kOpSetInfo);
        // The header is checked before any lock is taken. An invalid one returns NoRecord without
        // opening the bank.
        if (!record.IsValid()) {
            m_events.LogMessage("The Banked File header was not valid!");
            return ChangeResult::NoRecord;
        }
        LockedBank locked(m_events, m_fs, bank, true, kOpSetInfo);
        locked.Refresh(kOpSetInfo);
        // The caller's record replaces the decoded one whole, except for the stored Size and Crc,
        // which are kept.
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
    return Stamped(m_steps, [&]() -> ChangeResult {
        m_events.LogMessage("========== RenameBankedFile(" + S(FileNamePart(bank.record.BankPath)) +
                            "," + std::to_string(file.index) + "," + S(newName) + ")");
        return ChangeStoredRecord(m_events, m_fs, bank, file,
                                  [&](BankedFileHeader& r) { r.FileName = S(newName); });
    });
}

ChangeResult BankEngine::SetFileComment(Bank& bank, const FileRef& file,
                                        std::string_view commentUtf8) {
    return Stamped(m_steps, [&]() -> ChangeResult {
        return ChangeStoredRecord(m_events, m_fs, bank, file,
                                  [&](BankedFileHeader& r) { r.Comment = S(commentUtf8); });
    });
}

FolderResult BankEngine::RenameFolder(Bank& bank, std::string_view oldUtf8,
                                      std::string_view newUtf8) {
    return Stamped(m_steps, [&]() -> FolderResult {
        // Checked before locking. The name is measured in Windows-1252, both plain and sealed,
        // against 200 bytes; a 201-byte name gives TooLong.
        if (newUtf8.empty()) return FolderResult::Empty;
        const std::string ansi = Utf8ToWindows1252(newUtf8);
        if (ansi.size() > 200 || bank.Seal().SealedLength(ansi.size()) > 200)
            return FolderResult::TooLong;
        // The root name "\\" always counts as an existing folder.
        if (newUtf8 == "\\") return FolderResult::Exists;
        m_events.CurrentOperation(kOpFolder);
        LockedBank locked(m_events, m_fs, bank, true, kOpFolder);
        ReadHeaderForChange(locked, kOpFolder);
        auto& folders = bank.record.Folders;
        if (oldUtf8.empty() || std::find(folders.begin(), folders.end(), oldUtf8) == folders.end())
            return FolderResult::NotFound;
        // Renaming a folder to its own name succeeds without writing anything.
        if (oldUtf8 == newUtf8) return FolderResult::Done;
        if (std::find(folders.begin(), folders.end(), newUtf8) != folders.end())
            return FolderResult::Exists;
        // The new name needs a free slot even though the old slot is freed later. Both names are
        // listed while records move, so a full table gives NoFreeSlot.
        const auto slot = std::find(folders.begin(), folders.end(), std::string());
        if (slot == folders.end()) return FolderResult::NoFreeSlot;
        *slot = S(newUtf8);
        // The header is written with both names before any record moves. A failure partway through
        // then leaves the new folder listed beside the old one.
        locked.WriteHeader();
        for (const BankedFileEntry& e : locked.List()) {
            if (e.header.Folder != oldUtf8) continue;
            (void)RewriteRecord(locked, e.ref, [&](BankedFileHeader& r) { r.Folder = S(newUtf8); });
        }
        // Only once every record has moved are all slots holding the old name cleared, and the
        // header is written a final time.
        for (auto& name : folders)
            if (name == oldUtf8) name.clear();
        locked.WriteHeader();
        return FolderResult::Done;
    });
}

}  // namespace cofferlane
