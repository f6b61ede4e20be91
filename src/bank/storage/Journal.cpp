/*
 * Implements the rollback journal for in-place bank writes. WriteThroughJournal trims the
 * requested ranges to the bytes that actually differ (Changes) and encodes them with the bank's
 * identity fields and prior length (Encode). It creates and syncs the journal beside the resolved
 * bank path, syncs its folder, writes and syncs the bank, then removes the journal. FindJournal
 * vets the file's type, owner and size, decodes it and compares every byte with the bank to give a
 * verdict. SettleJournal (writers, exclusive lock) or ReadThrough (readers) must then act on that
 * verdict; neither reads the journal again.
 */
#include "bank/storage/Journal.h"

#include <algorithm>
#include <cstring>

#include "bank/BankIoError.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/BankCrc.h"
#include "bank/format/BankFormat.h"

namespace cofferlane::engine {
namespace {

// Leading bytes of every journal; Decode rejects anything that does not start with them.
constexpr std::string_view kMagic = "CLJRNL01";
constexpr std::string_view kSuffix = ".journal";
// A journal holds at most the header and every record once, before and after, in runs of at
// least a byte with 12 bytes of bookkeeping each: anything larger is not one of ours.
constexpr std::uint64_t kMaxJournal =
    1024 + 14 * (kBankHeaderSize + std::uint64_t{kMaxBankedFiles} * kBankedFileHeaderSize);

// The header fields that name the bank and that no in-place write changes: its sealed password,
// its IV text and its cipher code.
struct IdentityField {
    std::size_t at;
    std::size_t size;
};
// Identity reads these fields in this order and stores them back to back, so kIdentitySize must
// stay the sum of these three sizes.
constexpr IdentityField kIdentity[] = {
    {header_offset::SealedPassword, TextFieldSize(header_width::SealedPassword)},
    {header_offset::IvText, TextFieldSize(header_width::IvText)},
    {header_offset::CipherCode, kWordSize},
};
constexpr std::size_t kIdentitySize =
    TextFieldSize(header_width::SealedPassword) + TextFieldSize(header_width::IvText) + kWordSize;

// Returns an empty vector when any field reads short. FindJournal then sees a mismatch (Foreign),
// and WriteThroughJournal reports the bank as Damaged.
std::vector<std::uint8_t> Identity(File& bank) {
    std::vector<std::uint8_t> id(kIdentitySize);
    std::size_t filled = 0;
    for (const auto& [at, size] : kIdentity) {
        if (bank.ReadAt(at, id.data() + filled, size) != size) return {};
        filled += size;
    }
    return id;
}

// Builds little-endian bytes: U32(0x01020304) appends 04 03 02 01.
class Writer {
  public:
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Bytes(const std::uint8_t* p, std::size_t n) { m_bytes.insert(m_bytes.end(), p, p + n); }
    [[nodiscard]] std::vector<std::uint8_t>& Out() { return m_bytes; }

  private:
    std::vector<std::uint8_t> m_bytes;
};

// Bounds-checked little-endian reads over a borrowed buffer, which must outlive the Reader. m_at
// only advances after a check passes, so size() - m_at cannot wrap.
class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    bool U32(std::uint32_t& v) {
        if (m_bytes.size() - m_at < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{m_bytes[m_at + i]} << (8 * i);
        m_at += 4;
        return true;
    }
    bool U64(std::uint64_t& v) {
        if (m_bytes.size() - m_at < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{m_bytes[m_at + i]} << (8 * i);
        m_at += 8;
        return true;
    }
    bool Bytes(std::vector<std::uint8_t>& out, std::size_t n) {
        if (m_bytes.size() - m_at < n) return false;
        out.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at),
                   m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at + n));
        m_at += n;
        return true;
    }
    [[nodiscard]] std::size_t At() const { return m_at; }

  private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_at = 0;
};

