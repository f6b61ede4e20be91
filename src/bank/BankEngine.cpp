// The engine routines: everything that reads or changes a bank file.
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
//     it, followed by a sync of its folder; the old bytes are overwritten only afterwards,
//     through the still-open old file.
//  4. A batch of additions is all or nothing: it only appends after the old end of the file,
//     and on any failure the file is truncated back to its old length and its old header
//     bytes are written back, so the bank is byte for byte as before.
//  5. One writer per bank: every routine holds the bank's advisory lock (exclusive to change,
//     shared to read) for its whole length, on the file that its path names.
//  6. A header write never changes the file's length or any byte after the header, and the
//     folder table reaches the file sealed under the bank's real key: after a wrong password
//     the slots go back exactly as they were read.
//  7. Nothing decrypted is written into the bank, and no plaintext is written anywhere but at
//     the target, first under a temporary owner-only name in the target's own folder.
//  8. Every operation that changes anything after the header clears FullCrcValid in the same
//     header write; only the full-file CRC command sets it.
//  9. Nothing read from a bank is trusted: counts, offsets and sizes are checked against the
//     file before use, and a stored name is reduced to a plain file name before it becomes
//     part of a path.
// 10. Every unfinished file written beside a bank or a target (a new bank, a re-indexed copy,
//     an extracted plaintext) is locked by its writer until it is renamed into place. One
//     that nobody holds was left by a killed process, and the next routine that writes such
//     files there wipes it.

#include "BankEngine.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>
#include <set>

#include "BankCrc.h"
#include "BankIoError.h"
#include "SafeName.h"
#include "TempFolder.h"
#include "Windows1252.h"

