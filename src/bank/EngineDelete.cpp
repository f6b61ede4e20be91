// Deleting banked files and re-indexing (compacting) the bank.

#include <random>

#include "BankEngine.h"
#include "EngineInternal.h"
#include "LockedBank.h"
#include "Replacement.h"

namespace cofferlane {

using namespace engine;

namespace engine {

void DropIndexes(BankHeader& h, std::vector<std::size_t> indexes) {
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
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

}  // namespace engine

namespace {

// The live records of the bank in bank-index order, checked; and the length the compacted
// bank will have.
struct ReIndexPlan {
    std::vector<RawRecord> records;
    std::uint64_t newLength = kBankHeaderSize;
    std::uint64_t dataBytes = 0;
};

ReIndexPlan PlanReIndex(LockedBank& locked) {
    File& old = locked.file();
    const BankHeader& h = locked.record();
    const std::uint64_t length = old.Size();
    ReIndexPlan plan;
    plan.records.resize(h.FileCount);
    for (std::size_t i = 1; i <= h.FileCount; ++i) {
        RawRecord& r = plan.records[i - 1];
        r = ReadRawRecord(old, length, h.OffsetOf(i));
        const std::uint32_t size = r.size();
        const std::uint64_t dataEnd = std::uint64_t{h.OffsetOf(i)} + kBankedFileHeaderSize + size;
        if (!r.valid() || dataEnd > length || size == 0 || size % 8 != 0)
            Damaged(
                kOpReIndex, h.BankPath,
                "Banked file " + std::to_string(i) + " is damaged; the bank cannot be re-indexed");
        plan.dataBytes += size;
        plan.newLength += kBankedFileHeaderSize + std::uint64_t{size};
    }
    // Records that share their bytes (a crafted bank) are copied once each: the copy could
    // outgrow what 32-bit offsets can name.
    if (plan.newLength > kMaxBankLength)
        throw BankIoError(IoErrorKind::Full, S(kOpReIndex), h.BankPath,
                          "The re-indexed bank would grow beyond 2 GiB (" +
                              std::to_string(plan.newLength) + " bytes); nothing was changed");
    return plan;
}

// Copies the live files into `out` in bank-index order and writes the header last.
void ReIndexOn(LockedBank& locked, ReIndexPlan& plan, File& out) {
    BankEvents& ev = locked.events();
    File& old = locked.file();
    ev.CurrentOperation(kOpReIndex);
    BankHeader& h = locked.record();
    locked.Log("========== ReIndex(" + S(FileNamePart(h.BankPath)) + ")");
    ProgressScope progress(ev, ProgressWindow::ReIndexing, "Re-Indexing Bank...");
    // 32 copy chunks per call: one read and one write per 32000 bytes cost more in system
    // calls than in moving the bytes (a re-index of 256 MiB: 0.65 s against 0.51 s).
    std::vector<std::uint8_t> buf(kCopyChunk * 32);
    std::uint64_t pos = kBankHeaderSize;
    std::uint64_t done = 0;
    WriteBackPacer pacer(out, pos);
    std::array<std::uint32_t, kMaxBankedFiles> offsets = h.Offsets;
    for (std::size_t i = 1; i <= h.FileCount; ++i) {
        RawRecord& r = plan.records[i - 1];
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
            if (n != want) Damaged(kOpReIndex, h.BankPath, "The bank ended early while re-indexing");
            out.WriteAt(pos, buf.data(), n);
            from += n;
            pos += n;
            pacer.Wrote(pos);
            left -= n;
            done += n;
            progress.Step(done, plan.dataBytes);
            ev.ProcessPending();
        }
    }
    locked.Log("There are " + std::to_string(h.FileCount) + " file in the bank");
    h.Offsets = offsets;
    h.FullCrcValid = false;
    h.NeedsReIndex = false;
    WriteHeaderTo(ev, out, locked.bank());  // also syncs the new file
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
        WriteBackPacer pacer(old, from);
        while (from < to) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(noise.size(), to - from));
            old.WriteAt(from, noise.data(), n);
            from += n;
            pacer.Wrote(from);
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

ChangeResult BankEngine::DelFile(Bank& bank, const FileRef& file) {
    const FileRef one[] = {file};
    return DelFiles(bank, one);
}

ChangeResult BankEngine::DelFiles(Bank& bank, std::span<const FileRef> files) {
    return Stamped(m_steps, [&]() -> ChangeResult {
        if (files.empty()) return ChangeResult::Done;
        m_events.CurrentOperation(kOpReadHeader);
        LockedBank locked(m_events, m_fs, bank, true, kOpReadHeader);
        if (locked.ReadHeader() != HeaderStatus::Ok)
            Damaged(kOpReadHeader, bank.record.BankPath, "The bank header is no longer valid");
        m_events.CurrentOperation(kOpDelete);
        std::vector<std::size_t> indexes;
        for (const FileRef& file : files) {
            RawRecord raw;
            // All or none: a batch chosen from a list is not half carried out.
            const ChangeResult r = locked.Resolve(file, raw);
            if (r == ChangeResult::Stale) return r;
            // A record that is not valid can still be deleted by its index: that is how a
            // damaged entry is got rid of.
            if (file.index == 0 || file.index > bank.record.FileCount) return ChangeResult::NoRecord;
            indexes.push_back(file.index);
            locked.Log("========== DelFile(" + S(FileNamePart(bank.record.BankPath)) + "," +
                       std::to_string(file.index) + ")");
        }
        DropIndexes(bank.record, std::move(indexes));
        locked.WriteHeader();
        return ChangeResult::Done;
    });
}

void BankEngine::ReIndexBank(Bank& bank) {
    return Stamped(m_steps, [&]() -> void {
        m_events.CurrentOperation(kOpReIndexBank);
        // A bank reached through a link is rewritten where the link points; the link stays.
        const std::string target = m_fs.Resolve(bank.record.BankPath);
        LockedBank locked(m_events, m_fs, bank, true, kOpReIndexBank);
        locked.Refresh(kOpReIndexBank);
        const BankHeader before = bank.record;
        const std::uint64_t oldLength = locked.file().Size();
        try {
            m_events.CurrentOperation(kOpReIndex);
            ReIndexPlan plan = PlanReIndex(locked);
            const std::string name(FileNamePart(target));
            SweepUnfinished(m_fs, m_events, DirectoryOf(target), NewBankShape(name), kOpReIndexBank);
            Replacement out(m_fs, m_events, target, ReIndexShape(name), kOpReIndexBank,
                            /*plaintext=*/false);
            ReIndexOn(locked, plan, out.file());
            m_events.CurrentOperation(kOpReIndexBank);
            out.Commit();
        } catch (...) {
            bank.record = before;
            throw;
        }
        // The compacted bank is in place; now the old file's deleted bytes are overwritten.
        WipeDeadSpace(locked.file(), before, oldLength, m_events);
    });
}

}  // namespace cofferlane