// Layout: magic, range count (u32), identity, lengthBefore (u64), then for each range its offset
// (u64), length (u32), before bytes and after bytes, and finally a CRC-32 over all of it. Only
// before's size is recorded, so each range's after must have the same length.
std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& identity,
                                 const std::vector<JournalRange>& ranges,
                                 std::uint64_t lengthBefore) {
    Writer w;
    w.Bytes(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size());
    w.U32(static_cast<std::uint32_t>(ranges.size()));
    w.Bytes(identity.data(), identity.size());
    w.U64(lengthBefore);
    for (const JournalRange& r : ranges) {
        w.U64(r.offset);
        w.U32(static_cast<std::uint32_t>(r.before.size()));
        w.Bytes(r.before.data(), r.before.size());
        w.Bytes(r.after.data(), r.after.size());
    }
    std::vector<std::uint8_t>& out = w.Out();
    // The CRC is taken over the bytes already written; U32 then appends it to the same buffer, so
    // it covers everything except itself.
    w.U32(CrcFinish(CrcUpdate(kCrcStart, out.data(), out.size())));
    return std::move(out);
}

// False for anything that is not a whole journal as Encode makes it.
bool Decode(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& identity,
            std::vector<JournalRange>& ranges, std::uint64_t& lengthBefore) {
    // The smallest journal has no ranges: the magic, 16 bytes (count 4, lengthBefore 8, CRC 4) and
    // the identity.
    if (bytes.size() < kMagic.size() + 16 + kIdentitySize ||
        std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
        return false;
    const std::size_t body = bytes.size() - 4;
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= std::uint32_t{bytes[body + i]} << (8 * i);
    if (CrcFinish(CrcUpdate(kCrcStart, bytes.data(), body)) != stored) return false;
    // The Reader gets a copy without the CRC, so the final At() check can demand that the ranges
    // end exactly where the CRC begins.
    const std::vector<std::uint8_t> whole(bytes.begin(),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(body));
    Reader r(whole);
    std::vector<std::uint8_t> magic;
    std::uint32_t count = 0;
    // Every range costs at least 12 bytes of bookkeeping, so a count above size/12 cannot be
    // genuine. The check bounds the resize below: a 100-byte journal allows at most 8 ranges.
    if (!r.Bytes(magic, kMagic.size()) || !r.U32(count) || count > bytes.size() / 12 ||
        !r.Bytes(identity, kIdentitySize) || !r.U64(lengthBefore) || lengthBefore > kMaxBankLength)
        return false;
    ranges.resize(count);
    for (JournalRange& range : ranges) {
        std::uint32_t length = 0;
        // A range holds 1 to kBankHeaderSize bytes and must end within the largest bank, so a
        // decoded range can never point past any bank.
        if (!r.U64(range.offset) || !r.U32(length) || length == 0 || length > kBankHeaderSize ||
            range.offset + length > kMaxBankLength || !r.Bytes(range.before, length) ||
            !r.Bytes(range.after, length))
            return false;
    }
    return r.At() == whole.size();
}

// A journal is acted on only when it is a regular file with one name that the bank's writers
// could have made: this user, the bank's owner or the administrator.
bool MayBeOurs(const EntryInfo& info, File& bank, FileSystem& fs) {
    // Only a regular file with a single name qualifies. When the bank's owner cannot be read, any
    // owner is accepted.
    if (info.type != EntryType::File || info.links != 1) return false;
    const FileMeta meta = bank.Meta();
    return info.owner == fs.CurrentUser() || info.owner == 0 || !meta.known ||
           info.owner == meta.owner;
}

// Shows readers the bank as it stood before an interrupted change. Reads overlay each range's
// before bytes, the length is clipped to lengthBefore, and writes throw.
class ReadThroughFile : public File {
  public:
    ReadThroughFile(std::unique_ptr<File> real, JournalFinding finding)
        : m_real(std::move(real)),
          m_ranges(std::move(finding.ranges)),
          m_length(finding.lengthBefore) {}

    // Example: a read at 100 for 50 bytes, with a range at 120 of 10 bytes, gives from=120 and
    // to=130. The old bytes are copied into out+20. The overlay stops at `got`, so a short real
    // read is never padded.
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
        const std::uint64_t end = Size();
        if (offset >= end) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - offset));
        const std::size_t got = m_real->ReadAt(offset, data, n);
        auto* out = static_cast<std::uint8_t*>(data);
        for (const JournalRange& r : m_ranges) {
            const std::uint64_t from = std::max(offset, r.offset);
            const std::uint64_t to = std::min(offset + got, r.offset + r.before.size());
            if (from < to)
                std::memcpy(out + (from - offset), r.before.data() + (from - r.offset),
                            static_cast<std::size_t>(to - from));
        }
        return got;
    }
    void WriteAt(std::uint64_t, const void*, std::size_t) override { Refuse(); }
    // m_length 0 means the change appended nothing, so the real size stands. Otherwise bytes
    // appended past the old end stay hidden.
    std::uint64_t Size() override {
        const std::uint64_t real = m_real->Size();
        return m_length != 0 ? std::min(real, m_length) : real;
    }
    void Truncate(std::uint64_t) override { Refuse(); }
    void Sync() override { m_real->Sync(); }
    bool TryLock(bool exclusive) override { return m_real->TryLock(exclusive); }
    const std::string& Path() const override { return m_real->Path(); }
    FileIdentity Identity() override { return m_real->Identity(); }
    FileMeta Meta() override { return m_real->Meta(); }

  private:
    [[noreturn]] void Refuse() {
        throw BankIoError(IoErrorKind::Other, "Writing bank file", Path(),
                          "A bank read through its journal is not written");
    }
    std::unique_ptr<File> m_real;
    std::vector<JournalRange> m_ranges;
    std::uint64_t m_length;
};