namespace cofferlane {
namespace {

constexpr std::string_view kOpReadHeader = "Reading Bank Header";
constexpr std::string_view kOpWriteHeader = "Writing bank header";
constexpr std::string_view kOpCreate = "Creating bank file";
constexpr std::string_view kOpAdd = "Adding a file to the bank";
constexpr std::string_view kOpGet = "Extracting file from bank";
constexpr std::string_view kOpInfo = "Obtaining Banked File Information";
constexpr std::string_view kOpSetInfo = "Saving Banked File Information";
constexpr std::string_view kOpReIndex = "Re-indexing bank";
constexpr std::string_view kOpReIndexBank = "Reindexing bank";
constexpr std::string_view kOpFullCrc = "Generating Full File CRC";

constexpr std::string_view kNotABankStatus = "That was is not a real Cofferlane Bank File!";
constexpr std::string_view kVersionText =
    "The bank you are trying to open was create with an older version of Cofferlane Check the "
    "about box for where obtain an update";
constexpr std::string_view kDamagedStatus = "That bank file is damaged and cannot be used safely!";
constexpr std::string_view kBreachCaption = "POSSIBLE SECURITY BREACH";
constexpr std::string_view kBreachText =
    "The unscrambled file failed the CRC check!\nThis bank may have been tampered with or "
    "corrupted!";

std::string S(std::string_view v) {
    return std::string(v);
}

std::string DirectoryOf(const std::string& path) {
    const auto pos = path.find_last_of('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

std::string RandomTag() {
    std::random_device rd;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 10; ++i) s += kDigits[rd() % (sizeof(kDigits) - 1)];
    return s;
}

class ProgressScope {
  public:
    ProgressScope(BankEvents& events, ProgressWindow window, std::string_view caption)
        : m_events(events), m_window(window) {
        m_events.ProgressBegin(window, caption);
    }
    ~ProgressScope() { m_events.ProgressEnd(m_window); }
    void Step(std::uint64_t done, std::uint64_t total) {
        const int percent =
            total / 100 >= 1 ? static_cast<int>(std::min<std::uint64_t>(100, done / (total / 100)))
                             : 0;
        if (percent != m_last) {
            m_events.ProgressStep(m_window, percent);
            m_last = percent;
        }
    }

  private:
    BankEvents& m_events;
    ProgressWindow m_window;
    int m_last = -1;
};

[[noreturn]] void Damaged(std::string_view operation, const std::string& path, std::string cause) {
    throw BankIoError(IoErrorKind::Damaged, S(operation), path, std::move(cause));
}

// Opens the bank file and takes its lock; retries when the path was replaced by another
// process between the open and the lock (a re-index), so the lock is on the live file.
std::unique_ptr<File> OpenLocked(FileSystem& fs, const std::string& path, bool write,
                                 std::string_view operation) {
    for (int attempt = 0;; ++attempt) {
        auto file = fs.Open(path, write ? OpenMode::ReadWrite : OpenMode::Read, operation);
        if (!file->TryLock(write))
            throw BankIoError(IoErrorKind::InUse, S(operation), path, S(kInUseCause));
        const FileIdentity id = file->Identity();
        const EntryInfo now = fs.Inspect(path);
        if (id == FileIdentity{} || (now.device == id.device && now.inode == id.inode) ||
            attempt >= 3)
            return file;
    }
}

// Creates an unfinished file beside its final name and locks it for as long as it is open,
// which marks it as live for SweepUnfinished.
std::unique_ptr<File> CreateUnfinished(FileSystem& fs, const std::string& path,
                                       std::string_view operation) {
    auto file = fs.Open(path, OpenMode::CreateNew, operation, true);
    if (!file->TryLock(true))
        throw BankIoError(IoErrorKind::InUse, S(operation), path, S(kInUseCause));
    return file;
}

// Wipes the unfinished files in `dir` named prefix...suffix that a killed process left: ours,
// plain files, and held by no live operation.
void SweepUnfinished(FileSystem& fs, BankEvents& events, const std::string& dir,
                     std::string_view prefix, std::string_view suffix, std::string_view operation) {
    std::vector<std::string> names;
    try {
        names = fs.List(dir, operation);
    } catch (const BankIoError&) {
        return;  // an unreadable folder: the write that follows reports it if it matters
    }
    for (const std::string& name : names) {
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        const std::string path = dir + "/" + name;
        const EntryInfo info = fs.Inspect(path);
        if (info.type != EntryType::File || info.owner != fs.CurrentUser()) continue;
        try {
            const auto held = fs.Open(path, OpenMode::ReadWrite, operation, true);
            if (!held->TryLock(true)) continue;  // its writer is still at work
            WipeFile(path, events, fs);
        } catch (const BankIoError&) {
            // Vanished or not ours to touch: it is left as it is.
        }
    }
}

// ---- header image ----

void DecodeHeader(const HeaderImage& img, BankHeader& h) {
    using namespace header_offset;
    const std::span<const std::uint8_t> v(img);
    h.Signature = GetText(v, Signature, 16);
    h.SealedPassword = GetText(v, SealedPassword, 250);
    h.Version = GetWord(v, Version);
    h.FileCount = GetWord(v, FileCount);
    for (std::size_t i = 0; i < kMaxBankedFiles; ++i) h.Offsets[i] = GetLong(v, Offsets + 4 * i);
    std::copy_n(img.begin() + IvText, h.IvText.size(), h.IvText.begin());
    h.FullCrc = GetLong(v, FullCrc);
    h.FullCrcValid = img[FullCrcValid] != 0;
    h.CipherCode = GetWord(v, CipherCode);
    h.NeedsReIndex = img[NeedsReIndex] != 0;
    h.AttemptsPending = img[AttemptsPending] != 0;
    h.AttemptCount = GetWord(v, AttemptCount);
    for (std::size_t i = 0; i < kAttemptSlots; ++i)
        h.AttemptLog[i] = Windows1252ToUtf8(GetText(v, AttemptLog + 201 * i, 200));
    for (std::size_t i = 0; i < kFolderSlots; ++i)
        h.StoredFolders[i] = GetText(v, Folders + 201 * i, 200);
    for (std::size_t i = 0; i < kCommentLines; ++i)
        h.BankComments[i] = GetText(v, BankComments + 251 * i, 250);
    h.HeaderCrc = GetLong(v, HeaderCrc);
}

std::string FitAnsi(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// ---- records ----

struct RawRecord {
    RecordImage image{};
    bool valid() const {
        return GetText(std::span<const std::uint8_t>(image), record_offset::Signature, 8) ==
               kBankedFileSignature;
    }
    std::uint32_t size() const {
        return GetLong(std::span<const std::uint8_t>(image), record_offset::Size);
    }
};

BankedFileHeader DecodeRecord(const RecordImage& img, const SealContext& seal) {
    using namespace record_offset;
    const std::span<const std::uint8_t> v(img);
    BankedFileHeader r;
    r.Signature = GetText(v, Signature, 8);
    r.FileName = Windows1252ToUtf8(FitAnsi(seal.UnsealString(GetText(v, FileName, 250)), 250));
    const std::string comment = GetText(v, Comment, 200);
    if (!comment.empty()) r.Comment = Windows1252ToUtf8(FitAnsi(seal.UnsealString(comment), 200));
    r.OriginalDir =
        Windows1252ToUtf8(FitAnsi(seal.UnsealString(GetText(v, OriginalDir, 250)), 250));
    std::copy_n(img.begin() + Reserved, 4, r.Reserved.begin());
    r.Folder = Windows1252ToUtf8(GetText(v, Folder, 250));
    r.BankIndex = GetWord(v, BankIndex);
    r.Size = GetLong(v, Size);
    std::copy_n(img.begin() + Icon, kIconImageSize, r.Icon.begin());
    r.Crc = GetLong(v, Crc);
    return r;
}

// Drops leading directories of an ANSI path until `fits` accepts it; nullopt when even the
// bare name does not fit.
template <class Fits>
std::optional<std::string> DropLeadingDirectories(std::string ansi, Fits fits) {
    while (!fits(ansi)) {
        const auto start = ansi.find_first_not_of("/\\");
        if (start == std::string::npos) return std::nullopt;
        const auto sep = ansi.find_first_of("/\\", start);
        if (sep == std::string::npos) return std::nullopt;
        ansi.erase(0, sep + 1);
    }
    return ansi;
}

// Builds the stored record: texts sealed, each fitting its field (never stored cut).
RecordImage EncodeRecord(const BankedFileHeader& r, const SealContext& seal, bool sealComment,
                         std::string_view operation, const std::string& bankPath) {
    using namespace record_offset;
    RecordImage img{};
    const std::span<std::uint8_t> v(img);
    PutText(v, Signature, 8, kBankedFileSignature);

    const auto fits = [&](std::size_t width) {
        return
            [&seal, width](const std::string& a) { return seal.SealedLength(a.size()) <= width; };
    };
    const auto name = DropLeadingDirectories(Utf8ToWindows1252(r.FileName), fits(250));
    if (!name)
        throw BankIoError(IoErrorKind::TooLong, S(operation), bankPath,
                          "The file name is too long to be stored in the bank: " + r.FileName);
    PutText(v, FileName, 250, seal.SealString(*name));

    if (sealComment) {
        const std::string comment = Utf8ToWindows1252(r.Comment);
        if (seal.SealedLength(comment.size()) > 200)
            throw BankIoError(IoErrorKind::TooLong, S(operation), bankPath,
                              "The comment is too long to be stored in the bank");
        PutText(v, Comment, 200, seal.SealString(comment));
    }
    const std::string dir = Utf8ToWindows1252(r.OriginalDir);
    // A source folder too long for its field is left out rather than stored unreadable.
    PutText(v, OriginalDir, 250, seal.SealedLength(dir.size()) <= 250 ? seal.SealString(dir) : "");
    std::copy(r.Reserved.begin(), r.Reserved.end(), img.begin() + Reserved);
    const std::string folder = Utf8ToWindows1252(r.Folder);
    if (folder.size() > 250)
        throw BankIoError(IoErrorKind::TooLong, S(operation), bankPath,
                          "The folder name is too long");
    PutText(v, Folder, 250, folder);
    PutWord(v, BankIndex, r.BankIndex);
    PutLong(v, Size, r.Size);
    std::copy(r.Icon.begin(), r.Icon.end(), img.begin() + Icon);
    PutLong(v, Crc, r.Crc);
    return img;
}

RawRecord ReadRawRecord(File& f, std::uint64_t fileLength, std::uint32_t offset) {
    RawRecord raw;
    if (offset < kBankHeaderSize || offset + std::uint64_t{kBankedFileHeaderSize} > fileLength) {
        raw.image.fill(0);
        return raw;  // not valid
    }
    if (f.ReadAt(offset, raw.image.data(), raw.image.size()) != raw.image.size()) raw.image.fill(0);
    return raw;
}

// True when bytes follow the last record's data that no record owns: what an addition left
// when it was killed before its header write, or a deleted file's bytes at the end.
bool HasTrailingDeadSpace(File& f, const BankHeader& h, std::uint64_t fileLength) {
    std::uint32_t last = 0;
    for (std::size_t i = 1; i <= h.FileCount; ++i) last = std::max(last, h.OffsetOf(i));
    if (last == 0) return fileLength > kBankHeaderSize;
    const RawRecord r = ReadRawRecord(f, fileLength, last);
    return r.valid() && std::uint64_t{last} + kBankedFileHeaderSize + r.size() < fileLength;
}

}  // namespace

std::string_view ResultText(HeaderStatus status) noexcept {
    switch (status) {
        case HeaderStatus::Ok:
            return "";
        case HeaderStatus::NotABank:
            return "Not A Real Bank File!!!";
        case HeaderStatus::VersionConflict:
            return "Version Problem";
        case HeaderStatus::Damaged:
            return "Damaged Bank File!!!";
    }
    return "";
}

BankEngine::BankEngine(BankEvents& events, FileSystem& fs) : m_events(events), m_fs(fs) {}

// ======================================================================== internals

namespace detail {

struct Ops {
    BankEvents& ev;
    FileSystem& fs;

    void Log(std::string_view s) { ev.LogMessage(s); }

    HeaderStatus ReadHeaderOn(File& f, Bank& bank) {
        ev.CurrentOperation(kOpReadHeader);
        Log("========== ReadHeader(" + S(FileNamePart(bank.record.BankPath)) + ")");
        HeaderImage img{};
        const std::size_t n = f.ReadAt(0, img.data(), img.size());
        const std::uint64_t length = f.Size();
        Log("Read " + std::to_string(n) + " bytes from bank file (header)");
        if (n < 17 || GetText(std::span<const std::uint8_t>(img), 0, 16) != kBankSignature ||
            img[0] != kBankSignature.size()) {
            ev.StatusMessage(kNotABankStatus);
            return HeaderStatus::NotABank;
        }
        if (n < kBankHeaderSize) return DamagedHeader("the header is truncated");
        BankHeader h;
        DecodeHeader(img, h);
        h.BankPath = bank.record.BankPath;
        if (h.Version < kBankVersion) {
            ev.Warning("Version Conflict", kVersionText, MessageIcon::Exclamation);
            ev.StatusMessage(kVersionText);
            return HeaderStatus::VersionConflict;
        }
        if (h.FileCount > kMaxBankedFiles)
            return DamagedHeader("it claims " + std::to_string(h.FileCount) + " files");
        if (SelectCipher(h.CipherCode).family == CipherFamily::None)
            return DamagedHeader("unknown cipher code " + std::to_string(h.CipherCode));
        for (std::size_t i = 1; i <= h.FileCount; ++i) {
            const std::uint64_t off = h.OffsetOf(i);
            if (off < kBankHeaderSize || off + kBankedFileHeaderSize > length)
                return DamagedHeader("the offset of file " + std::to_string(i) +
                                     " lies outside the file");
        }
        Log("Bank file contains " + std::to_string(h.FileCount) + " banked files");
        bank.record = std::move(h);
        const SealContext& seal = bank.Seal();
        for (std::size_t i = 0; i < kFolderSlots; ++i) {
            const std::string& sealed = bank.record.StoredFolders[i];
            bank.record.Folders[i] =
                sealed.empty() ? std::string()
                               : Windows1252ToUtf8(FitAnsi(seal.UnsealString(sealed), 200));
        }
        return HeaderStatus::Ok;
    }

    // The offset table on disk is the truth: another process may have added, deleted or
    // re-indexed since this record was read. When the file's structure differs from the
    // record's, the record takes the file's offsets, count and flags; everything else the
    // caller holds (folders, comments, attempt log) is kept.
    void Refresh(File& f, Bank& bank, std::string_view operation) {
        HeaderImage img{};
        const std::size_t n = f.ReadAt(0, img.data(), img.size());
        const std::uint64_t length = f.Size();
        if (n < kBankHeaderSize ||
            GetText(std::span<const std::uint8_t>(img), 0, 16) != kBankSignature)
            Damaged(operation, bank.record.BankPath, "The bank header is no longer valid");
        BankHeader disk;
        DecodeHeader(img, disk);
        if (disk.FileCount > kMaxBankedFiles)
            Damaged(operation, bank.record.BankPath, "The bank header is no longer valid");
        for (std::size_t i = 1; i <= disk.FileCount; ++i)
            if (disk.OffsetOf(i) < kBankHeaderSize ||
                disk.OffsetOf(i) + std::uint64_t{kBankedFileHeaderSize} > length)
                Damaged(operation, bank.record.BankPath, "The bank header is no longer valid");
        BankHeader& h = bank.record;
        if (disk.FileCount == h.FileCount &&
            std::equal(disk.Offsets.begin(), disk.Offsets.begin() + disk.FileCount,
                       h.Offsets.begin()))
            return;
        Log("The bank was changed by another process; taking its offset table");
        h.FileCount = disk.FileCount;
        h.Offsets = disk.Offsets;
        h.NeedsReIndex = disk.NeedsReIndex;
        h.FullCrc = disk.FullCrc;
        h.FullCrcValid = disk.FullCrcValid;
    }

    HeaderStatus DamagedHeader(const std::string& why) {
        Log("Damaged bank header: " + why);
        ev.StatusMessage(kDamagedStatus);
        return HeaderStatus::Damaged;
    }

    // The header image as it will be written, with HeaderCrc computed over the unsealed folder
    // table. storedFolders: put back the slots as read (after a wrong password).
    HeaderImage BuildHeader(Bank& bank, bool storedFolders,
                            std::array<std::string, kFolderSlots>& sealedOut) {
        using namespace header_offset;
        BankHeader& h = bank.record;
        h.Signature = S(kBankSignature);
        h.Version = kBankVersion;
        HeaderImage img{};
        const std::span<std::uint8_t> v(img);
        PutText(v, Signature, 16, h.Signature);
        PutText(v, SealedPassword, 250, FitAnsi(h.SealedPassword, 250));
        PutWord(v, Version, h.Version);
        PutText(v, BankPath, 250, FitAnsi(Utf8ToWindows1252(h.BankPath), 250));
        PutWord(v, FileCount, h.FileCount);
        for (std::size_t i = 0; i < kMaxBankedFiles; ++i) PutLong(v, Offsets + 4 * i, h.Offsets[i]);
        std::copy(h.IvText.begin(), h.IvText.end(), img.begin() + IvText);
        PutLong(v, FullCrc, h.FullCrc);
        img[FullCrcValid] = h.FullCrcValid ? 1 : 0;
        PutWord(v, CipherCode, h.CipherCode);
        img[NeedsReIndex] = h.NeedsReIndex ? 1 : 0;
        img[AttemptsPending] = h.AttemptsPending ? 1 : 0;
        PutWord(v, AttemptCount, h.AttemptCount);
        for (std::size_t i = 0; i < kAttemptSlots; ++i)
            PutText(v, AttemptLog + 201 * i, 200, FitAnsi(Utf8ToWindows1252(h.AttemptLog[i]), 200));
        std::array<std::string, kFolderSlots> plain;
        for (std::size_t i = 0; i < kFolderSlots; ++i) {
            plain[i] = Utf8ToWindows1252(h.Folders[i]);
            if (plain[i].size() > 200)
                throw BankIoError(IoErrorKind::TooLong, S(kOpWriteHeader), h.BankPath,
                                  "A folder name is too long to be stored in the bank");
            PutText(v, Folders + 201 * i, 200, plain[i]);
        }
        for (std::size_t i = 0; i < kCommentLines; ++i)
            PutText(v, BankComments + 251 * i, 250, FitAnsi(h.BankComments[i], 250));
        h.HeaderCrc = CrcFinish(CrcUpdate(kCrcStart, img.data(), kHeaderCrcRange));
        PutLong(v, HeaderCrc, h.HeaderCrc);

        const SealContext* seal = storedFolders ? nullptr : &bank.Seal();
        for (std::size_t i = 0; i < kFolderSlots; ++i) {
            if (storedFolders) {
                sealedOut[i] = FitAnsi(h.StoredFolders[i], 200);
            } else if (!plain[i].empty()) {
                sealedOut[i] = seal->SealString(plain[i]);
                if (sealedOut[i].size() > 200)
                    throw BankIoError(IoErrorKind::TooLong, S(kOpWriteHeader), h.BankPath,
                                      "A folder name is too long to be stored in the bank");
            } else {
                sealedOut[i].clear();
            }
            PutText(v, Folders + 201 * i, 200, sealedOut[i]);
        }
        return img;
    }

    void WriteHeaderOn(File& f, Bank& bank, bool storedFolders = false) {
        ev.CurrentOperation(kOpWriteHeader);
        Log("========== WriteHeader(" + S(FileNamePart(bank.record.BankPath)) + ")");
        std::array<std::string, kFolderSlots> sealed;
        const HeaderImage img = BuildHeader(bank, storedFolders, sealed);
        // A header write cut short (a full copy-on-write disk, an I/O error) leaves old and
        // new bytes mixed, e.g. an offset table half shifted: put the old header back.
        HeaderImage old{};
        const bool hadHeader = f.ReadAt(0, old.data(), old.size()) == old.size();
        try {
            f.WriteAt(0, img.data(), img.size());
            f.Sync();
        } catch (...) {
            if (hadHeader) {
                try {
                    f.WriteAt(0, old.data(), old.size());
                    f.Sync();
                } catch (...) {  // the first error is the one to report
                }
            }
            throw;
        }
        bank.record.StoredFolders = std::move(sealed);
        Log("Written " + std::to_string(img.size()) + " bytes to bank file (header)");
    }

    // Reads and unseals one record; nullopt when it is not valid.
    std::optional<BankedFileHeader> RecordOn(File& f, Bank& bank, std::size_t index) {
        if (index == 0 || index > kMaxBankedFiles) return std::nullopt;
        const RawRecord raw = ReadRawRecord(f, f.Size(), bank.record.OffsetOf(index));
        if (!raw.valid()) {
            Log("The Banked File header was not valid!");
            return std::nullopt;
        }
        return DecodeRecord(raw.image, bank.Seal());
    }

    std::vector<BankedFileEntry> ListOn(File& f, Bank& bank) {
        const std::uint64_t length = f.Size();
        const std::size_t count = std::min<std::size_t>(bank.record.FileCount, kMaxBankedFiles);
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = i + 1;
        // One forward pass over the file.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return bank.record.OffsetOf(a) < bank.record.OffsetOf(b);
        });
        const SealContext& seal = bank.Seal();
        std::vector<BankedFileEntry> entries;
        entries.reserve(count);
        // The usual case (offsets grow with the bank index, as adding and deleting keep
        // them): decode straight into the result, without a second copy of every record.
        if (std::is_sorted(order.begin(), order.end())) {
            for (std::size_t i = 1; i <= count; ++i) {
                const RawRecord raw = ReadRawRecord(f, length, bank.record.OffsetOf(i));
                if (raw.valid())
                    entries.push_back(
                        {static_cast<std::uint16_t>(i), DecodeRecord(raw.image, seal)});
            }
            return entries;
        }
        std::vector<std::optional<BankedFileHeader>> found(count + 1);
        for (const std::size_t i : order) {
            const RawRecord raw = ReadRawRecord(f, length, bank.record.OffsetOf(i));
            if (raw.valid()) found[i] = DecodeRecord(raw.image, seal);
        }
        for (std::size_t i = 1; i <= count; ++i)
            if (found[i]) entries.push_back({static_cast<std::uint16_t>(i), std::move(*found[i])});
        return entries;
    }

    void RemoveIndexes(Bank& bank, std::vector<std::size_t> indexes) {
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        BankHeader& h = bank.record;
        std::size_t out = 0;
        std::size_t k = 0;
        const std::size_t count = h.FileCount;
        for (std::size_t i = 1; i <= count; ++i) {
            if (k < indexes.size() && indexes[k] == i) {
                ++k;
                continue;
            }
            h.Offsets[out++] = h.Offsets[i - 1];
        }
        h.FileCount = static_cast<std::uint16_t>(out);
        if (k > 0) {
            h.NeedsReIndex = true;
            h.FullCrcValid = false;
        }
    }

    std::uint32_t FullCrcOn(File& f) {
        ev.CurrentOperation(kOpFullCrc);
        ProgressScope progress(ev, ProgressWindow::Status, "Generating Full File CRC...");
        const std::uint64_t length = f.Size();
        std::vector<std::uint8_t> buf(kCopyChunk * 8);
        std::uint32_t crc = kCrcStart;
        std::uint64_t pos = kBankHeaderSize;
        while (pos < length) {
            const std::size_t n = f.ReadAt(
                pos, buf.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - pos)));
            if (n == 0) break;
            crc = CrcUpdate(crc, buf.data(), n);
            pos += n;
            progress.Step(pos - kBankHeaderSize, length - kBankHeaderSize);
        }
        return CrcFinish(crc);
    }

