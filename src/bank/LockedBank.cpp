/*
 * Holds one bank file open and locked for an engine operation and works on the BankHeader kept in
 * m_bank.record, which every method shares. OpenLocked retries until the locked handle is the file
 * the path names. ReadHeader checks the whole on-disk header before it replaces the record and
 * unseals the folder names, while Refresh takes only the offset table, count and CRC flags from
 * disk. WriteHeaderTo encodes the record and puts the old bytes back if the write fails. Record
 * reads go through ReadRawRecord, which gives an all-zero, invalid record for anything outside the
 * file; List, Resolve and FullCrc read through the same locked handle.
 */
#include "LockedBank.h"

#include <algorithm>
#include <span>

#include "BankCrc.h"
#include "BankIoError.h"
#include "EngineInternal.h"
#include "Windows1252.h"

namespace cofferlane::engine {
namespace {

// These status texts are sent through StatusMessage when ReadHeader or DamagedHeader turns a file
// down.
constexpr std::string_view kNotABankStatus = "That was is not a real Cofferlane Bank File!";
constexpr std::string_view kVersionText =
    "The bank you are trying to open was create with an older version of Cofferlane Check the "
    "about box for where obtain an update";
constexpr std::string_view kDamagedStatus = "That bank file is damaged and cannot be used safely!";

// Cuts by bytes; ReadHeader applies it to Windows-1252 text before converting to UTF-8, so a cut
// never splits a character there.
std::string FitAnsi(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// Needs at least 17 bytes read, the 16-wide text at position 0 equal to kBankSignature, and byte 0
// equal to that signature's length.
bool HasBankSignature(const HeaderImage& img, std::size_t readCount) {
    return readCount >= 17 &&
           GetText(std::span<const std::uint8_t>(img), 0, 16) == kBankSignature &&
           img[0] == kBankSignature.size();
}

}  // namespace

// The sum is done in 64 bits so that an offset near the 32-bit limit plus the record size cannot
// wrap and pass the bounds check; offsets inside the bank header are refused as well.
RawRecord ReadRawRecord(File& f, std::uint64_t fileLength, std::uint32_t offset) {
    RawRecord raw;
    if (offset < kBankHeaderSize || offset + std::uint64_t{kBankedFileHeaderSize} > fileLength)
        return raw;  // all zero: not valid
    if (f.ReadAt(offset, raw.image.data(), raw.image.size()) != raw.image.size()) raw.image.fill(0);
    return raw;
}

// The key counts as unchanged only when all three of sealed password, cipher code and IV text
// match.
void RefuseChangedKey(const BankHeader& held, const BankHeader& disk, std::string_view operation) {
    if (disk.SealedPassword == held.SealedPassword && disk.CipherCode == held.CipherCode &&
        disk.IvText == held.IvText)
        return;
    throw BankIoError(IoErrorKind::Other, S(operation), held.BankPath,
                      "The bank's password was changed by another process; open it again");
}

std::unique_ptr<File> OpenLocked(FileSystem& fs, const std::string& path, bool write,
                                 std::string_view operation) {
    // Attempts 0 to 3 give four opens at most; after the fourth, the file is returned even if the
    // identities still differ.
    for (int attempt = 0;; ++attempt) {
        auto file = fs.Open(path, write ? OpenMode::ReadWrite : OpenMode::Read, operation);
        // A lock held elsewhere is not retried: it fails the operation at once as InUse.
        if (!file->TryLock(write))
            throw BankIoError(IoErrorKind::InUse, S(operation), path, S(kInUseCause));
        const FileIdentity id = file->Identity();
        // An empty identity means the handle reports none, so there is nothing to compare against
        // the path.
        if (id == FileIdentity{}) return file;
        // Inspect does not follow a final link; a bank reached through one is checked at the
        // link's target.
        EntryInfo now = fs.Inspect(path);
        if (now.type == EntryType::Link) now = fs.Inspect(fs.Resolve(path));
        // The same device and inode mean the path still names the file that was locked; otherwise
        // the path was replaced and the loop opens again.
        if ((now.device == id.device && now.inode == id.inode) || attempt >= 3) return file;
    }
}

// Opening and locking happen in the initializer list, so a throw leaves no LockedBank at all.
LockedBank::LockedBank(BankEvents& events, FileSystem& fs, Bank& bank, bool write,
                       std::string_view operation)
    : m_events(events),
      m_fs(fs),
      m_bank(bank),
      m_file(OpenLocked(fs, bank.record.BankPath, write, operation)) {}

HeaderStatus LockedBank::DamagedHeader(const std::string& why) {
    Log("Damaged bank header: " + why);
    m_events.StatusMessage(kDamagedStatus);
    return HeaderStatus::Damaged;
}

// Checks run in this order: signature (NotABank), truncation (Damaged), older version
// (VersionConflict), structure (Damaged), changed key (throws), unknown cipher (Damaged). The
// record is replaced only after all of them pass, so a refused header leaves the previous record
// untouched.
HeaderStatus LockedBank::ReadHeader() {
    m_events.CurrentOperation(kOpReadHeader);
    Log("========== ReadHeader(" + S(FileNamePart(m_bank.record.BankPath)) + ")");
    HeaderImage img{};
    const std::size_t n = m_file->ReadAt(0, img.data(), img.size());
    const std::uint64_t length = m_file->Size();
    Log("Read " + std::to_string(n) + " bytes from bank file (header)");
    if (!HasBankSignature(img, n)) {
        m_events.StatusMessage(kNotABankStatus);
        return HeaderStatus::NotABank;
    }
    if (n < kBankHeaderSize) return DamagedHeader("the header is truncated");
    BankHeader h;
    DecodeHeader(img, h);
    // The path is not part of the header image, so it is carried over from the record being
    // replaced.
    h.BankPath = m_bank.record.BankPath;
    if (h.Version < kBankVersion) {
        m_events.Warning("Version Conflict", kVersionText, MessageIcon::Exclamation);
        m_events.StatusMessage(kVersionText);
        return HeaderStatus::VersionConflict;
    }
    if (auto problem = StructureProblem(h, length)) return DamagedHeader(*problem);
    // A record with no sealed password yet, as on a first open, accepts whatever key the file
    // holds.
    if (!m_bank.record.SealedPassword.empty()) RefuseChangedKey(m_bank.record, h, kOpReadHeader);
    if (SelectCipher(h.CipherCode).family == CipherFamily::None)
        return DamagedHeader("unknown cipher code " + std::to_string(h.CipherCode));
    Log("Bank file contains " + std::to_string(h.FileCount) + " banked files");
    m_bank.record = std::move(h);
    // The folders are unsealed only once the new record is in place, with the seal context fetched
    // after that point.
    const SealContext& seal = m_bank.Seal();
    for (std::size_t i = 0; i < kFolderSlots; ++i) {
        const std::string& sealed = m_bank.record.StoredFolders[i];
        // An empty sealed slot gives an empty folder without unsealing; otherwise the unsealed
        // text is cut to 200 bytes before conversion.
        m_bank.record.Folders[i] = sealed.empty()
                                       ? std::string()
                                       : Windows1252ToUtf8(FitAnsi(seal.UnsealString(sealed), 200));
    }
    return HeaderStatus::Ok;
}

// Unlike ReadHeader, a bad header here throws rather than returning a status, and the key check
// always runs.
void LockedBank::Refresh(std::string_view operation) {
    HeaderImage img{};
    const std::size_t n = m_file->ReadAt(0, img.data(), img.size());
    const std::uint64_t length = m_file->Size();
    // The length test comes first, so a header shorter than kBankHeaderSize is reported the same
    // way as a missing signature.
    if (n < kBankHeaderSize || !HasBankSignature(img, n))
        Damaged(operation, m_bank.record.BankPath, "The bank header is no longer valid");
    BankHeader disk;
    DecodeHeader(img, disk);
    if (StructureProblem(disk, length))
        Damaged(operation, m_bank.record.BankPath, "The bank header is no longer valid");
    RefuseChangedKey(m_bank.record, disk, operation);
    BankHeader& h = m_bank.record;
    // Only the first FileCount offsets are compared, and the counts are already equal, so unused
    // slots beyond the count never cause a refresh.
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

void LockedBank::WriteHeader(bool storedFolders) {
    WriteHeaderTo(m_events, *m_file, m_bank, storedFolders);
}

// Stamps the current signature and version, converts each folder to Windows-1252 and fills the
// stored slots. With storedFolders they are copied as read, cut to 200; otherwise each non-empty
// folder is sealed afresh and an empty one stays empty. A folder over 200 bytes, plain or sealed,
// throws TooLong before anything touches the file.
void WriteHeaderTo(BankEvents& events, File& file, Bank& bank, bool storedFolders) {
    events.CurrentOperation(kOpWriteHeader);
    BankHeader& h = bank.record;
    events.LogMessage("========== WriteHeader(" + S(FileNamePart(h.BankPath)) + ")");
    h.Signature = S(kBankSignature);
    h.Version = kBankVersion;
    const auto tooLong = [&] {
        return BankIoError(IoErrorKind::TooLong, S(kOpWriteHeader), h.BankPath,
                           "A folder name is too long to be stored in the bank");
    };
    FolderTexts plain;
    FolderTexts stored;
    for (std::size_t i = 0; i < kFolderSlots; ++i) {
        plain[i] = Utf8ToWindows1252(h.Folders[i]);
        if (plain[i].size() > 200) throw tooLong();
        if (storedFolders) {
            stored[i] = FitAnsi(h.StoredFolders[i], 200);
        } else if (!plain[i].empty()) {
            stored[i] = bank.Seal().SealString(plain[i]);
            if (stored[i].size() > 200) throw tooLong();
        }
    }
    std::uint32_t headerCrc = 0;
    const HeaderImage img = EncodeHeader(h, plain, stored, headerCrc);
    // A header write cut short (a full copy-on-write disk, an I/O error) leaves old and new
    // bytes mixed, e.g. an offset table half shifted: put the old header back.
    HeaderImage old{};
    // A file shorter than the header gives a short read, and then no restore is tried after a
    // failed write.
    const bool hadHeader = file.ReadAt(0, old.data(), old.size()) == old.size();
    try {
        file.WriteAt(0, img.data(), img.size());
        file.Sync();
    } catch (...) {
        // A failure while restoring is swallowed, so the rethrow reports the first error.
        if (hadHeader) {
            try {
                file.WriteAt(0, old.data(), old.size());
                file.Sync();
            } catch (...) {  // the first error is the one to report
            }
        }
        throw;
    }
    // The record takes the new CRC and sealed folders only after the write and sync succeeded, so
    // it never claims bytes that are not on disk.
    h.HeaderCrc = headerCrc;
    h.StoredFolders = std::move(stored);
    events.LogMessage("Written " + std::to_string(img.size()) + " bytes to bank file (header)");
}

// Bank indexes start at 1; 0 or any index past FileCount gives an all-zero, invalid record.
RawRecord LockedBank::Raw(std::size_t index) {
    if (index == 0 || index > m_bank.record.FileCount) return {};
    return ReadRawRecord(*m_file, m_file->Size(), m_bank.record.OffsetOf(index));
}

std::optional<BankedFileHeader> LockedBank::Record(std::size_t index) {
    // This bound is kMaxBankedFiles rather than FileCount; the offset comes straight from
    // OffsetOf(index).
    if (index == 0 || index > kMaxBankedFiles) return std::nullopt;
    const RawRecord raw = ReadRawRecord(*m_file, m_file->Size(), m_bank.record.OffsetOf(index));
    if (!raw.valid()) {
        Log("The Banked File header was not valid!");
        return std::nullopt;
    }
    return DecodeRecord(raw.image, m_bank.Seal());
}

std::vector<BankedFileEntry> LockedBank::List() {
    const BankHeader& h = m_bank.record;
    const std::uint64_t length = m_file->Size();
    // The count is capped at kMaxBankedFiles, and invalid records are left out of the result,
    // which is always in bank-index order.
    const std::size_t count = std::min<std::size_t>(h.FileCount, kMaxBankedFiles);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i + 1;
    // One forward pass over the file.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return h.OffsetOf(a) < h.OffsetOf(b); });
    const SealContext& seal = m_bank.Seal();
    const auto entry = [&](std::size_t i, const RawRecord& raw) {
        return BankedFileEntry{static_cast<std::uint16_t>(i), DecodeRecord(raw.image, seal),
                               FileRef(i, h.OffsetOf(i), RecordStamp(raw.image))};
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
    // One slot per bank index, with slot 0 unused, so the records can be put back into index
    // order.
    std::vector<std::optional<BankedFileEntry>> found(count + 1);
    for (const std::size_t i : order) {
        const RawRecord raw = ReadRawRecord(*m_file, length, h.OffsetOf(i));
        if (raw.valid()) found[i] = entry(i, raw);
    }
    for (std::size_t i = 1; i <= count; ++i)
        if (found[i]) entries.push_back(std::move(*found[i]));
    return entries;
}

// A pinned reference must also match its listed offset and record stamp. Every failure of a pinned
// reference is Stale, while an unpinned one fails only on index or validity, as NoRecord.
ChangeResult LockedBank::Resolve(const FileRef& file, RawRecord& out) {
    const BankHeader& h = m_bank.record;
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
    if (file.Pinned() && RecordStamp(out.image) != file.stamp) {
        Log("Banked file " + std::to_string(file.index) + " is no longer the one listed");
        return ChangeResult::Stale;
    }
    return ChangeResult::Done;
}

// Reads from the end of the header to the current size in chunks of eight kCopyChunk. Progress
// counts only the bytes after the header, and ProcessPending runs once per chunk.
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
        // A read that returns nothing, as when the file shrank, ends the loop, and the CRC covers
        // what was read.
        if (n == 0) break;
        crc = CrcUpdate(crc, buf.data(), n);
        pos += n;
        progress.Step(pos - kBankHeaderSize, length - kBankHeaderSize);
        m_events.ProcessPending();
    }
    return CrcFinish(crc);
}

}  // namespace cofferlane::engine
