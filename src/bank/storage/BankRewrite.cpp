#include "bank/storage/BankRewrite.h"

#include <algorithm>
#include <random>

#include "bank/engine/EngineInternal.h"
#include "bank/housekeeping/TempFolder.h"

namespace cofferlane::engine {

RewritePlan PlanRewrite(LockedBank& locked, std::string_view operation, std::string_view verb) {
    File& old = locked.file();
    const BankHeader& h = locked.header();
    const std::uint64_t length = old.Size();
    RewritePlan plan;
    plan.records.resize(h.FileCount);
    for (std::size_t i = 1; i <= h.FileCount; ++i) {
        RawRecord& r = plan.records[i - 1];
        r = ReadRawRecord(old, length, h.OffsetOf(i));
        const std::uint32_t size = r.size();
        const std::uint64_t dataEnd = std::uint64_t{h.OffsetOf(i)} + kBankedFileHeaderSize + size;
        if (!r.valid() || dataEnd > length || size == 0 || size % 8 != 0)
            Damaged(
                operation, h.BankPath,
                "Banked file " + std::to_string(i) + " is damaged; the bank cannot be " + S(verb));
        plan.dataBytes += size;
        plan.newLength += kBankedFileHeaderSize + std::uint64_t{size};
    }
    // Records that share their bytes (a crafted bank) are copied once each: the copy could
    // outgrow what 32-bit offsets can name.
    if (!WithinBankLimit(plan.newLength))
        throw BankIoError(IoErrorKind::SizeLimit, S(operation), h.BankPath,
                          "The rewritten bank would grow beyond 2 GiB (" +
                              std::to_string(plan.newLength) + " bytes); nothing was changed");
    return plan;
}

BankRewrite::BankRewrite(FileSystem& fs, BankEvents& events, Bank& bank, std::string_view operation)
    : m_fs(fs),
      m_events(events),
      m_bank(bank),
      m_operation(operation),
      // A bank reached through a link is rewritten where the link points; the link stays.
      m_target(fs.Resolve(bank.header.BankPath)),
      m_locked(events, fs, bank, true, operation) {
    m_locked.ReadForChange(operation);
    m_before = bank.header;
    m_oldLength = m_locked.file().Size();
}

BankRewrite::~BankRewrite() {
    const bool placed = m_committed || InPlace();
    m_out.reset();  // an unfinished new file goes before the lock on the bank is given up
    if (!placed) m_bank.header = m_before;
}

File& BankRewrite::Beside() {
    const std::string name(FileNamePart(m_target));
    SweepUnfinished(m_fs, m_events, DirectoryOf(m_target), NewBankShape(name), m_operation);
    m_out.emplace(m_fs, m_events, m_target, ReIndexShape(name), m_operation,
                  /*plaintext=*/false);
    return m_out->file();
}

void BankRewrite::Commit() {
    m_events.CurrentOperation(m_operation);
    // The new bank takes the old one's place with its permissions, and its owner and group
    // where this process may give them (root may; a user only a group of their own).
    if (const FileMeta old = m_locked.file().Meta(); old.known) {
        if (!m_out->file().SetMeta(old.mode, old.owner, old.group)) {
            const FileMeta now = m_out->file().Meta();
            m_events.Warning("Owner not kept",
                             m_target + " now belongs to user " + std::to_string(now.owner) +
                                 ", group " + std::to_string(now.group) +
                                 ": it could not be given back to user " +
                                 std::to_string(old.owner) + ", group " +
                                 std::to_string(old.group) + " (not permitted)",
                             MessageIcon::Exclamation);
        }
    }
    m_out->Commit();
    m_committed = true;
}

bool BankRewrite::OverwriteOld(std::uint64_t from,
                               std::vector<std::pair<std::uint64_t, std::uint64_t>> keep) {
    File& old = m_locked.file();
    // The old file has left the bank's path; another name (a hard link) may still reach it,
    // and then these bytes are that name's bank, which must stay whole.
    if (const FileMeta meta = old.Meta(); meta.known && meta.links > 0) {
        m_events.Warning(
            "Old bank kept",
            "The old bank's bytes were not overwritten: " + OtherNamesText(meta.links) +
                (meta.links == 1 ? " and keeps" : " and keep") + " the bank as it was before",
            MessageIcon::Information);
        return false;
    }
    std::sort(keep.begin(), keep.end());
    std::vector<std::uint8_t> noise(kCopyChunk * 32);  // as the copy: few, large writes
    std::random_device rd;
    std::mt19937 gen(rd());
    for (auto& b : noise) b = static_cast<std::uint8_t>(gen() % 255);
    std::uint64_t pos = from;
    auto wipe = [&](std::uint64_t at, std::uint64_t to) {
        WriteBackPacer pacer(old, at);
        while (at < to) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(noise.size(), to - at));
            old.WriteAt(at, noise.data(), n);
            at += n;
            pacer.Wrote(at);
        }
    };
    for (const auto& [start, end] : keep) {
        if (start > pos) wipe(pos, start);
        pos = std::max(pos, end);
    }
    if (pos < m_oldLength) wipe(pos, m_oldLength);
    old.Sync();
    m_events.ProcessPending();
    return true;
}

}  // namespace cofferlane::engine