    // Decrypts one banked file in a single pass: read, CRC, unseal, hand to the sink. Returns
    // false when the data failed its check (CRC, size or padding).
    bool ExtractOn(File& f, Bank& bank, const BankedFileHeader& rec, std::uint32_t offset,
                   const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
        const std::uint64_t length = f.Size();
        const std::uint64_t start = std::uint64_t{offset} + kBankedFileHeaderSize;
        const std::uint64_t available =
            std::min<std::uint64_t>(rec.Size, length > start ? length - start : 0);
        const std::uint64_t whole = available & ~std::uint64_t{7};
        bool good = available == rec.Size && rec.Size % 8 == 0 && whole > 0;

        ProgressScope progress(ev, ProgressWindow::Extracting, "De-Scrambling File...");
        SecureBytes buf(kCopyChunk);
        SealStream stream = bank.Seal().BeginUnseal();
        std::uint32_t crc = kCrcStart;
        std::uint64_t pos = 0;
        while (pos < whole) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, whole - pos));
            const std::size_t n = f.ReadAt(start + pos, buf.data(), want);
            crc = CrcUpdate(crc, buf.data(), n);
            const std::size_t blocks = n & ~std::size_t{7};
            stream.Update(buf.data(), blocks);
            std::size_t keep = blocks;
            const bool last = pos + n >= whole || n < want;
            if (last && blocks > 0) {
                const std::uint8_t pad = buf[blocks - 1];
                if (pad >= 1 && pad <= 8) {
                    keep = blocks - pad;
                } else {
                    keep = blocks - 1;
                    good = false;
                }
            }
            if (n < want) good = false;
            sink(buf.data(), keep);
            pos += n;
            progress.Step(pos, available);
            ev.ProcessPending();
            if (n < want) break;
        }
        // Bytes past the last whole block still belong to the stored data and to its CRC.
        if (available > whole && pos == whole) {
            std::uint8_t tail[8];
            const std::size_t n =
                f.ReadAt(start + whole, tail, static_cast<std::size_t>(available - whole));
            crc = CrcUpdate(crc, tail, n);
        }
        if (CrcFinish(crc) != rec.Crc) good = false;
        if (!good) ev.Warning(kBreachCaption, kBreachText, MessageIcon::Exclamation);
        return good;
    }
};

}  // namespace detail