// Remove treats a missing file as success, so removing twice is harmless.
void RemoveJournal(FileSystem& fs, const std::string& path, std::string_view operation) {
    fs.Remove(path, operation);
}

// The runs of bytes that change, each with its old and new bytes; runs closer than a range's
// own bookkeeping are joined. Only these are journaled and written: a header change usually
// touches a few dozen bytes, and its journal fits in one block.
std::vector<JournalRange> Changes(const std::vector<JournalRange>& ranges) {
    // Example: with differences only at bytes 0 and 17 of a range, the 16 equal bytes between them
    // are joined into one piece [0,18). With differences at 0 and 18, the 17th equal byte ends the
    // scan, giving pieces [0,1) and [18,19).
    constexpr std::size_t kJoin = 16;
    std::vector<JournalRange> out;
    for (const JournalRange& r : ranges) {
        std::size_t i = 0;
        const std::size_t n = r.before.size();
        while (i < n) {
            while (i < n && r.before[i] == r.after[i]) ++i;
            if (i == n) break;
            std::size_t end = i;
            for (std::size_t same = 0, k = i; k < n; ++k) {
                if (r.before[k] != r.after[k]) {
                    end = k + 1;
                    same = 0;
                } else if (++same > kJoin) {
                    // `end` still marks the last differing byte, so trailing equal bytes are never
                    // included in a piece.
                    break;
                }
            }
            JournalRange piece;
            piece.offset = r.offset + i;
            piece.before.assign(r.before.begin() + static_cast<std::ptrdiff_t>(i),
                                r.before.begin() + static_cast<std::ptrdiff_t>(end));
            piece.after.assign(r.after.begin() + static_cast<std::ptrdiff_t>(i),
                               r.after.begin() + static_cast<std::ptrdiff_t>(end));
            out.push_back(std::move(piece));
            i = end;
        }
    }
    return out;
}

}  // namespace

// Callers pass the path with links resolved, so a bank reached through a link keeps one journal
// beside the real file.
std::string JournalPath(const std::string& bankPath) {
    return DirectoryOf(bankPath) + "/." + std::string(FileNamePart(bankPath)) +
           std::string(kSuffix);
}

