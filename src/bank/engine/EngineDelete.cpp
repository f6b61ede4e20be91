// Deleting banked files and re-indexing (compacting) the bank.

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/storage/BankRewrite.h"
#include "bank/storage/LockedBank.h"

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

// Copies the live files into `out` in bank-index order and writes the header last.
void ReIndexOn(LockedBank& locked, RewritePlan& plan, File& out) {
    BankEvents& ev = locked.events();
    File& old = locked.file();
    ev.CurrentOperation(kOpReIndex);
    BankHeader& h = locked.header();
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
            if (n != want)
                Damaged(kOpReIndex, h.BankPath, "The bank ended early while re-indexing");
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

// The byte ranges of `old` that live files occupy; the rest is what deletions left.
std::vector<std::pair<std::uint64_t, std::uint64_t>> LiveRanges(File& old,
                                                                const BankHeader& before) {
    const std::uint64_t length = old.Size();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> live;
    for (std::size_t i = 1; i <= before.FileCount; ++i) {
        const std::uint64_t at = before.OffsetOf(i);
        RawRecord r = ReadRawRecord(old, length, static_cast<std::uint32_t>(at));
        live.emplace_back(at,
                          std::min<std::uint64_t>(length, at + kBankedFileHeaderSize + r.size()));
    }
    return live;
}

}  // namespace

ChangeResult BankEngine::DelFile(Bank& bank, const FileRef& file) {
    const FileRef one[] = {file};
    return DelFiles(bank, one);
}

ChangeResult BankEngine::DelFiles(Bank& bank, std::span<const FileRef> files) {
    return StepTagged(m_steps, [&]() -> ChangeResult {
        if (files.empty()) return ChangeResult::Done;
        m_events.CurrentOperation(kOpReadHeader);
        RefuseReadOnly(bank, kOpDelete);
        LockedBank locked(m_events, m_fs, bank, true, kOpReadHeader);
        locked.ReadForChange(kOpReadHeader);
        m_events.CurrentOperation(kOpDelete);
        std::vector<std::size_t> indexes;
        for (const FileRef& file : files) {
            RawRecord raw;
            // All or none: a batch chosen from a list is not half carried out.
            const ChangeResult r = locked.Resolve(file, raw);
            if (r == ChangeResult::Stale) return r;
            // A record that is not valid can still be deleted by its index: that is how a
            // damaged entry is got rid of.
            if (file.index == 0 || file.index > bank.header.FileCount)
                return ChangeResult::NoRecord;
            indexes.push_back(file.index);
            locked.Log("========== DelFile(" + S(FileNamePart(bank.header.BankPath)) + "," +
                       std::to_string(file.index) + ")");
        }
        DropIndexes(bank.header, std::move(indexes));
        locked.WriteHeader();
        return ChangeResult::Done;
    });
}

void BankEngine::ReIndexBank(Bank& bank) {
    return StepTagged(m_steps, [&]() -> void {
        m_events.CurrentOperation(kOpReIndexBank);
        RefuseReadOnly(bank, kOpReIndexBank);
        BankRewrite rewrite(m_fs, m_events, bank, kOpReIndexBank);
        m_events.CurrentOperation(kOpReIndex);
        RewritePlan plan = PlanRewrite(rewrite.Locked(), kOpReIndex, "re-indexed");
        ReIndexOn(rewrite.Locked(), plan, rewrite.Beside());
        rewrite.Commit();
        // The compacted bank is in place; now the old file's deleted bytes are overwritten.
        File& old = rewrite.Locked().file();
        rewrite.OverwriteOld(kBankHeaderSize, LiveRanges(old, rewrite.Before()));
    });
}

}  // namespace cofferlane