// ======================================================================== header

bool BankEngine::CreateBank(Bank& bank) {
    m_events.CurrentOperation(kOpCreate);
    m_events.LogMessage("========== CreateBank(" + S(FileNamePart(bank.record.BankPath)) + ")");
    BankHeader& h = bank.record;
    if (h.BankPath.empty()) return false;
    for (auto& f : h.Folders) f.clear();
    h.FullCrcValid = false;
    h.Version = kBankVersion;
    h.NeedsReIndex = false;
    std::random_device rd;
    for (std::size_t i = 1; i < h.IvText.size(); ++i)
        h.IvText[i] = static_cast<std::uint8_t>(rd() % 255);
    h.AttemptsPending = false;

    // A bank already at that path is replaced only if nobody is using it.
    std::unique_ptr<File> old;
    if (m_fs.Inspect(h.BankPath).type == EntryType::File)
        old = OpenLocked(m_fs, h.BankPath, false, kOpCreate);

    const std::string tmp =
        DirectoryOf(h.BankPath) + "/." + S(FileNamePart(h.BankPath)) + "." + RandomTag() + ".new";
    detail::Ops ops{m_events, m_fs};
    try {
        auto file = CreateUnfinished(m_fs, tmp, kOpCreate);
        ops.WriteHeaderOn(*file, bank);
        m_fs.Rename(tmp, h.BankPath, kOpCreate);
    } catch (...) {
        m_fs.Remove(tmp, kOpCreate);
        throw;
    }
    m_fs.SyncDirectory(DirectoryOf(h.BankPath), kOpCreate);
    return true;
}

HeaderStatus BankEngine::ReadHeader(Bank& bank) {
    m_events.CurrentOperation(kOpReadHeader);
    if (bank.record.BankPath.empty()) return HeaderStatus::NotABank;
    auto f = OpenLocked(m_fs, bank.record.BankPath, false, kOpReadHeader);
    detail::Ops ops{m_events, m_fs};
    return ops.ReadHeaderOn(*f, bank);
}

void BankEngine::WriteHeader(Bank& bank) {
    m_events.CurrentOperation(kOpWriteHeader);
    auto f = OpenLocked(m_fs, bank.record.BankPath, true, kOpWriteHeader);
    detail::Ops{m_events, m_fs}.Refresh(*f, bank, kOpWriteHeader);
    detail::Ops{m_events, m_fs}.WriteHeaderOn(*f, bank);
}

bool BankEngine::CheckBankPassword(Bank& bank, std::string_view passwordUtf8) {
    std::string ansi = Utf8ToWindows1252(passwordUtf8);
    const bool ok = CheckPassword(ansi, bank.record.SealedPassword, bank.record.CipherCode,
                                  bank.record.IvTextValue());
    SecureZero(ansi.data(), ansi.size());
    return ok;
}