bool LooksLikeJournal(std::string_view name) {
    // At least one character must sit between the dot and the suffix, so "..journal" alone does
    // not match.
    return name.size() > 1 + kSuffix.size() && name.front() == '.' && name.ends_with(kSuffix);
}

// Verdicts: None when nothing is there. Foreign is set early, so each early return below means
// Foreign. Meaningless when the file does not decode. Complete when every journaled byte holds its
// new value. RollBack when some still hold their old value.
JournalFinding FindJournal(FileSystem& fs, File& bank, const std::string& bankPath) {
    JournalFinding found;
    found.path = JournalPath(fs.Resolve(bankPath));
    const EntryInfo info = fs.Inspect(found.path);
    if (info.type == EntryType::Missing) return found;
    found.verdict = JournalVerdict::Foreign;
    if (!MayBeOurs(info, bank, fs) || info.size > kMaxJournal) return found;
    std::vector<std::uint8_t> bytes;
    try {
        const auto journal = fs.Open(found.path, OpenMode::Read, "Reading bank journal", true);
        bytes.resize(static_cast<std::size_t>(journal->Size()));
        // The buffer is sized from Size() and then shrunk to the bytes actually read, so a short
        // read simply fails to decode.
        bytes.resize(journal->ReadAt(0, bytes.data(), bytes.size()));
    } catch (const BankIoError&) {
        return found;  // unreadable: nothing can be done with it, by this user at least
    }
    std::vector<std::uint8_t> identity;
    std::vector<JournalRange> ranges;
    std::uint64_t lengthBefore = 0;
    if (!Decode(bytes, identity, ranges, lengthBefore)) {
        found.verdict = JournalVerdict::Meaningless;
        return found;
    }
    if (Identity(bank) != identity) return found;
    bool whole = true;
    std::vector<std::uint8_t> now;
    for (const JournalRange& r : ranges) {
        now.resize(r.before.size());
        if (bank.ReadAt(r.offset, now.data(), now.size()) != now.size()) return found;
        for (std::size_t i = 0; i < now.size(); ++i) {
            // The new byte is checked first. A byte equal in both before and after (possible
            // inside joined runs) counts as new and never forces a rollback.
            if (now[i] == r.after[i]) continue;
            if (now[i] != r.before[i]) return found;  // neither: not this bank's change
            whole = false;
        }
    }
    found.verdict = whole ? JournalVerdict::Complete : JournalVerdict::RollBack;
    found.ranges = std::move(ranges);
    found.lengthBefore = lengthBefore;
    return found;
}

// Acts on a FindJournal verdict. The Foreign case inspects again and removes the file only if it
// now passes MayBeOurs; otherwise it is left and the user is told.
void SettleJournal(FileSystem& fs, BankEvents& events, File& bank, const JournalFinding& finding,
                   std::string_view operation) {
    switch (finding.verdict) {
        case JournalVerdict::None:
            return;
        case JournalVerdict::Meaningless:
            events.LogMessage("Removing an incomplete journal: " + finding.path);
            RemoveJournal(fs, finding.path, operation);
            return;
        case JournalVerdict::Foreign:
            if (MayBeOurs(fs.Inspect(finding.path), bank, fs)) {
                RemoveJournal(fs, finding.path, operation);
                events.StatusMessage("Removed " + finding.path +
                                     ": it did not belong to the bank beside it");
            } else {
                events.StatusMessage("Left " + finding.path +
                                     " alone: it is in the place of the bank's journal but is not "
                                     "one of ours");
            }
            return;
        case JournalVerdict::Complete:
            events.LogMessage("The last change was complete; removing its journal");
            RemoveJournal(fs, finding.path, operation);
            return;
        case JournalVerdict::RollBack:
            break;
    }
    // If this throws, the journal is still there, so the next writer retries the same rollback.
    for (const JournalRange& r : finding.ranges)
        bank.WriteAt(r.offset, r.before.data(), r.before.size());
    // The old header names nothing past the old end: what was appended for it goes again.
    if (finding.lengthBefore >= kBankHeaderSize && bank.Size() > finding.lengthBefore)
        bank.Truncate(finding.lengthBefore);
    bank.Sync();
    // The journal is removed only after the old bytes are synced. A cut-off here leaves a journal
    // whose ranges all hold their old bytes again, so it is rolled back again, harmlessly.
    RemoveJournal(fs, finding.path, operation);
    events.StatusMessage("The last change to " + bank.Path() +
                         " was cut off before it was complete; it was undone from its journal");
}

