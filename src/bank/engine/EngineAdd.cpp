// Adding files: all or nothing, appended after the old end of the bank.

#include <filesystem>

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/BankCrc.h"
#include "bank/storage/LockedBank.h"

namespace cofferlane {

using namespace engine;

namespace {

// 32 copy chunks per read and write: the system calls of one 32000-byte chunk cost about as
// much as sealing it.
constexpr std::size_t kSealRun = kCopyChunk * 32;

// Writes the record image at `recordAt` and the sealed bytes of `src` (its first `length`
// bytes) after it, then the image again with the data's Size and CRC in it. Returns where
// the data ends.
std::uint64_t SealAfterRecord(BankEvents& events, File& f, File& src, std::uint64_t length,
                              std::uint64_t recordAt, const SealContext& seal, RecordImage& img,
                              SecureBytes& buf) {
    // `buf` has room for the padding block at the end.
    const std::size_t run = buf.size() - 8;
    // Writes the image as passed in, with its Size and CRC not yet final; the sealed data follows
    // at recordAt plus kBankedFileHeaderSize, and the image is written again at the end, once the
    // real Size and CRC are known.
    f.WriteAt(recordAt, img.data(), img.size());
    std::uint64_t pos = recordAt + kBankedFileHeaderSize;
    ProgressScope progress(events, ProgressWindow::Adding, "Scrambling File...");
    WriteBackPacer pacer(f, recordAt);
    SealStream stream = seal.BeginSeal();
    std::uint32_t crc = kCrcStart;
    std::uint64_t remaining = length;
    std::uint64_t readAt = 0;
    for (;;) {
        // Each pass reads at most `run` bytes. For example, a 10-byte source with a larger run
        // reads 10 bytes, `remaining` drops to 0, and that first pass is also the last.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(run, remaining));
        // When nothing is wanted (an empty source), no read is made and n stays 0. The pass is
        // then last, so Final still runs on zero bytes and the stream is closed as for any other
        // source.
        const std::size_t n = want ? src.ReadAt(readAt, buf.data(), want) : 0;
        readAt += n;
        remaining -= n;
        // A short read also ends the loop: the source held fewer bytes than its length said, and
        // what was read is stored as the whole. Size below is taken from pos, so the record still
        // matches the bytes written.
        const bool last = remaining == 0 || n < want;
        std::size_t out = n;
        // Only the last pass calls Final, whose output may be longer than n; that is why `buf`
        // keeps 8 bytes beyond `run`. Earlier passes are sealed in place, so out equals n.
        if (last)
            out = stream.Final(buf.data(), n);
        else
            stream.Update(buf.data(), n);
        // The CRC covers the sealed bytes as they lie in the bank, not the source bytes. ExtractOn
        // updates its CRC over the stored bytes before unsealing them, so the two agree.
        crc = CrcUpdate(crc, buf.data(), out);
        f.WriteAt(pos, buf.data(), out);
        pos += out;
        pacer.Wrote(pos);
        progress.Step(readAt, length);
        // Lets pending events run between passes, so a long add keeps progress shown and events
        // handled.
        events.ProcessPending();
        if (last) break;
    }
    // Size is the sealed length, which can be larger than the source length by the padding Final
    // added. The 32-bit cast depends on FileFitsBank having kept the bank under its 2 GiB limit.
    PutLong(std::span<std::uint8_t>(img), record_offset::Size,
            static_cast<std::uint32_t>(pos - recordAt - kBankedFileHeaderSize));
    PutLong(std::span<std::uint8_t>(img), record_offset::Crc, CrcFinish(crc));
    // This second write is not synced here; the callers Sync before the header names the record.
    f.WriteAt(recordAt, img.data(), img.size());
    return pos;
}

// An append to the bank that can be undone: remembers the record, the length and the header
// bytes, and clears a stored full-file CRC flag before anything is appended (it stops matching
// the moment we append; a crash part-way then leaves no false alarm behind).
class AppendUndo {
  public:
    // Saves the header struct, the file length and the raw header bytes before anything is
    // appended. A short header read throws through Damaged while the bank is still untouched.
    AppendUndo(LockedBank& locked, std::string_view operation)
        : m_locked(locked), m_before(locked.header()), m_oldLength(locked.file().Size()) {
        File& f = locked.file();
        if (f.ReadAt(0, m_oldImage.data(), m_oldImage.size()) != m_oldImage.size())
            Damaged(operation, locked.header().BankPath, "The bank header is truncated");
    }
    [[nodiscard]] std::uint64_t OldLength() const { return m_oldLength; }

    // The header is written only when the flag was set; otherwise the call changes nothing on
    // disk.
    void ClearFullCrcFlag() {
        if (!m_locked.header().FullCrcValid) return;
        m_locked.header().FullCrcValid = false;
        m_locked.WriteHeader();
    }