OpenResult BankEngine::OpenBank(Bank& bank, std::string_view path, std::string_view passwordUtf8) {
    bank.Reset();
    bank.SetPassword(passwordUtf8);
    bank.record.BankPath = S(path);
    OpenResult result;
    detail::Ops ops{m_events, m_fs};
    {
        auto f = OpenLocked(m_fs, bank.record.BankPath, false, kOpReadHeader);
        switch (ops.ReadHeaderOn(*f, bank)) {
            case HeaderStatus::Ok:
                break;
            case HeaderStatus::NotABank:
                result.status = OpenStatus::NotABank;
                return result;
            case HeaderStatus::VersionConflict:
                result.status = OpenStatus::VersionConflict;
                return result;
            case HeaderStatus::Damaged:
                result.status = OpenStatus::Damaged;
                return result;
        }
        if (CheckBankPassword(bank, passwordUtf8)) {
            result.status = OpenStatus::Opened;
            if (bank.record.FullCrcValid)
                result.fullCrcMismatch = ops.FullCrcOn(*f) != bank.record.FullCrc;
            return result;
        }
    }
    result.status = OpenStatus::WrongPassword;
    try {
        RecordFailedAttempt(bank, passwordUtf8);
    } catch (const BankIoError& e) {
        // A bank we may read but not write still refuses the password; the attempt just
        // cannot be recorded.
        if (e.Kind() != IoErrorKind::AccessDenied) throw;
        m_events.LogMessage("The failed attempt could not be recorded: " + e.Cause());
    }
    return result;
}

std::string BankEngine::AttemptEntry(std::int64_t unixTime, std::size_t typedLength) {
    static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    localtime_r(&t, &tm);
    int hour12 = tm.tm_hour % 12;
    if (hour12 == 0) hour12 = 12;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d %s", hour12, tm.tm_min,
                  tm.tm_hour < 12 ? "AM" : "PM");
    // What was typed is often a near miss of the password: only its length is kept.
    return std::string(kDays[tm.tm_wday]) + ", " + kMonths[tm.tm_mon] + ", " +
           std::to_string(tm.tm_mday) + ", " + std::to_string(tm.tm_year + 1900) + " at " + time +
           "   [" + std::to_string(typedLength) +
           (typedLength == 1 ? " character typed]" : " characters typed]");
}

void BankEngine::RecordFailedAttempt(Bank& bank, std::string_view typedUtf8) {
    m_events.CurrentOperation(kOpWriteHeader);
    auto f = OpenLocked(m_fs, bank.record.BankPath, true, kOpWriteHeader);
    detail::Ops ops{m_events, m_fs};
    // The header as it is on disk now (the record may hold folders unsealed with a wrong key).
    if (ops.ReadHeaderOn(*f, bank) != HeaderStatus::Ok) return;
    BankHeader& h = bank.record;
    std::size_t typed = 0;
    for (const char c : typedUtf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++typed;
    h.AttemptsPending = true;
    if (h.AttemptCount < 0xFFFF) ++h.AttemptCount;
    const std::string entry = AttemptEntry(std::time(nullptr), typed);
    if (h.AttemptCount <= kAttemptSlots) {
        h.AttemptLog[h.AttemptCount - 1] = entry;
    } else {
        std::rotate(h.AttemptLog.begin(), h.AttemptLog.begin() + 1, h.AttemptLog.end());
        h.AttemptLog[kAttemptSlots - 1] = entry;
    }
    ops.WriteHeaderOn(*f, bank, /*storedFolders=*/true);
}

void BankEngine::ClearAttemptLog(Bank& bank) {
    bank.record.AttemptCount = 0;
    bank.record.AttemptsPending = false;
    for (auto& s : bank.record.AttemptLog) s.clear();
    WriteHeader(bank);
}

std::string BankEngine::BankComment(Bank& bank, std::size_t line) {
    if (line < 1 || line > kCommentLines) return {};
    const std::string& sealed = bank.record.BankComments[line - 1];
    if (sealed.empty()) return {};
    return Windows1252ToUtf8(bank.Seal().UnsealString(sealed));
}

void BankEngine::SetBankComment(Bank& bank, std::size_t line, std::string_view textUtf8) {
    if (line < 1 || line > kCommentLines) return;
    const std::string ansi = Utf8ToWindows1252(textUtf8);
    if (ansi.empty()) {
        bank.record.BankComments[line - 1].clear();
        return;
    }
    std::string sealed = bank.Seal().SealString(ansi);
    if (sealed.size() > 250)
        throw BankIoError(IoErrorKind::TooLong, S(kOpWriteHeader), bank.record.BankPath,
                          "Comment line " + std::to_string(line) + " is too long to be stored");
    bank.record.BankComments[line - 1] = std::move(sealed);
}

// ======================================================================== adding

namespace {

struct AddRefusal {
    std::string path;
    std::string why;
};

}  // namespace

bool BankEngine::AddFile(Bank& bank, const std::string& source, std::string_view folder,
                         const IconProvider& icons) {
    if (m_fs.Inspect(source).type == EntryType::Missing) return false;
    m_events.CurrentOperation(kOpAdd);
    if (bank.record.BankPath == source) {
        m_events.Warning("Possible Endless Loop Detected",
                         "You cannot vuvazizu the current bank file into itself!",
                         MessageIcon::Information);
        return false;
    }
    if (bank.record.BankPath.empty()) return false;
    const std::string one[] = {source};
    const BatchResult r = AddFilesImpl(bank, one, folder, icons, /*rethrow=*/true);
    return r.added;
}

BatchResult BankEngine::AddFiles(Bank& bank, std::span<const std::string> sources,
                                 std::string_view folder, const IconProvider& icons) {
    try {
        return AddFilesImpl(bank, sources, folder, icons, /*rethrow=*/false);
    } catch (const BankIoError& e) {  // before anything was written: the bank is as it was
        BatchResult result;
        result.error = e.OneLine();
        m_events.StatusMessage(result.error);
        return result;
    }
}

BatchResult BankEngine::AddFilesImpl(Bank& bank, std::span<const std::string> sources,
                                     std::string_view folder, const IconProvider& icons,
                                     bool rethrow) {
    BatchResult result;
    m_events.CurrentOperation(kOpAdd);
    if (bank.record.BankPath.empty()) {
        result.error = "No bank is open";
        return result;
    }
    detail::Ops ops{m_events, m_fs};
    auto bankFile = OpenLocked(m_fs, bank.record.BankPath, true, kOpAdd);
    File& f = *bankFile;
    ops.Refresh(f, bank, kOpAdd);
    const BankHeader before = bank.record;
    const std::uint64_t oldLength = f.Size();
    // Space no record owns is only recovered by a re-index; say so, as a deletion does.
    if (!bank.record.NeedsReIndex && HasTrailingDeadSpace(f, bank.record, oldLength))
        bank.record.NeedsReIndex = true;
    HeaderImage oldImage{};
    if (f.ReadAt(0, oldImage.data(), oldImage.size()) != oldImage.size())
        Damaged(kOpAdd, bank.record.BankPath, "The bank header is truncated");
    const std::string folderText = folder.empty() ? std::string("\\") : S(folder);

    std::string current;
    try {
        m_events.LogMessage("Bank file opened, filesize: " + std::to_string(oldLength));
        if (oldImage[header_offset::FullCrcValid] != 0) {
            // The full-file CRC stops matching the moment we append: clear the stored flag
            // first, so that a crash part-way leaves no false alarm behind.
            const std::uint8_t zero = 0;
            f.WriteAt(header_offset::FullCrcValid, &zero, 1);
            f.Sync();
        }
        std::uint64_t end = oldLength;
        const SealContext& seal = bank.Seal();
        SecureBytes buf(kCopyChunk + 8);
        for (const std::string& source : sources) {
            current = source;
            m_events.CurrentOperation(kOpAdd);
            m_events.LogMessage("========== AddFile(" + S(FileNamePart(bank.record.BankPath)) +
                                "," + source + ")");
            if (m_fs.Inspect(source).type == EntryType::Missing)
                throw BankIoError(IoErrorKind::NotFound, S(kOpAdd), source,
                                  "No such file or directory");
            auto src = m_fs.Open(source, OpenMode::Read, kOpAdd);
            // The bank itself may be chosen: it is added as it stood before this batch.
            const bool isBank =
                src->Identity() != FileIdentity{} && src->Identity() == f.Identity();
            const std::uint64_t srcLength = isBank ? oldLength : src->Size();
            if (bank.record.FileCount >= kMaxBankedFiles)
                throw BankIoError(IoErrorKind::Full, S(kOpAdd), bank.record.BankPath,
                                  "The bank already holds 2000 files");
            const std::uint64_t sealedSize = 8 * (srcLength / 8 + 1);
            if (end + kBankedFileHeaderSize + sealedSize > kMaxBankLength)
                throw BankIoError(IoErrorKind::Full, S(kOpAdd), bank.record.BankPath,
                                  "The bank would grow beyond 2 GiB");

            BankedFileHeader rec;
            rec.Signature = S(kBankedFileSignature);
            std::error_code ec;
            std::string full = std::filesystem::absolute(source, ec).lexically_normal().string();
            if (ec) full = source;
            rec.FileName = full;
            rec.OriginalDir = full.substr(0, full.find_last_of('/') + 1);
            rec.Folder = folderText;
            rec.BankIndex = static_cast<std::uint16_t>(bank.record.FileCount + 1);
            if (icons)
                if (auto icon = icons(source)) rec.Icon = *icon;
            RecordImage img =
                EncodeRecord(rec, seal, /*sealComment=*/false, kOpAdd, bank.record.BankPath);

            const std::uint64_t recordAt = end;
            f.WriteAt(recordAt, img.data(), img.size());
            std::uint64_t pos = recordAt + kBankedFileHeaderSize;

            ProgressScope progress(m_events, ProgressWindow::Adding, "Scrambling File...");
            SealStream stream = seal.BeginSeal();
            std::uint32_t crc = kCrcStart;
            std::uint64_t remaining = srcLength;
            std::uint64_t readAt = 0;
            for (;;) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, remaining));
                const std::size_t n = want ? src->ReadAt(readAt, buf.data(), want) : 0;
                readAt += n;
                remaining -= n;
                const bool last = remaining == 0 || n < want;
                std::size_t out = n;
                if (last)
                    out = stream.Final(buf.data(), n);
                else
                    stream.Update(buf.data(), n);
                crc = CrcUpdate(crc, buf.data(), out);
                f.WriteAt(pos, buf.data(), out);
                pos += out;
                progress.Step(readAt, srcLength);
                m_events.ProcessPending();
                if (last) break;
            }
            rec.Size = static_cast<std::uint32_t>(pos - recordAt - kBankedFileHeaderSize);
            rec.Crc = CrcFinish(crc);
            PutLong(std::span<std::uint8_t>(img), record_offset::Size, rec.Size);
            PutLong(std::span<std::uint8_t>(img), record_offset::Crc, rec.Crc);
            f.WriteAt(recordAt, img.data(), img.size());
            m_events.LogMessage("File Written to Bank File (" + std::to_string(rec.Size) + ")");

            bank.record.Offsets[bank.record.FileCount] = static_cast<std::uint32_t>(recordAt);
            ++bank.record.FileCount;
            end = pos;
            ++result.count;
        }
        current.clear();
        // The new records are durable before the header names them.
        f.Sync();
        bank.record.FullCrcValid = false;
        ops.WriteHeaderOn(f, bank);
        result.added = true;
        m_events.StatusMessage("File successfully vuvazizud");
        return result;
    } catch (const std::exception& e) {
        result.added = false;
        result.count = 0;
        result.failedPath = current;
        const auto* io = dynamic_cast<const BankIoError*>(&e);
        result.error = io ? io->OneLine() : "Error whilst " + S(kOpAdd) + ": " + e.what();
        bank.record = before;
        try {
            f.Truncate(oldLength);
            f.WriteAt(0, oldImage.data(), oldImage.size());
            f.Sync();
        } catch (const std::exception& undo) {
            result.error += " (and the bank could not be restored: " + S(undo.what()) + ")";
        }
        m_events.StatusMessage(result.error);
        if (rethrow) throw;
        return result;
    }
}