std::unique_ptr<File> ReadThrough(std::unique_ptr<File> bank, JournalFinding finding) {
    return std::make_unique<ReadThroughFile>(std::move(bank), std::move(finding));
}

void WriteThroughJournal(FileSystem& fs, BankEvents& events, File& bank,
                         const std::string& bankPath, std::vector<JournalRange> ranges,
                         std::uint64_t lengthBefore, std::string_view operation,
                         bool& journalLeft) {
    // Nothing differs: no journal is made and the bank is not touched.
    ranges = Changes(ranges);
    if (ranges.empty()) return;
    const std::string path = JournalPath(fs.Resolve(bankPath));
    const std::vector<std::uint8_t> identity = Identity(bank);
    if (identity.size() != kIdentitySize)
        Damaged(operation, bankPath, "The bank header is truncated");
    {
        const std::vector<std::uint8_t> bytes = Encode(identity, ranges, lengthBefore);
        std::unique_ptr<File> journal;
        try {
            // noFollow and CreateNew refuse any existing entry, including a link. That refusal is
            // reported as Exists before any bank byte changes; other open errors propagate
            // unchanged.
            journal = fs.Open(path, OpenMode::CreateNew, operation, true);
        } catch (const BankIoError& e) {
            if (e.Kind() != IoErrorKind::Exists) throw;
            throw BankIoError(IoErrorKind::Exists, std::string(operation), path,
                              "Something is in the place of the bank's journal; nothing was "
                              "changed");
        }
        try {
            // Readable by whoever may read the bank: it holds what the bank holds.
            if (const FileMeta meta = bank.Meta(); meta.known)
                (void)journal->SetMeta(meta.mode & 0666, meta.owner, meta.group);
            journal->WriteAt(0, bytes.data(), bytes.size());
            journal->Sync();
            // Closed before the folder sync so that the journal's entry and contents are both on
            // disk before the bank is written.
            journal.reset();
            fs.SyncDirectory(DirectoryOf(path), operation);
        } catch (...) {
            journal.reset();
            try {
                RemoveJournal(fs, path, operation);
            } catch (...) {  // an incomplete journal means nothing; the first error is the one
            }
            throw;
        }
    }
    try {
        for (const JournalRange& r : ranges) bank.WriteAt(r.offset, r.after.data(), r.after.size());
        bank.Sync();
    } catch (...) {
        // Written in part, or not known to be on the disk: the old bytes go back now, or from the
        // journal when the bank is next changed.
        try {
            for (const JournalRange& r : ranges)
                bank.WriteAt(r.offset, r.before.data(), r.before.size());
            bank.Sync();
            RemoveJournal(fs, path, operation);
        } catch (...) {
            // The bank may hold a mix of old and new bytes, and the journal stays so that the next
            // writer's SettleJournal restores them.
            journalLeft = true;
        }
        throw;
    }
    try {
        // Failure here is only reported. A leftover journal whose bytes all match the bank is
        // judged Complete and removed by the next writer.
        RemoveJournal(fs, path, operation);
    } catch (const BankIoError& e) {
        // The change is whole and on the disk; a journal found beside it says so.
        events.StatusMessage("The bank's journal could not be removed (" + e.Cause() +
                             "); it is removed when the bank is next changed");
    }
}

}  // namespace cofferlane::engine