    // Puts the record, the length and the header bytes back. Returns why that failed, or
    // an empty text.
    [[nodiscard]] std::string Undo() noexcept {
        // The in-memory header is restored first, even on the journal path below, so the Bank no
        // longer names the appended records.
        m_locked.header() = m_before;
        // A header write that could not be undone left its journal, which names this length:
        // the appended bytes stay as dead space until the journal is settled.
        if (m_locked.JournalLeft())
            return "its last header write is undone from its journal when it is next changed";
        try {
            File& f = m_locked.file();
            // Truncating to the saved length drops every record the operation appended. The Sync
            // makes that durable before the header bytes are compared.
            f.Truncate(m_oldLength);
            f.Sync();
            HeaderImage now{};
            // The saved header bytes are written back only when the on-disk header can't be read
            // whole or differs from them, as after ClearFullCrcFlag or a part-done header write.
            if (f.ReadAt(0, now.data(), now.size()) != now.size() || now != m_oldImage)
                m_locked.PutBackHeader(m_oldImage);
            return {};
        } catch (const std::exception& e) {
            // Any failure during restoring becomes the returned text, so the caller's own
            // exception is the one that still propagates.
            return e.what();
        }
    }

  private:
    LockedBank& m_locked;
    const BankHeader m_before;
    const std::uint64_t m_oldLength;
    HeaderImage m_oldImage{};
};

}  // namespace

bool BankEngine::IsBankFile(const Bank& bank, const std::string& path) {
    // An identical path string matches at once. Otherwise both paths are resolved and compared by
    // device and inode, which catches links and other names for the bank; a missing or non-regular
    // source never matches.
    if (path == bank.header.BankPath) return true;
    const EntryInfo src = m_fs.Inspect(m_fs.Resolve(path));
    const EntryInfo self = m_fs.Inspect(m_fs.Resolve(bank.header.BankPath));
    return src.type == EntryType::File && self.type == EntryType::File &&
           src.device == self.device && src.inode == self.inode;
}

bool BankEngine::AddFile(Bank& bank, const std::string& source, std::string_view folder,
                         const IconProvider& icons) {
    return StepTagged(m_steps, [&]() -> bool {
        // A missing source returns false before the bank is locked or any message is shown.
        if (m_fs.Inspect(source).type == EntryType::Missing) return false;
        m_events.CurrentOperation(kOpAdd);
        // The single-file add refuses the bank as its own source here, although AddFilesImpl would
        // otherwise add it as it stood.
        if (IsBankFile(bank, source)) {
            m_events.Warning("Possible Endless Loop Detected",
                             "You cannot vuvazizu the current bank file into itself!",
                             MessageIcon::Information);
            return false;
        }
        if (bank.header.BankPath.empty()) return false;
        const std::string one[] = {source};
        // With rethrow set, a failure is thrown again to the caller once the bank has been
        // restored, not only reported in the result.
        const BatchResult r = AddFilesImpl(bank, one, folder, icons, /*rethrow=*/true);
        return r.added;
    });
}

BatchResult BankEngine::AddFiles(Bank& bank, std::span<const std::string> sources,
                                 std::string_view folder, const IconProvider& icons) {
    return StepTagged(m_steps, [&]() -> BatchResult {
        try {
            // Inside AddFilesImpl's try every std::exception is caught and not rethrown when
            // rethrow is false. So a BankIoError reaching this catch comes from the steps before
            // that try: the read-only check, the lock, the header read or AppendUndo.
            return AddFilesImpl(bank, sources, folder, icons, /*rethrow=*/false);
        } catch (const BankIoError& e) {  // before anything was written: the bank is as it was
            BatchResult result;
            result.error = m_steps.Tag(e).OneLine();
            m_events.StatusMessage(result.error);
            return result;
        }
    });
}

FileRef BankEngine::AddFileAs(Bank& bank, const std::string& source,
                              std::string_view storedNameUtf8, std::string_view folder,
                              const IconProvider& icons) {
    return StepTagged(m_steps, [&]() -> FileRef {
        // Refused up front: an empty storedName would make AddFilesImpl store the full source path
        // instead.
        if (storedNameUtf8.empty())
            throw BankIoError(IoErrorKind::Other, S(kOpAdd), source, "A banked file needs a name");
        if (bank.header.BankPath.empty())
            throw BankIoError(IoErrorKind::Other, S(kOpAdd), source, "No bank is open");
        const std::string one[] = {source};
        (void)AddFilesImpl(bank, one, folder, icons, /*rethrow=*/true, storedNameUtf8);
        // With rethrow set, reaching here means the add succeeded, and FileCount is the new
        // record's index, since indexes start at 1.
        const std::size_t index = bank.header.FileCount;
        return FileRef(index, bank.header.OffsetOf(index), m_lastAddedFingerprint);
    });
}

BatchResult BankEngine::AddFilesImpl(Bank& bank, std::span<const std::string> sources,
                                     std::string_view folder, const IconProvider& icons,
                                     bool rethrow, std::string_view storedName) {
    BatchResult result;
    m_events.CurrentOperation(kOpAdd);
    if (bank.header.BankPath.empty()) {
        result.error = "No bank is open";
        return result;
    }
    RefuseReadOnly(bank, kOpAdd);
    LockedBank locked(m_events, m_fs, bank, true, kOpAdd);
    File& f = locked.file();
    locked.ReadForChange(kOpAdd);
    m_events.CurrentOperation(kOpAdd);
    // AppendUndo is built only after the lock and ReadForChange, so the length and header it saves
    // are those seen under the lock.
    AppendUndo undo(locked, kOpAdd);
    const std::uint64_t oldLength = undo.OldLength();
    // No folder is stored as a single backslash.
    const std::string folderText = folder.empty() ? std::string("\\") : S(folder);

    std::string current;
    try {
        m_events.LogMessage("Bank file opened, filesize: " + std::to_string(oldLength));
        undo.ClearFullCrcFlag();
        // `end` is where the next record starts; each added file moves it to its data end, so a
        // batch packs its records one after another.
        std::uint64_t end = oldLength;
        const SealContext& seal = bank.Seal();
        // One buffer serves the whole batch; the extra 8 bytes are the room Final needs.
        SecureBytes buf(kSealRun + 8);
        for (const std::string& source : sources) {
            current = source;
            m_events.CurrentOperation(kOpAdd);
            m_events.LogMessage("========== AddFile(" + S(FileNamePart(bank.header.BankPath)) +
                                "," + source + ")");
            if (m_fs.Inspect(source).type == EntryType::Missing)
                throw BankIoError(IoErrorKind::NotFound, S(kOpAdd), source,
                                  "No such file or directory");
            auto src = m_fs.Open(source, OpenMode::Read, kOpAdd);
            // The bank itself may be chosen: it is added as it stood before this batch.
            const bool isBank =
                src->Identity() != FileIdentity{} && src->Identity() == f.Identity();
            // For the bank itself only its old length is read, so records this batch has already
            // appended are not copied into it.
            const std::uint64_t srcLength = isBank ? oldLength : src->Size();
            // Checked per file: the first file past either limit throws, and the catch then undoes
            // every record of the batch.
            if (bank.header.FileCount >= kMaxBankedFiles)
                throw BankIoError(
                    IoErrorKind::NoFreeSlot, S(kOpAdd), bank.header.BankPath,
                    "The bank already holds " + std::to_string(kMaxBankedFiles) + " files");
            if (!FileFitsBank(end, srcLength))
                throw BankIoError(IoErrorKind::SizeLimit, S(kOpAdd), bank.header.BankPath,
                                  "The bank would grow beyond 2 GiB");

            BankedFileHeader rec;
            rec.Signature = S(kBankedFileSignature);
            std::error_code ec;
            std::string full = std::filesystem::absolute(source, ec).lexically_normal().string();
            // When the absolute path can't be formed, the source path is stored as given.
            if (ec) full = source;
            if (storedName.empty()) {
                rec.FileName = full;
                // OriginalDir keeps everything up to and including the last slash, e.g.
                // "/tmp/x/b.txt" gives "/tmp/x/". With no slash, npos + 1 wraps to 0 and the
                // directory is empty.
                rec.OriginalDir = full.substr(0, full.find_last_of('/') + 1);
            } else {
                rec.FileName = S(storedName);
            }
            rec.Folder = folderText;
            // Bank indexes start at 1: a bank of 3 files gives this record index 4.
            rec.BankIndex = static_cast<std::uint16_t>(bank.header.FileCount + 1);
            if (icons)
                if (auto icon = icons(source)) rec.Icon = *icon;
            RecordFault fault = RecordFault::None;
            RecordImage img = EncodeRecord(rec, seal, /*sealComment=*/false, fault);
            // Name and folder faults are found before any byte of this file is written.
            if (fault != RecordFault::None)
                throw BankIoError(IoErrorKind::TooLong, S(kOpAdd), source,
                                  fault == RecordFault::NameTooLong
                                      ? "The file name is too long to be stored in the bank"
                                      : "The folder name is too long to be stored in the bank");

            const std::uint64_t recordAt = end;
            const std::uint64_t pos =
                SealAfterRecord(m_events, f, *src, srcLength, recordAt, seal, img, buf);
            rec.Size = RecordSize(img);
            m_lastAddedFingerprint = RecordFingerprint(img);
            m_events.LogMessage("File Written to Bank File (" + std::to_string(rec.Size) + ")");

            // Only the in-memory header changes here; the file header is written after the Sync
            // below, and a failure restores the saved header through Undo.
            bank.header.Offsets[bank.header.FileCount] = static_cast<std::uint32_t>(recordAt);
            ++bank.header.FileCount;
            end = pos;
            ++result.count;
        }
        // Cleared so that a failure after the loop (the Sync or the header write) reports no
        // failed path.
        current.clear();
        // The new records are durable before the header names them.
        f.Sync();
        bank.header.FullCrcValid = false;
        locked.WriteInPlace({}, false, oldLength);
        result.added = true;
        m_events.StatusMessage("File successfully vuvazizud");
        return result;
    } catch (const std::exception& e) {
        result.added = false;
        // The count drops to 0 because Undo removes every record of the batch, not only the one
        // that failed.
        result.count = 0;
        result.failedPath = current;
        const auto* io = dynamic_cast<const BankIoError*>(&e);
        result.error =
            io ? m_steps.Tag(*io).OneLine() : "Error whilst " + S(kOpAdd) + ": " + e.what();
        if (const std::string why = undo.Undo(); !why.empty())
            result.error += " (and the bank could not be restored: " + why + ")";
        m_events.StatusMessage(result.error);
        // Rethrows the original exception, not the tagged text stored in result.error.
        if (rethrow) throw;
        return result;
    }
}

ChangeResult BankEngine::ReplaceFileData(Bank& bank, const FileRef& file, const std::string& source,
                                         FileRef* replaced) {
    return StepTagged(m_steps, [&]() -> ChangeResult {
        m_events.CurrentOperation(kOpAdd);
        // Unlike AddFileAs, no open bank is reported as NoRecord, not thrown.
        if (bank.header.BankPath.empty()) return ChangeResult::NoRecord;
        // Replacing refuses the bank as its source outright, instead of reading its old bytes as
        // an add would.
        if (IsBankFile(bank, source))
            throw BankIoError(IoErrorKind::Unsafe, S(kOpAdd), source,
                              "The bank cannot be stored into itself");
        RefuseReadOnly(bank, kOpAdd);
        LockedBank locked(m_events, m_fs, bank, true, kOpAdd);
        File& f = locked.file();
        locked.ReadForChange(kOpAdd);
        m_events.CurrentOperation(kOpAdd);
        RawRecord stored;
        // A stale or missing record returns before the source is opened or anything is written.
        if (const ChangeResult r = locked.Resolve(file, stored); r != ChangeResult::Done) return r;
        auto src = m_fs.Open(source, OpenMode::Read, kOpAdd);
        // The source is opened and measured before AppendUndo, so a failure here leaves nothing to
        // undo.
        const std::uint64_t srcLength = src->Size();
        AppendUndo undo(locked, kOpAdd);
        const std::uint64_t recordAt = undo.OldLength();
        if (!FileFitsBank(recordAt, srcLength))
            throw BankIoError(IoErrorKind::SizeLimit, S(kOpAdd), bank.header.BankPath,
                              "The bank would grow beyond 2 GiB");
        locked.Log("========== ReplaceFileData(" + S(FileNamePart(bank.header.BankPath)) + "," +
                   std::to_string(file.index) + ")");
        try {
            undo.ClearFullCrcFlag();
            // The stored record as it is, name, comment, folder, icon and bank index sealed or
            // plain exactly as before; only the data's size and CRC change.
            RecordImage img = stored.image;
            SecureBytes buf(kSealRun + 8);
            (void)SealAfterRecord(m_events, f, *src, srcLength, recordAt, bank.Seal(), img, buf);
            // The new record is durable before the header names it in the old one's place; the
            // old one's bytes are left for a re-index.
            f.Sync();
            // The slot is index - 1. The old record's bytes stay in the file as dead space, so
            // NeedsReIndex marks the bank for ReIndexBank to compact.
            bank.header.Offsets[file.index - 1] = static_cast<std::uint32_t>(recordAt);
            bank.header.NeedsReIndex = true;
            bank.header.FullCrcValid = false;
            locked.WriteInPlace({}, false, recordAt);
            // The caller's old reference no longer matches, so a new one is built with the same
            // index, the new offset and the new image's fingerprint.
            if (replaced)
                *replaced = FileRef(file.index, static_cast<std::uint32_t>(recordAt),
                                    RecordFingerprint(img));
        } catch (const std::exception& e) {
            // The original exception is rethrown; a failed restore is only reported as a status
            // message.
            const std::string why = undo.Undo();
            if (!why.empty())
                m_events.StatusMessage("The bank could not be restored after a failed change: " +
                                       why);
            throw;
        }
        m_events.StatusMessage("File successfully vuvazizud");
        return ChangeResult::Done;
    });
}

}  // namespace cofferlane
