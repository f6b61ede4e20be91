/*
 * Holds one bank file open under its lock for a single engine operation and moves the header and
 * records between that file and the in-memory Bank. OpenLocked takes the lock on the live file,
 * and the constructor then settles a journal left beside it, or reads through it. ReadHeader,
 * ReadForChange and Refresh bring the header in; each is checked by CheckHeaderImage and guarded
 * by RefuseChangedKey. Changes to the live bank go through WriteInPlace or PutBackHeader, which
 * hand before and after bytes to the journal, while WriteHeaderTo writes a new file directly.
 * m_image and m_plain keep the header last read so that HeaderCrcHolds can test it later.
 */
#include "bank/storage/LockedBank.h"

#include <algorithm>
#include <span>

#include "bank/BankIoError.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/BankCrc.h"
#include "bank/format/Windows1252.h"
#include "bank/storage/Journal.h"

namespace cofferlane::engine {
namespace {

// Texts shown to the user through BankEvents by ReadHeader; the detailed reason for the log and
// Problem() comes from CheckHeaderImage instead.
constexpr std::string_view kNotABankStatus = "That was is not a real Cofferlane Bank File!";
constexpr std::string_view kVersionText =
    "The bank you are trying to open was create with an older version of Cofferlane Check the "
    "about box for where obtain an update";
constexpr std::string_view kDamagedStatus = "That bank file is damaged and cannot be used safely!";

// Cuts an unsealed folder name to the slot width n, so unsealing never yields more than the slot
// could hold; shorter strings pass unchanged.
std::string FitAnsi(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// The signature counts only when three things hold. Enough bytes were read to cover its field, the
// field's text equals kBankSignature, and the byte at the field's start holds the signature's
// length. A short read fails the first test before any byte is looked at.
bool HasBankSignature(const HeaderImage& img, std::size_t readCount) {
    return readCount >= header_offset::Signature + TextFieldSize(header_width::Signature) &&
           GetText(std::span<const std::uint8_t>(img), header_offset::Signature,
                   header_width::Signature) == kBankSignature &&
           img[header_offset::Signature] == kBankSignature.size();
}

}  // namespace

// The tests run from the most basic to the most specific, and the first failure decides. Missing
// signature is NotABank, even for a short read. A read shorter than the header is Damaged, and an
// older Version is VersionConflict. After that, a StructureProblem against the file length or an
// unknown cipher code is Damaged. decoded is written only on Ok, so a refusal leaves the caller's
// header untouched.
HeaderCheck CheckHeaderImage(const HeaderImage& img, std::size_t readCount,
                             std::uint64_t fileLength, BankHeader* decoded) {
    if (!HasBankSignature(img, readCount)) return {HeaderStatus::NotABank, "not a Cofferlane bank"};
    if (readCount < kBankHeaderSize)
        return {HeaderStatus::Damaged, "damaged: the header is cut short (" +
                                           std::to_string(readCount) + " of " +
                                           std::to_string(kBankHeaderSize) + " bytes)"};
    BankHeader h;
    DecodeHeader(img, h);
    // Only older versions are refused here; a Version above kBankVersion passes this test and
    // meets the structure and cipher checks below.
    if (h.Version < kBankVersion)
        return {HeaderStatus::VersionConflict,
                "made by an older version of Cofferlane (format version " +
                    std::to_string(h.Version) + ")"};
    if (auto problem = StructureProblem(h, fileLength))
        return {HeaderStatus::Damaged, "damaged: " + *problem};
    if (SelectCipher(h.CipherCode).family == CipherFamily::None)
        return {HeaderStatus::Damaged,
                "damaged: unknown cipher code " + std::to_string(h.CipherCode)};
    if (decoded) *decoded = std::move(h);
    return {};
}

// Finds the highest offset among the first FileCount table entries and reads that record's fixed
// header to learn its size. It returns how far the file runs past that record's end. Example: a
// last record at 1000 with header size H and size 500, in a 2000-byte file, gives 2000 - (1000 + H
// + 500). An invalid last record, or one ending at or past the file length, gives 0.
std::uint64_t TrailingBytes(File& f, const BankHeader& h, std::uint64_t fileLength) {
    std::uint32_t last = 0;
    for (std::size_t i = 1; i <= h.FileCount; ++i) last = std::max(last, h.OffsetOf(i));
    // With no offsets in the table, every byte past the bank header counts as trailing; a file no
    // longer than the header has none.
    if (last == 0) return fileLength > kBankHeaderSize ? fileLength - kBankHeaderSize : 0;
    const RawRecord r = ReadRawRecord(f, fileLength, last);
    // Summed in 64 bits so a record near the top of the 32-bit offset range cannot wrap around.
    const std::uint64_t end = std::uint64_t{last} + kBankedFileHeaderSize + r.size();
    return r.valid() && end < fileLength ? fileLength - end : 0;
}

// An offset inside the bank header, or one whose fixed record header would run past fileLength,
// yields the all-zero image. The sum is widened to 64 bits so offset plus header size cannot
// overflow.
RawRecord ReadRawRecord(File& f, std::uint64_t fileLength, std::uint32_t offset) {
    RawRecord raw;
    if (offset < kBankHeaderSize || offset + std::uint64_t{kBankedFileHeaderSize} > fileLength)
        return raw;  // all zero: not valid
    // A short read zero-fills the whole image, so a partial record is never taken for a valid one.
    if (f.ReadAt(offset, raw.image.data(), raw.image.size()) != raw.image.size()) raw.image.fill(0);
    return raw;
}

// The key is judged by three fields together: the sealed password, the cipher code and the IV
// text. Any difference throws, because data sealed under one key would not unseal under the other.
void RefuseChangedKey(const BankHeader& held, const BankHeader& disk, std::string_view operation) {
    if (disk.SealedPassword == held.SealedPassword && disk.CipherCode == held.CipherCode &&
        disk.IvText == held.IvText)
        return;
    throw BankIoError(IoErrorKind::Other, S(operation), held.BankPath,
                      "The bank's password was changed by another process; open it again");
}

// A bank held read-only because its header is damaged reports Damaged; any other read-only reason
// reports AccessDenied. In both cases ReadOnlyText names the reason in the message.
void RefuseReadOnly(const Bank& bank, std::string_view operation) {
    if (bank.readOnly == ReadOnly::No) return;
    throw BankIoError(
        bank.readOnly == ReadOnly::HeaderDamaged ? IoErrorKind::Damaged : IoErrorKind::AccessDenied,
        S(operation), bank.header.BankPath,
        "The bank is open for reading only: " + S(ReadOnlyText(bank.readOnly)));
}

// Each attempt locks without waiting, so a lock held elsewhere throws InUse at once instead of
// blocking. After locking, the file's device and inode are compared with what the path names now.
// A mismatch means the path was replaced between open and lock, and the loop opens again. The file
// from attempt 3, the fourth open, is returned whatever it is, so the loop always ends.
std::unique_ptr<File> OpenLocked(FileSystem& fs, const std::string& path, bool write,
                                 std::string_view operation) {
    for (int attempt = 0;; ++attempt) {
        auto file = fs.Open(path, write ? OpenMode::ReadWrite : OpenMode::Read, operation);
        if (!file->TryLock(write))
            throw BankIoError(IoErrorKind::InUse, S(operation), path, S(kInUseCause));
        const FileIdentity id = file->Identity();
        // An identity that could not be read comes back all zero and cannot be compared, so that
        // file is taken as is.
        if (id == FileIdentity{}) return file;
        // Inspect does not follow a final link; a bank reached through one is checked at the
        // link's target.
        EntryInfo now = fs.Inspect(path);
        if (now.type == EntryType::Link) now = fs.Inspect(fs.Resolve(path));
        if ((now.device == id.device && now.inode == id.inode) || attempt >= 3) return file;
    }
}

// m_file is set in the member list, so the lock is already held before any journal is looked for.
LockedBank::LockedBank(BankEvents& events, FileSystem& fs, Bank& bank, bool write,
                       std::string_view operation)
    : m_events(events),
      m_fs(fs),
      m_bank(bank),
      m_file(OpenLocked(fs, bank.header.BankPath, write, operation)) {
    // The lock is held: a journal found now is no writer's at work but one that was cut off.
    JournalFinding journal = FindJournal(fs, *m_file, bank.header.BankPath);
    // A writer settles the journal against the file itself. A reader never writes: when the
    // journal calls for a rollback, it replaces m_file with the ReadThrough wrapper built from the
    // file and the journal, and later reads go through that.
    if (write)
        SettleJournal(fs, events, *m_file, journal, operation);
    else if (journal.verdict == JournalVerdict::RollBack)
        m_file = ReadThrough(std::move(m_file), std::move(journal));
}

// The image is zeroed before the read so that bytes past a short read are zero, and m_problem is
// cleared so it holds only this read's reason. On any refusal the caller's header stays as it was,
// and only a status message goes out (plus a warning for a version conflict). On Ok the path is
// carried over, the key is compared, trailing bytes force NeedsReIndex, and the folder table is
// unsealed.
HeaderStatus LockedBank::ReadHeader() {
    m_events.CurrentOperation(kOpReadHeader);
    Log("========== ReadHeader(" + S(FileNamePart(m_bank.header.BankPath)) + ")");
    m_problem.clear();
    m_image.fill(0);
    const std::size_t n = m_file->ReadAt(0, m_image.data(), m_image.size());
    const std::uint64_t length = m_file->Size();
    Log("Read " + std::to_string(n) + " bytes from bank file (header)");
    BankHeader h;
    const HeaderCheck check = CheckHeaderImage(m_image, n, length, &h);
    m_problem = check.reason;
    switch (check.status) {
        case HeaderStatus::Ok:
            break;
        case HeaderStatus::NotABank:
            m_events.StatusMessage(kNotABankStatus);
            return check.status;
        case HeaderStatus::VersionConflict:
            m_events.Warning("Version Conflict", kVersionText, MessageIcon::Exclamation);
            m_events.StatusMessage(kVersionText);
            return check.status;
        case HeaderStatus::Damaged:
            Log("Damaged bank header: " + check.reason);
            m_events.StatusMessage(kDamagedStatus);
            return check.status;
    }
    h.BankPath = m_bank.header.BankPath;
    // An empty SealedPassword in the caller's header leaves nothing to compare, so the disk's key
    // is taken without the check.
    if (!m_bank.header.SealedPassword.empty()) RefuseChangedKey(m_bank.header, h, kOpReadHeader);
    // What a killed addition left after the last record is dead space like a deleted file's.
    if (!h.NeedsReIndex && TrailingBytes(*m_file, h, length) > 0) h.NeedsReIndex = true;
    Log("Bank file contains " + std::to_string(h.FileCount) + " banked files");
    m_bank.header = std::move(h);
    const SealContext& seal = m_bank.Seal();
    // Each non-empty slot is unsealed and cut to the slot width. It is kept single-byte in m_plain
    // for HeaderCrcHolds and converted to UTF-8 for Folders; empty slots stay empty in both.
    for (std::size_t i = 0; i < kFolderSlots; ++i) {
        const std::string& sealed = m_bank.header.StoredFolders[i];
        m_plain[i] = sealed.empty() ? std::string()
                                    : FitAnsi(seal.UnsealString(sealed), header_width::Folders);
        m_bank.header.Folders[i] =
            m_plain[i].empty() ? std::string() : Windows1252ToUtf8(m_plain[i]);
    }
    return HeaderStatus::Ok;
}

// A CRC mismatch is still accepted when AttemptsPending is set and at least one unsealed folder
// slot is non-empty. If every slot is empty, the mismatch stands.
bool LockedBank::HeaderCrcHolds() const {
    if (HeaderCrcMatches(m_image, m_plain)) return true;
    const BankHeader& h = m_bank.header;
    return h.AttemptsPending &&
           std::any_of(m_plain.begin(), m_plain.end(), [](const auto& s) { return !s.empty(); });
}

// Damaged ends the call with BankIoError, so the current operation is switched only after both the
// header and its checksum passed. A failure inside ReadHeader is reported under the header-reading
// operation.
void LockedBank::ReadForChange(std::string_view operation) {
    if (ReadHeader() != HeaderStatus::Ok)
        Damaged(operation, m_bank.header.BankPath, "The bank header is no longer valid");
    if (!HeaderCrcHolds())
        Damaged(operation, m_bank.header.BankPath,
                "The bank header is damaged (its checksum does not match); the bank can only "
                "be read");
    // Reading was a step of the change: a failure from here on is the change's.
    m_events.CurrentOperation(operation);
}

// Reads into a local image so that m_image, m_plain and m_problem keep what ReadHeader found. The
// caller's header changes only when the count, the first FileCount offsets, NeedsReIndex or the
// two full-file CRC fields differ from disk; then just those five fields are copied.
void LockedBank::Refresh(std::string_view operation) {
    HeaderImage img{};
    const std::size_t n = m_file->ReadAt(0, img.data(), img.size());
    const std::uint64_t length = m_file->Size();
    BankHeader disk;
    if (CheckHeaderImage(img, n, length, &disk).status != HeaderStatus::Ok)
        Damaged(operation, m_bank.header.BankPath, "The bank header is no longer valid");
    RefuseChangedKey(m_bank.header, disk, operation);
    if (!disk.NeedsReIndex && TrailingBytes(*m_file, disk, length) > 0) disk.NeedsReIndex = true;
    BankHeader& h = m_bank.header;
    // FileCount is compared first, so by the time the offsets are compared both counts are equal
    // and only the entries in use are checked.
    if (disk.FileCount == h.FileCount &&
        std::equal(disk.Offsets.begin(), disk.Offsets.begin() + disk.FileCount,
                   h.Offsets.begin()) &&
        disk.NeedsReIndex == h.NeedsReIndex && disk.FullCrcValid == h.FullCrcValid &&
        disk.FullCrc == h.FullCrc)
        return;
    Log("The bank was changed by another process; taking its offset table");
    h.FileCount = disk.FileCount;
    h.Offsets = disk.Offsets;
    h.NeedsReIndex = disk.NeedsReIndex;
    h.FullCrc = disk.FullCrc;
    h.FullCrcValid = disk.FullCrcValid;
}

namespace {

// The finished header bytes, the sealed folder texts that become StoredFolders, and the HeaderCrc
// that was written into the image.
struct BuiltHeader {
    HeaderImage image{};
    FolderTexts stored;
    std::uint32_t crc = 0;
};

// The header image of the record: folder slots sealed under the bank's key and HeaderCrc
// over them unsealed; or, with `keep` (the header on disk), the slots exactly as stored and
// HeaderCrc carried over from it.
BuiltHeader BuildHeader(BankEvents& events, Bank& bank, const HeaderImage* keep) {
    BankHeader& h = bank.header;
    events.LogMessage("========== WriteHeader(" + S(FileNamePart(h.BankPath)) + ")");
    h.Signature = S(kBankSignature);
    h.Version = kBankVersion;
    const auto tooLong = [&] {
        return BankIoError(IoErrorKind::TooLong, S(kOpWriteHeader), h.BankPath,
                           "A folder name is too long to be stored in the bank");
    };
    BuiltHeader out;
    FolderTexts plain;
    for (std::size_t i = 0; i < kFolderSlots; ++i) {
        if (keep) {
            out.stored[i] = GetText(std::span<const std::uint8_t>(*keep),
                                    header_offset::FolderSlot(i), header_width::Folders);
            plain[i] = out.stored[i];  // stands in for the unknown names; the CRC is carried
            continue;
        }
        plain[i] = Utf8ToWindows1252(h.Folders[i]);
        // The width check is made on the single-byte form under the bank's seal, before sealing.
        // An overlong name throws TooLong before anything is written.
        if (!FitsSealed(bank.Seal(), plain[i].size(), header_width::Folders)) throw tooLong();
        if (!plain[i].empty()) out.stored[i] = bank.Seal().SealString(plain[i]);
    }
    out.image = EncodeHeader(h, plain, out.stored, out.crc);
    // EncodeHeader's CRC was taken over the stored texts and not the real names, so in keep mode
    // both the folder bytes and the CRC are overwritten afterwards.
    if (keep) {
        // Byte for byte as read, the bytes after each text included.
        std::copy_n(keep->begin() + header_offset::Folders, header_offset::FolderTableSize,
                    out.image.begin() + header_offset::Folders);
        // CarriedHeaderCrc is given the disk image, its stored HeaderCrc and the new image, and
        // its result goes into the new image's HeaderCrc field.
        out.crc = CarriedHeaderCrc(
            *keep, GetLong(std::span<const std::uint8_t>(*keep), header_offset::HeaderCrc),
            out.image);
        PutLong(std::span<std::uint8_t>(out.image), header_offset::HeaderCrc, out.crc);
    }
    return out;
}

}  // namespace

// Writes straight to the file with no journal and syncs. HeaderCrc and StoredFolders in memory
// change only after the bytes are written and synced.
void WriteHeaderTo(BankEvents& events, File& file, Bank& bank) {
    events.CurrentOperation(kOpWriteHeader);
    BuiltHeader built = BuildHeader(events, bank, nullptr);
    file.WriteAt(0, built.image.data(), built.image.size());
    file.Sync();
    bank.header.HeaderCrc = built.crc;
    bank.header.StoredFolders = std::move(built.stored);
    events.LogMessage("Written " + std::to_string(built.image.size()) +
                      " bytes to bank file (header)");
}

// Builds one journal range per record, with the bytes now on disk as its before and the new image
// as its after. The header range is appended last, and all ranges go to WriteThroughJournal in one
// call. In-memory fields and m_image are updated only after that call returns, so a thrown write
// leaves them as they were.
void LockedBank::WriteInPlace(const std::vector<std::pair<std::uint32_t, RecordImage>>& records,
                              bool storedFolders, std::uint64_t lengthBefore) {
    m_events.CurrentOperation(kOpWriteHeader);
    HeaderImage onDisk{};
    if (m_file->ReadAt(0, onDisk.data(), onDisk.size()) != onDisk.size())
        Damaged(kOpWriteHeader, m_bank.header.BankPath, "The bank header is truncated");
    BuiltHeader built = BuildHeader(m_events, m_bank, storedFolders ? &onDisk : nullptr);
    std::vector<JournalRange> ranges;
    for (const auto& [offset, image] : records) {
        JournalRange r;
        r.offset = offset;
        r.before.resize(image.size());
        // A record that cannot be read in full would lie past the file's end, which stops the
        // write before anything is journalled.
        if (m_file->ReadAt(offset, r.before.data(), r.before.size()) != r.before.size())
            Damaged(kOpSetInfo, m_bank.header.BankPath, "A record lies outside the bank");
        r.after.assign(image.begin(), image.end());
        ranges.push_back(std::move(r));
    }
    ranges.push_back({0, std::vector<std::uint8_t>(onDisk.begin(), onDisk.end()),
                      std::vector<std::uint8_t>(built.image.begin(), built.image.end())});
    // m_journalLeft is passed so the journal code can record that a failed write left its journal
    // behind.
    WriteThroughJournal(m_fs, m_events, *m_file, m_bank.header.BankPath, std::move(ranges),
                        lengthBefore, kOpWriteHeader, m_journalLeft);
    m_bank.header.HeaderCrc = built.crc;
    m_bank.header.StoredFolders = std::move(built.stored);
    m_image = built.image;
    m_events.LogMessage("Written " + std::to_string(built.image.size()) +
                        " bytes to bank file (header)");
}

// The current header is read only to serve as the journal's before bytes; its read count is not
// checked. lengthBefore is 0 because nothing was appended.
void LockedBank::PutBackHeader(const HeaderImage& image) {
    HeaderImage onDisk{};
    (void)m_file->ReadAt(0, onDisk.data(), onDisk.size());
    WriteThroughJournal(m_fs, m_events, *m_file, m_bank.header.BankPath,
                        {{0, std::vector<std::uint8_t>(onDisk.begin(), onDisk.end()),
                          std::vector<std::uint8_t>(image.begin(), image.end())}},
                        0, kOpWriteHeader, m_journalLeft);
}

// Indexes are 1-based; 0 or anything beyond FileCount gives an invalid, all-zero record.
RawRecord LockedBank::Raw(std::size_t index) {
    if (index == 0 || index > m_bank.header.FileCount) return {};
    return ReadRawRecord(*m_file, m_file->Size(), m_bank.header.OffsetOf(index));
}

std::optional<BankedFileHeader> LockedBank::Record(std::size_t index) {
    // Unlike Raw, the index is bounded by kMaxBankedFiles and not by FileCount.
    if (index == 0 || index > kMaxBankedFiles) return std::nullopt;
    const RawRecord raw = ReadRawRecord(*m_file, m_file->Size(), m_bank.header.OffsetOf(index));
    if (!raw.valid()) {
        Log("The Banked File header was not valid!");
        return std::nullopt;
    }
    return DecodeRecord(raw.image, m_bank.Seal());
}

// Returns entries in bank-index order, skipping invalid records, while reading the file in offset
// order. Example: offsets 300, 100, 200 for indexes 1, 2, 3 are read as 2, 3, 1 and returned as 1,
// 2, 3.
std::vector<BankedFileEntry> LockedBank::List() {
    const BankHeader& h = m_bank.header;
    const std::uint64_t length = m_file->Size();
    // The count is capped at kMaxBankedFiles, so a large FileCount cannot size the vectors beyond
    // the table.
    const std::size_t count = std::min<std::size_t>(h.FileCount, kMaxBankedFiles);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i + 1;
    // One forward pass over the file.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return h.OffsetOf(a) < h.OffsetOf(b); });
    const SealContext& seal = m_bank.Seal();
    // Each entry's FileRef pins the index, its offset and a fingerprint of the record bytes;
    // Resolve checks all three later.
    const auto entry = [&](std::size_t i, const RawRecord& raw) {
        return BankedFileEntry{static_cast<std::uint16_t>(i), DecodeRecord(raw.image, seal),
                               FileRef(i, h.OffsetOf(i), RecordFingerprint(raw.image))};
    };
    std::vector<BankedFileEntry> entries;
    entries.reserve(count);
    // The usual case (offsets grow with the bank index, as adding and deleting keep them):
    // decode straight into the result, without a second copy of every record.
    if (std::is_sorted(order.begin(), order.end())) {
        for (std::size_t i = 1; i <= count; ++i) {
            const RawRecord raw = ReadRawRecord(*m_file, length, h.OffsetOf(i));
            if (raw.valid()) entries.push_back(entry(i, raw));
        }
        return entries;
    }
    // Slot 0 stays empty so that bank indexes map straight to positions.
    std::vector<std::optional<BankedFileEntry>> found(count + 1);
    for (const std::size_t i : order) {
        const RawRecord raw = ReadRawRecord(*m_file, length, h.OffsetOf(i));
        if (raw.valid()) found[i] = entry(i, raw);
    }
    for (std::size_t i = 1; i <= count; ++i)
        if (found[i]) entries.push_back(std::move(*found[i]));
    return entries;
}

// A pinned reference that no longer fits is Stale: an index out of range, a different offset, an
// invalid record or a changed fingerprint. An unpinned one fails only as NoRecord, for an
// out-of-range index or an invalid record. Its offset and fingerprint are never compared.
ChangeResult LockedBank::Resolve(const FileRef& file, RawRecord& out) {
    const BankHeader& h = m_bank.header;
    if (file.index == 0 || file.index > h.FileCount) {
        Log("No banked file has index " + std::to_string(file.index));
        return file.Pinned() ? ChangeResult::Stale : ChangeResult::NoRecord;
    }
    if (file.Pinned() && h.OffsetOf(file.index) != file.offset) {
        Log("Banked file " + std::to_string(file.index) + " is no longer the one listed");
        return ChangeResult::Stale;
    }
    out = ReadRawRecord(*m_file, m_file->Size(), h.OffsetOf(file.index));
    if (!out.valid()) {
        Log("The Banked File header was not valid!");
        return file.Pinned() ? ChangeResult::Stale : ChangeResult::NoRecord;
    }
    if (file.Pinned() && RecordFingerprint(out.image) != file.fingerprint) {
        Log("Banked file " + std::to_string(file.index) + " is no longer the one listed");
        return ChangeResult::Stale;
    }
    return ChangeResult::Done;
}

// Reads from the end of the header to the file's length in buffers of eight kCopyChunk. After each
// read it updates the running CRC, then the progress, then pending events. A zero-byte read ends
// the loop early, so a file that shrinks meanwhile yields the CRC of what was read.
std::uint32_t LockedBank::FullCrc() {
    m_events.CurrentOperation(kOpFullCrc);
    ProgressScope progress(m_events, ProgressWindow::Status, "Generating Full File CRC...");
    const std::uint64_t length = m_file->Size();
    std::vector<std::uint8_t> buf(kCopyChunk * 8);
    std::uint32_t crc = kCrcStart;
    std::uint64_t pos = kBankHeaderSize;
    while (pos < length) {
        const std::size_t n = m_file->ReadAt(
            pos, buf.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - pos)));
        if (n == 0) break;
        crc = CrcUpdate(crc, buf.data(), n);
        pos += n;
        progress.Step(pos - kBankHeaderSize, length - kBankHeaderSize);
        m_events.ProcessPending();
    }
    return CrcFinish(crc);
}

}  // namespace cofferlane::engine
