// Extracting: one banked file decrypted to a target file or to a callback, resolved and
// read under one lock.

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/BankCrc.h"
#include "bank/storage/LockedBank.h"
#include "bank/storage/Replacement.h"
#include "cipher/SecureMemory.h"

namespace cofferlane {

using namespace engine;

namespace {

constexpr std::string_view kBreachCaption = "POSSIBLE SECURITY BREACH";
constexpr std::string_view kBreachText =
    "The unscrambled file failed the CRC check!\nThis bank may have been tampered with or "
    "corrupted!";

using Sink = std::function<void(const std::uint8_t*, std::size_t)>;

// Decrypts one banked file in a single pass: read, CRC, unseal, hand to the sink. Returns
// false when the data failed its check (CRC, size or padding).
bool ExtractOn(LockedBank& locked, const BankedFileHeader& rec, std::uint32_t offset,
               const Sink& sink) {
    BankEvents& ev = locked.events();
    File& f = locked.file();
    const std::uint64_t length = f.Size();
    const std::uint64_t start = std::uint64_t{offset} + kBankedFileHeaderSize;
    const std::uint64_t available =
        std::min<std::uint64_t>(rec.Size, length > start ? length - start : 0);
    const std::uint64_t whole = available & ~std::uint64_t{7};
    bool good = available == rec.Size && rec.Size % 8 == 0 && whole > 0;

    ProgressScope progress(ev, ProgressWindow::Extracting, "De-Scrambling File...");
    SecureBytes buf(kCopyChunk);
    SealStream stream = locked.bank().Seal().BeginUnseal();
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

// Finds the record `file` names under the extraction's lock and unseals it.
ChangeResult FindToExtract(LockedBank& locked, const FileRef& file, BankedFileHeader& rec) {
    locked.Refresh(kOpGet);
    RawRecord raw;
    const ChangeResult r = locked.Resolve(file, raw);
    if (r == ChangeResult::Done) rec = DecodeRecord(raw.image, locked.bank().Seal());
    locked.events().CurrentOperation(kOpGet);
    return r;
}

ExtractOutcome Outcome(ChangeResult r) {
    return r == ChangeResult::Stale ? ExtractOutcome::Stale : ExtractOutcome::NoRecord;
}

// True when `target` is the open bank file under any name: the same path, a hard link, or
// a link that leads to it.
bool IsTheBank(FileSystem& fs, File& bankFile, const std::string& target) {
    const FileIdentity bank = bankFile.Identity();
    if (bank == FileIdentity{}) return false;
    for (const EntryInfo& e : {fs.Inspect(target), fs.Inspect(fs.Resolve(target))})
        if (e.type != EntryType::Missing && FileIdentity{e.device, e.inode} == bank) return true;
    return false;
}

// True when `path` is an unfinished file written beside `target`.
bool IsPartOf(const std::string& path, const std::string& target) {
    return LooksUnfinished(FileNamePart(path)) && DirectoryOf(path) == DirectoryOf(target);
}

}  // namespace

ExtractOutcome BankEngine::GetFileTo(Bank& bank, const FileRef& file, const Sink& sink) {
    return StepTagged(m_steps, [&]() -> ExtractOutcome {
        if (bank.header.BankPath.empty()) return ExtractOutcome::NoRecord;
        m_events.CurrentOperation(kOpGet);
        LockedBank locked(m_events, m_fs, bank, false, kOpGet);
        BankedFileHeader rec;
        if (const ChangeResult r = FindToExtract(locked, file, rec); r != ChangeResult::Done)
            return Outcome(r);
        m_events.LogMessage("========== GetFile(" + S(FileNamePart(bank.header.BankPath)) + "," +
                            std::to_string(file.index) + ")");
        const bool good = ExtractOn(locked, rec, bank.header.OffsetOf(file.index), sink);
        m_events.StatusMessage("File successfully DeVuvazizud");
        return good ? ExtractOutcome::Written : ExtractOutcome::CrcMismatch;
    });
}

ExtractOutcome BankEngine::GetFile(Bank& bank, const FileRef& file, const std::string& target) {
    return GetFile(bank, file,
                   [&target](const BankedFileHeader&) { return ExtractTarget(target); });
}

ExtractOutcome BankEngine::GetFile(Bank& bank, const FileRef& file,
                                   const TargetChooser& chooseTarget) {
    return StepTagged(m_steps, [&]() -> ExtractOutcome {
        if (bank.header.BankPath.empty()) return ExtractOutcome::NoRecord;
        m_events.CurrentOperation(kOpGet);
        LockedBank locked(m_events, m_fs, bank, false, kOpGet);
        BankedFileHeader rec;
        if (const ChangeResult r = FindToExtract(locked, file, rec); r != ChangeResult::Done)
            return Outcome(r);
        const ExtractTarget chosen = chooseTarget(rec);
        const std::string& target = chosen.path;
        m_events.CurrentOperation(kOpGet);
        m_events.LogMessage("========== GetFile(" + S(FileNamePart(bank.header.BankPath)) + "," +
                            std::to_string(file.index) + "," + target + ")");
        if (IsTheBank(m_fs, locked.file(), target)) {
            m_events.LogMessage("The target is the bank itself: " + target);
            return ExtractOutcome::TargetIsBank;
        }
        // A delivered file must never look like an unfinished one: the next sweep would wipe it.
        if (LooksUnfinished(FileNamePart(target)))
            throw BankIoError(IoErrorKind::Unsafe, S(kOpGet), target,
                              "That name is kept for unfinished files; choose another");

        try {
            // The plaintext goes to an owner-only name beside the target and is renamed into
            // place only when complete; a failure wipes the partial copy.
            Replacement out(m_fs, m_events, target, PartShape(), kOpGet, /*plaintext=*/true);
            std::uint64_t written = 0;
            const bool good = ExtractOn(locked, rec, bank.header.OffsetOf(file.index),
                                        [&](const std::uint8_t* data, std::size_t n) {
                                            out.file().WriteAt(written, data, n);
                                            written += n;
                                        });
            m_events.CurrentOperation(kOpGet);
            out.Commit(chosen.replace);
            m_events.LogMessage("File Written  (" + std::to_string(written) + ") bytes");
            m_events.StatusMessage("File successfully DeVuvazizud");
            return good ? ExtractOutcome::Written : ExtractOutcome::CrcMismatch;
        } catch (const BankIoError& e) {
            // The unfinished name is the engine's, never the user's, and it is gone once the
            // failure has wiped it: the error names the file that was asked for.
            if (!IsPartOf(e.Path(), target)) throw;
            throw BankIoError(e.Kind(), e.Operation(), target, e.Cause());
        }
    });
}

}  // namespace cofferlane
