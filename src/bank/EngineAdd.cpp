// Adding files: all or nothing, appended after the old end of the bank.

#include <filesystem>

#include "BankCrc.h"
#include "BankEngine.h"
#include "EngineInternal.h"
#include "LockedBank.h"

namespace cofferlane {

using namespace engine;

namespace {

// True when bytes follow the last record's data that no record owns: what an addition left
// when it was killed before its header write, or a deleted file's bytes at the end.
bool HasTrailingDeadSpace(File& f, const BankHeader& h, std::uint64_t fileLength) {
    std::uint32_t last = 0;
    // Finds the highest record offset. That record should end where the file ends.
    for (std::size_t i = 1; i <= h.FileCount; ++i) last = std::max(last, h.OffsetOf(i));
    // With no records, any byte past the header counts as dead space.
    if (last == 0) return fileLength > kBankHeaderSize;
    const RawRecord r = ReadRawRecord(f, fileLength, last);
    // An invalid last record gives false. A valid one ending short of the file length means
    // trailing bytes no record owns.
    return r.valid() && std::uint64_t{last} + kBankedFileHeaderSize + r.size() < fileLength;
}

}  // namespace

// An exact path match is caught at once. Otherwise both paths are resolved and compared by device
// and inode, so a link or another hard link to the bank also counts as the bank.
bool BankEngine::IsBankFile(const Bank& bank, const std::string& path) {
    if (path == bank.record.BankPath) return true;
    const EntryInfo src = m_fs.Inspect(m_fs.Resolve(path));
    const EntryInfo self = m_fs.Inspect(m_fs.Resolve(bank.record.BankPath));
    return src.type == EntryType::File && self.type == EntryType::File &&
           src.device == self.device && src.inode == self.inode;
}

bool BankEngine::AddFile(Bank& bank, const std::string& source, std::string_view folder,
                         const IconProvider& icons) {
    return Stamped(m_steps, [&]() -> bool {
        // A missing source is refused without a message, unlike the self-addition below.
        if (m_fs.Inspect(source).type == EntryType::Missing) return false;
        m_events.CurrentOperation(kOpAdd);
        if (IsBankFile(bank, source)) {
            m_events.Warning("Possible Endless Loop Detected",
                             "You cannot vuvazizu the current bank file into itself!",
                             MessageIcon::Information);
            return false;
        }
        if (bank.record.BankPath.empty()) return false;
        const std::string one[] = {source};
        // Passes a one-element batch with rethrow set, so a failure reaches the caller as an
        // exception rather than a result.
        const BatchResult r = AddFilesImpl(bank, one, folder, icons, /*rethrow=*/true);
        return r.added;
    });
}

BatchResult BankEngine::AddFiles(Bank& bank, std::span<const std::string> sources,
                                 std::string_view folder, const IconProvider& icons) {
    return Stamped(m_steps, [&]() -> BatchResult {
        try {
            // rethrow is false, so failures inside the write loop come back as a result. The catch
            // below covers only errors thrown before that loop, such as taking the lock or reading
            // the header.
            return AddFilesImpl(bank, sources, folder, icons, /*rethrow=*/false);
        } catch (const BankIoError& e) {  // before anything was written: the bank is as it was
            BatchResult result;
            result.error = m_steps.Stamp(e).OneLine();
            m_events.StatusMessage(result.error);
            return result;
        }
    });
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
    // Holds the bank under a write lock for the whole batch. Refresh reloads the header, so the
    // snapshot below is current.
    LockedBank locked(m_events, m_fs, bank, true, kOpAdd);
    File& f = locked.file();
    locked.Refresh(kOpAdd);
    // The in-memory header and the raw header bytes are both saved, so a failure can put the file
    // and the record back exactly.
    const BankHeader before = bank.record;
    const std::uint64_t oldLength = f.Size();
    // Space no record owns is only recovered by a re-index; say so, as a deletion does.
    if (!bank.record.NeedsReIndex && HasTrailingDeadSpace(f, bank.record, oldLength))
        bank.record.NeedsReIndex = true;
    HeaderImage oldImage{};
    if (f.ReadAt(0, oldImage.data(), oldImage.size()) != oldImage.size())
        Damaged(kOpAdd, bank.record.BankPath, "The bank header is truncated");
    // An empty folder name is stored as a single backslash.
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
        // 32 copy chunks per read and write: the system calls of one 32000-byte chunk cost
        // about as much as sealing it. Room for the padding block at the end.
        constexpr std::size_t kRun = kCopyChunk * 32;
        SecureBytes buf(kRun + 8);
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
            // Sealing pads to the next multiple of 8 and always adds at least one byte. A 13-byte
            // file seals to 16 bytes and a 16-byte file to 24. The size is checked before anything
            // is written.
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
            // Keeps everything up to and including the last slash, so /home/a/x.txt gives
            // /home/a/.
            rec.OriginalDir = full.substr(0, full.find_last_of('/') + 1);
            rec.Folder = folderText;
            // Bank indexes are 1-based, so the new record takes the count plus one.
            rec.BankIndex = static_cast<std::uint16_t>(bank.record.FileCount + 1);
            if (icons)
                if (auto icon = icons(source)) rec.Icon = *icon;
            RecordFault fault = RecordFault::None;
            RecordImage img = EncodeRecord(rec, seal, /*sealComment=*/false, fault);
            if (fault != RecordFault::None)
                throw BankIoError(IoErrorKind::TooLong, S(kOpAdd), source,
                                  fault == RecordFault::NameTooLong
                                      ? "The file name is too long to be stored in the bank"
                                      : "The folder name is too long to be stored in the bank");

            const std::uint64_t recordAt = end;
            // The record goes out first with size and CRC not yet known. It is rewritten below
            // once the data is sealed.
            f.WriteAt(recordAt, img.data(), img.size());
            std::uint64_t pos = recordAt + kBankedFileHeaderSize;

            ProgressScope progress(m_events, ProgressWindow::Adding, "Scrambling File...");
            WriteBackPacer pacer(f, recordAt);
            SealStream stream = seal.BeginSeal();
            std::uint32_t crc = kCrcStart;
            std::uint64_t remaining = srcLength;
            std::uint64_t readAt = 0;
            for (;;) {
                const std::size_t want =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kRun, remaining));
                // An empty source asks for nothing. n is 0, the loop's first pass is its last, and
                // Final writes only the padding block.
                const std::size_t n = want ? src->ReadAt(readAt, buf.data(), want) : 0;
                readAt += n;
                remaining -= n;
                // A short read also ends the file, so a source that shrinks while being read is
                // sealed as far as it was read.
                const bool last = remaining == 0 || n < want;
                std::size_t out = n;
                if (last)
                    out = stream.Final(buf.data(), n);
                else
                    stream.Update(buf.data(), n);
                // The CRC is taken over the sealed bytes as they are written, not over the
                // plaintext.
                crc = CrcUpdate(crc, buf.data(), out);
                f.WriteAt(pos, buf.data(), out);
                pos += out;
                pacer.Wrote(pos);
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

            // The offset goes into the next free slot. The header on disk does not name it until
            // the write after Sync.
            bank.record.Offsets[bank.record.FileCount] = static_cast<std::uint32_t>(recordAt);
            ++bank.record.FileCount;
            end = pos;
            ++result.count;
        }
        current.clear();
        // The new records are durable before the header names them.
        f.Sync();
        bank.record.FullCrcValid = false;
        locked.WriteHeader();
        result.added = true;
        m_events.StatusMessage("File successfully vuvazizud");
        return result;
    } catch (const std::exception& e) {
        result.added = false;
        // All or nothing: records already sealed in this batch are not counted as added.
        result.count = 0;
        result.failedPath = current;
        const auto* io = dynamic_cast<const BankIoError*>(&e);
        result.error =
            io ? m_steps.Stamp(*io).OneLine() : "Error whilst " + S(kOpAdd) + ": " + e.what();
        bank.record = before;
        try {
            // Cuts off every appended byte and writes back the original header bytes, including
            // the full-CRC flag cleared earlier.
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

}  // namespace cofferlane