// ======================================================================== extracting

namespace {

// The bank file, locked for reading, and the record of one banked file.
struct ExtractSource {
    std::unique_ptr<File> file;
    BankedFileHeader record;
};

// Opens the bank for extracting file `index` (its current bank index); nothing when the
// index names no valid record.
std::optional<ExtractSource> OpenForExtract(detail::Ops& ops, FileSystem& fs, Bank& bank,
                                            std::size_t index) {
    if (bank.record.BankPath.empty() || index == 0 || index > kMaxBankedFiles) return std::nullopt;
    ops.ev.CurrentOperation(kOpGet);
    auto f = OpenLocked(fs, bank.record.BankPath, false, kOpGet);
    ops.Refresh(*f, bank, kOpGet);
    if (index > bank.record.FileCount) return std::nullopt;
    auto rec = ops.RecordOn(*f, bank, index);
    if (!rec) return std::nullopt;
    ops.ev.CurrentOperation(kOpGet);
    return ExtractSource{std::move(f), std::move(*rec)};
}

}  // namespace

ExtractOutcome BankEngine::GetFileTo(
    Bank& bank, std::size_t index,
    const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
    detail::Ops ops{m_events, m_fs};
    auto src = OpenForExtract(ops, m_fs, bank, index);
    if (!src) return ExtractOutcome::NoRecord;
    m_events.LogMessage("========== GetFile(" + S(FileNamePart(bank.record.BankPath)) + "," +
                        std::to_string(index) + ")");
    const bool good =
        ops.ExtractOn(*src->file, bank, src->record, bank.record.OffsetOf(index), sink);
    m_events.StatusMessage("File successfully DeVuvazizud");
    return good ? ExtractOutcome::Written : ExtractOutcome::CrcMismatch;
}

ExtractOutcome BankEngine::GetFile(Bank& bank, std::size_t index, const std::string& target) {
    detail::Ops ops{m_events, m_fs};
    auto src = OpenForExtract(ops, m_fs, bank, index);
    if (!src) return ExtractOutcome::NoRecord;
    m_events.LogMessage("========== GetFile(" + S(FileNamePart(bank.record.BankPath)) + "," +
                        std::to_string(index) + "," + target + ")");

    // The plaintext goes to an owner-only name beside the target and is renamed into place
    // only when complete; a failure wipes the partial copy.
    const std::string dir = DirectoryOf(target);
    SweepUnfinished(m_fs, m_events, dir, ".cofferlane-", ".part", kOpGet);
    const std::string part = dir + "/.cofferlane-" + RandomTag() + ".part";
    bool good = false;
    try {
        auto out = CreateUnfinished(m_fs, part, kOpGet);
        std::uint64_t written = 0;
        good = ops.ExtractOn(*src->file, bank, src->record, bank.record.OffsetOf(index),
                             [&](const std::uint8_t* data, std::size_t n) {
                                 out->WriteAt(written, data, n);
                                 written += n;
                             });
        m_events.CurrentOperation(kOpGet);
        out->Sync();
        // Renamed while still open: its lock tells a sweep that the file is live until then.
        m_fs.Rename(part, target, kOpGet);
        out.reset();
        m_events.LogMessage("File Written  (" + std::to_string(written) + ") bytes");
    } catch (...) {
        try {
            WipeFile(part, m_events, m_fs);
        } catch (...) {
            m_fs.Remove(part, kOpGet);
        }
        throw;
    }
    m_fs.SyncDirectory(dir, kOpGet);
    m_events.StatusMessage("File successfully DeVuvazizud");
    return good ? ExtractOutcome::Written : ExtractOutcome::CrcMismatch;
}

// ======================================================================== records

void BankEngine::GetFileInfo(Bank& bank, std::size_t index, BankedFileHeader& out) {
    if (index == 0 || index > kMaxBankedFiles) return;
    m_events.CurrentOperation(kOpInfo);
    m_events.LogMessage("========== GetFileInfo(" + S(FileNamePart(bank.record.BankPath)) + "," +
                        std::to_string(index) + ")");
    auto f = OpenLocked(m_fs, bank.record.BankPath, false, kOpInfo);
    detail::Ops{m_events, m_fs}.Refresh(*f, bank, kOpInfo);
    if (auto rec = detail::Ops{m_events, m_fs}.RecordOn(*f, bank, index)) out = std::move(*rec);
}

std::vector<BankedFileEntry> BankEngine::ListFiles(Bank& bank) {
    m_events.CurrentOperation(kOpInfo);
    auto f = OpenLocked(m_fs, bank.record.BankPath, false, kOpInfo);
    detail::Ops{m_events, m_fs}.Refresh(*f, bank, kOpInfo);
    return detail::Ops{m_events, m_fs}.ListOn(*f, bank);
}

namespace {

// Rewrites one record in place; Size and Crc are kept as stored (they describe the data).
bool SetFileInfoOn(detail::Ops& ops, File& f, Bank& bank, const BankedFileHeader& record,
                   std::size_t index) {
    ops.ev.CurrentOperation(kOpSetInfo);
    ops.Log("========== SetFileInfo(" + S(FileNamePart(bank.record.BankPath)) + "," +
            std::to_string(index) + ")");
    if (!record.IsValid() || index == 0 || index > bank.record.FileCount) {
        ops.Log("The Banked File header was not valid!");
        return false;
    }
    const std::uint32_t offset = bank.record.OffsetOf(index);
    const RawRecord stored = ReadRawRecord(f, f.Size(), offset);
    if (!stored.valid()) {
        ops.Log("The Banked File header was not valid!");
        return false;
    }
    BankedFileHeader copy = record;
    copy.Size = stored.size();
    copy.Crc = GetLong(std::span<const std::uint8_t>(stored.image), record_offset::Crc);
    const RecordImage img =
        EncodeRecord(copy, bank.Seal(), /*sealComment=*/true, kOpSetInfo, bank.record.BankPath);
    f.WriteAt(offset, img.data(), img.size());
    f.Sync();
    bank.record.FullCrcValid = false;
    ops.WriteHeaderOn(f, bank);
    return true;
}

}  // namespace

bool BankEngine::SetFileInfo(Bank& bank, const BankedFileHeader& record, std::size_t index) {
    m_events.CurrentOperation(kOpSetInfo);
    if (!record.IsValid()) {
        m_events.LogMessage("The Banked File header was not valid!");
        return false;
    }
    auto f = OpenLocked(m_fs, bank.record.BankPath, true, kOpSetInfo);
    detail::Ops{m_events, m_fs}.Refresh(*f, bank, kOpSetInfo);
    detail::Ops ops{m_events, m_fs};
    return SetFileInfoOn(ops, *f, bank, record, index);
}

void BankEngine::RenameBankedFile(Bank& bank, std::size_t index, std::string_view newName) {
    m_events.CurrentOperation(kOpReadHeader);
    auto f = OpenLocked(m_fs, bank.record.BankPath, true, kOpReadHeader);
    detail::Ops ops{m_events, m_fs};
    if (ops.ReadHeaderOn(*f, bank) != HeaderStatus::Ok) return;
    ops.Log("========== RenameBankedFile(" + S(FileNamePart(bank.record.BankPath)) + "," +
            std::to_string(index) + "," + S(newName) + ")");
    auto rec = ops.RecordOn(*f, bank, index);
    if (!rec) return;
    rec->FileName = S(newName);
    (void)SetFileInfoOn(ops, *f, bank, *rec, index);
}

// ======================================================================== deleting

void BankEngine::DelFile(Bank& bank, std::size_t index) {
    if (index == 0) return;
    DelFiles(bank, {index});
}

void BankEngine::DelFiles(Bank& bank, std::vector<std::size_t> indexes) {
    if (indexes.empty()) return;
    m_events.CurrentOperation(kOpReadHeader);
    auto f = OpenLocked(m_fs, bank.record.BankPath, true, kOpReadHeader);
    detail::Ops ops{m_events, m_fs};
    if (ops.ReadHeaderOn(*f, bank) != HeaderStatus::Ok) return;
    std::erase_if(indexes, [&](std::size_t i) { return i == 0 || i > bank.record.FileCount; });
    if (indexes.empty()) return;
    for (const std::size_t i : indexes)
        ops.Log("========== DelFile(" + S(FileNamePart(bank.record.BankPath)) + "," +
                std::to_string(i) + ")");
    ops.RemoveIndexes(bank, std::move(indexes));
    ops.WriteHeaderOn(*f, bank);
}

// ======================================================================== re-indexing

namespace {

// Copies the live files of `old` into `out` in bank-index order and writes the header last.
void ReIndexOn(detail::Ops& ops, File& old, File& out, Bank& bank) {
    ops.ev.CurrentOperation(kOpReIndex);
    ops.Log("========== ReIndex(" + S(FileNamePart(bank.record.BankPath)) + ")");
    const std::uint64_t length = old.Size();
    BankHeader& h = bank.record;
    std::uint64_t total = 0;
    std::vector<RawRecord> records(h.FileCount);
    for (std::size_t i = 1; i <= h.FileCount; ++i) {
        records[i - 1] = ReadRawRecord(old, length, h.OffsetOf(i));
        const std::uint64_t dataEnd =
            std::uint64_t{h.OffsetOf(i)} + kBankedFileHeaderSize + records[i - 1].size();
        const std::uint32_t size = records[i - 1].size();
        if (!records[i - 1].valid() || dataEnd > length || size == 0 || size % 8 != 0)
            Damaged(
                kOpReIndex, h.BankPath,
                "Banked file " + std::to_string(i) + " is damaged; the bank cannot be re-indexed");
        total += records[i - 1].size();
    }
    ProgressScope progress(ops.ev, ProgressWindow::ReIndexing, "Re-Indexing Bank...");
    // 32 copy chunks per call: one read and one write per 32000 bytes cost more in system
    // calls than in moving the bytes (a re-index of 256 MiB: 0.65 s against 0.51 s).
    std::vector<std::uint8_t> buf(kCopyChunk * 32);
    std::uint64_t pos = kBankHeaderSize;
    std::uint64_t done = 0;
    std::array<std::uint32_t, kMaxBankedFiles> offsets = h.Offsets;
    for (std::size_t i = 1; i <= h.FileCount; ++i) {
        RawRecord& r = records[i - 1];
        PutWord(std::span<std::uint8_t>(r.image), record_offset::BankIndex,
                static_cast<std::uint16_t>(i));
        offsets[i - 1] = static_cast<std::uint32_t>(pos);
        out.WriteAt(pos, r.image.data(), r.image.size());
        pos += kBankedFileHeaderSize;
        std::uint64_t from = std::uint64_t{h.OffsetOf(i)} + kBankedFileHeaderSize;
        std::uint64_t left = r.size();
        while (left > 0) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left));
            const std::size_t n = old.ReadAt(from, buf.data(), want);
            if (n != want)
                Damaged(kOpReIndex, h.BankPath, "The bank ended early while re-indexing");
            out.WriteAt(pos, buf.data(), n);
            from += n;
            pos += n;
            left -= n;
            done += n;
            progress.Step(done, total);
            ops.ev.ProcessPending();
        }
    }
    ops.Log("There are " + std::to_string(h.FileCount) + " file in the bank");
    h.Offsets = offsets;
    h.FullCrcValid = false;
    h.NeedsReIndex = false;
    ops.WriteHeaderOn(out, bank);  // also syncs the new file
}

// Overwrites the byte ranges of `old` that no live file occupies (deleted records and their
// data), so that nothing deleted survives in the blocks the old file gives back.
void WipeDeadSpace(File& old, const BankHeader& before, std::uint64_t length, BankEvents& ev) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> live;
    for (std::size_t i = 1; i <= before.FileCount; ++i) {
        const std::uint64_t at = before.OffsetOf(i);
        RawRecord r = ReadRawRecord(old, length, static_cast<std::uint32_t>(at));
        live.emplace_back(at,
                          std::min<std::uint64_t>(length, at + kBankedFileHeaderSize + r.size()));
    }
    std::sort(live.begin(), live.end());
    std::vector<std::uint8_t> noise(kCopyChunk * 32);  // as the copy: few, large writes
    std::random_device rd;
    std::mt19937 gen(rd());
    for (auto& b : noise) b = static_cast<std::uint8_t>(gen() % 255);
    std::uint64_t pos = kBankHeaderSize;
    auto wipe = [&](std::uint64_t from, std::uint64_t to) {
        while (from < to) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(noise.size(), to - from));
            old.WriteAt(from, noise.data(), n);
            from += n;
        }
    };
    for (const auto& [from, to] : live) {
        if (from > pos) wipe(pos, from);
        pos = std::max(pos, to);
    }
    if (pos < length) wipe(pos, length);
    old.Sync();
    ev.ProcessPending();
}

}  // namespace

void BankEngine::ReIndex(Bank& bank, const std::string& tmpPath) {
    m_events.CurrentOperation(kOpReIndex);
    auto old = OpenLocked(m_fs, bank.record.BankPath, true, kOpReIndex);
    detail::Ops{m_events, m_fs}.Refresh(*old, bank, kOpReIndex);
    auto out = m_fs.Open(tmpPath, OpenMode::CreateReplace, kOpReIndex, true);
    detail::Ops ops{m_events, m_fs};
    ReIndexOn(ops, *old, *out, bank);
}

void BankEngine::ReIndexBank(Bank& bank) {
    m_events.CurrentOperation(kOpReIndexBank);
    const std::string path = bank.record.BankPath;
    auto old = OpenLocked(m_fs, path, true, kOpReIndexBank);
    detail::Ops{m_events, m_fs}.Refresh(*old, bank, kOpReIndexBank);
    detail::Ops ops{m_events, m_fs};
    const BankHeader before = bank.record;
    const std::uint64_t oldLength = old->Size();
    const std::string prefix = "." + S(FileNamePart(path)) + ".";
    SweepUnfinished(m_fs, m_events, DirectoryOf(path), prefix, ".reindex", kOpReIndexBank);
    SweepUnfinished(m_fs, m_events, DirectoryOf(path), prefix, ".new", kOpReIndexBank);
    const std::string tmp = DirectoryOf(path) + "/" + prefix + RandomTag() + ".reindex";
    try {
        auto out = CreateUnfinished(m_fs, tmp, kOpReIndexBank);
        ReIndexOn(ops, *old, *out, bank);
        m_events.CurrentOperation(kOpReIndexBank);
        m_fs.Rename(tmp, path, kOpReIndexBank);
    } catch (...) {
        bank.record = before;
        m_fs.Remove(tmp, kOpReIndexBank);
        throw;
    }
    m_fs.SyncDirectory(DirectoryOf(path), kOpReIndexBank);
    // The compacted bank is in place; now the old file's deleted bytes are overwritten.
    WipeDeadSpace(*old, before, oldLength, m_events);
}

std::uint32_t BankEngine::FullFileCrc(Bank& bank) {
    m_events.CurrentOperation(kOpFullCrc);
    auto f = OpenLocked(m_fs, bank.record.BankPath, false, kOpFullCrc);
    return detail::Ops{m_events, m_fs}.FullCrcOn(*f);
}

void BankEngine::StoreFullFileCrc(Bank& bank) {
    m_events.CurrentOperation(kOpFullCrc);
    auto f = OpenLocked(m_fs, bank.record.BankPath, true, kOpFullCrc);
    detail::Ops{m_events, m_fs}.Refresh(*f, bank, kOpFullCrc);
    detail::Ops ops{m_events, m_fs};
    bank.record.FullCrc = ops.FullCrcOn(*f);
    bank.record.FullCrcValid = true;
    ops.WriteHeaderOn(*f, bank);
}

VerifyReport BankEngine::VerifyBank(Bank& bank) {
    m_events.CurrentOperation(kOpGet);
    auto f = OpenLocked(m_fs, bank.record.BankPath, false, kOpGet);
    detail::Ops{m_events, m_fs}.Refresh(*f, bank, kOpGet);
    detail::Ops ops{m_events, m_fs};
    VerifyReport report;
    const std::uint64_t length = f->Size();
    std::vector<std::uint8_t> buf(kCopyChunk * 8);
    for (std::size_t i = 1; i <= bank.record.FileCount; ++i) {
        const std::uint32_t at = bank.record.OffsetOf(i);
        const RawRecord r = ReadRawRecord(*f, length, at);
        ++report.files;
        const std::uint64_t start = std::uint64_t{at} + kBankedFileHeaderSize;
        if (!r.valid() || start + r.size() > length || r.size() % 8 != 0 || r.size() == 0) {
            report.badFiles.push_back(static_cast<std::uint16_t>(i));
            continue;
        }
        std::uint32_t crc = kCrcStart;
        std::uint64_t left = r.size();
        std::uint64_t pos = start;
        while (left > 0) {
            const std::size_t n =
                f->ReadAt(pos, buf.data(),
                          static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left)));
            if (n == 0) break;
            crc = CrcUpdate(crc, buf.data(), n);
            pos += n;
            left -= n;
        }
        if (left != 0 ||
            CrcFinish(crc) != GetLong(std::span<const std::uint8_t>(r.image), record_offset::Crc))
            report.badFiles.push_back(static_cast<std::uint16_t>(i));
        m_events.ProcessPending();
    }
    if (bank.record.FullCrcValid) {
        report.fullCrcChecked = true;
        report.fullCrcGood = ops.FullCrcOn(*f) == bank.record.FullCrc;
    }
    return report;
}

// ======================================================================== folders

FolderResult BankEngine::AddFolder(Bank& bank, std::string_view nameUtf8) {
    if (nameUtf8.empty()) return FolderResult::Empty;
    const std::string ansi = Utf8ToWindows1252(nameUtf8);
    if (ansi.size() > 200 || bank.Seal().SealedLength(ansi.size()) > 200)
        return FolderResult::TooLong;
    if (nameUtf8 == "\\") return FolderResult::Exists;
    auto f = OpenLocked(m_fs, bank.record.BankPath, true, kOpWriteHeader);
    detail::Ops ops{m_events, m_fs};
    if (ops.ReadHeaderOn(*f, bank) != HeaderStatus::Ok) return FolderResult::NotFound;
    auto& folders = bank.record.Folders;
    if (std::find(folders.begin(), folders.end(), nameUtf8) != folders.end())
        return FolderResult::Exists;
    const auto slot = std::find(folders.begin(), folders.end(), std::string());
    if (slot == folders.end()) return FolderResult::NoFreeSlot;
    *slot = S(nameUtf8);
    ops.WriteHeaderOn(*f, bank);
    return FolderResult::Done;
}

FolderResult BankEngine::RemoveFolder(Bank& bank, std::string_view nameUtf8, bool deleteFiles) {
    auto f = OpenLocked(m_fs, bank.record.BankPath, true, kOpWriteHeader);
    detail::Ops ops{m_events, m_fs};
    if (ops.ReadHeaderOn(*f, bank) != HeaderStatus::Ok) return FolderResult::NotFound;
    auto& folders = bank.record.Folders;
    if (nameUtf8.empty() || std::find(folders.begin(), folders.end(), nameUtf8) == folders.end())
        return FolderResult::NotFound;
    std::vector<std::size_t> inside;
    for (const auto& e : ops.ListOn(*f, bank))
        if (e.header.Folder == nameUtf8) inside.push_back(e.bankIndex);
    if (!inside.empty() && !deleteFiles) return FolderResult::HasFiles;
    ops.RemoveIndexes(bank, std::move(inside));
    for (auto& slot : folders)
        if (slot == nameUtf8) slot.clear();
    ops.WriteHeaderOn(*f, bank);
    return FolderResult::Done;
}

}  // namespace cofferlane
