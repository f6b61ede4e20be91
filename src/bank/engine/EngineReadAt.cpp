// Random access to banked files: any part of one file's plaintext, decrypted from the blocks
// that hold it, with the CRC of the stored data followed as the file is read from its start.

#include <algorithm>
#include <cstring>

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/BankCrc.h"
#include "bank/storage/LockedBank.h"
#include "bank/storage/ReadCache.h"

namespace cofferlane {

using namespace engine;

namespace {

constexpr std::string_view kOpReadAt = "Reading a banked file";
constexpr std::string_view kBreachCaption = "POSSIBLE SECURITY BREACH";
constexpr std::string_view kBreachText =
    "The unscrambled file failed the CRC check!\nThis bank may have been tampered with or "
    "corrupted!";

// Key stream generated per step when moving an OFB chain forward.
constexpr std::size_t kStreamRun = 64 * 1024;

std::string KeyIdentity(const BankHeader& h) {
    std::string id = std::to_string(h.CipherCode) + ":";
    id.append(h.IvTextValue());
    id += ':';
    id += h.SealedPassword;
    return id;
}

// Advances an OFB stream by `blocks` blocks, leaving in `chain` the last key stream block
// generated: the chain value of the block after them.
void RunKeyStream(SealStream& stream, std::uint64_t blocks, std::uint8_t chain[kBlockSize]) {
    SecureBytes zeros(kStreamRun);
    while (blocks > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(blocks, kStreamRun / kBlockSize));
        std::fill(zeros.begin(), zeros.begin() + n * kBlockSize, std::uint8_t{0});
        // A zero ciphertext decrypts to the key stream itself.
        stream.Update(zeros.data(), n * kBlockSize);
        std::memcpy(chain, zeros.data() + (n - 1) * kBlockSize, kBlockSize);
        blocks -= n;
    }
}

// The chain value at OFB block b (b >= 1): from the nearest checkpoint, or from where the
// last read stopped when that is nearer, generating the checkpoints up to it on the way.
void OfbChain(const SealContext& seal, ReadCache& cache, std::uint64_t b,
              std::uint8_t chain[kBlockSize]) {
    constexpr std::uint64_t K = ReadCache::kCheckpointBlocks;
    const std::uint64_t j = b / K;
    std::uint64_t have = cache.checkpoints.size() / kBlockSize;
    while (have < j) {
        SealStream s = have == 0 ? seal.BeginUnseal()
                                 : seal.BeginUnsealAt(&cache.checkpoints[(have - 1) * kBlockSize]);
        std::uint8_t next[kBlockSize];
        RunKeyStream(s, K, next);
        cache.checkpoints.insert(cache.checkpoints.end(), next, next + kBlockSize);
        SecureZero(next, sizeof next);
        ++have;
    }
    std::uint64_t from = j * K;
    const bool fromLast = cache.lastChain.size() == kBlockSize && cache.lastBlock <= b &&
                          cache.lastBlock >= from && cache.lastBlock > 0;
    if (fromLast) from = cache.lastBlock;
    if (from == b) {
        std::memcpy(chain,
                    fromLast ? cache.lastChain.data() : &cache.checkpoints[(j - 1) * kBlockSize],
                    kBlockSize);
        return;
    }
    SealStream s = fromLast ? seal.BeginUnsealAt(cache.lastChain.data())
                   : j == 0 ? seal.BeginUnseal()
                            : seal.BeginUnsealAt(&cache.checkpoints[(j - 1) * kBlockSize]);
    RunKeyStream(s, b - from, chain);
}

// One banked file under the caller's lock: where its stored data lies and how to decrypt
// any run of its blocks.
class StoredFile {
  public:
    StoredFile(LockedBank& locked, ReadCache& cache, std::uint32_t recordAt, const RawRecord& raw)
        : m_locked(locked),
          m_file(locked.file()),
          m_seal(locked.bank().Seal()),
          m_mode(m_seal.Selection().mode),
          m_cache(cache),
          m_state(cache.File(recordAt, RecordFingerprint(raw.image))),
          m_size(raw.size()),
          m_crc(RecordCrc(raw.image)),
          m_start(std::uint64_t{recordAt} + kBankedFileHeaderSize) {
        const std::uint64_t length = m_file.Size();
        m_available = std::min<std::uint64_t>(m_size, length > m_start ? length - m_start : 0);
        m_whole = m_available & ~std::uint64_t{7};
        if (!m_state.sizeKnown) FindSize();
    }

    [[nodiscard]] std::uint64_t PlainSize() const { return m_state.plainSize; }

    ReadAtResult Read(std::uint64_t offset, std::span<std::uint8_t> out) {
        if (m_state.failed) return {ReadStatus::CrcMismatch, 0};
        const std::uint64_t plain = m_state.plainSize;
        if (offset >= plain || out.empty()) {
            // Reading at the end: a reader that came through the file finishes its check here
            // (a file whose padding fills a whole block never needed that block's bytes).
            if (offset >= plain && !m_state.verified && m_state.crcDone + kGapRead >= m_whole)
                FollowCrc(m_whole, nullptr, 0);
            return {m_state.failed ? ReadStatus::CrcMismatch : ReadStatus::Done, 0};
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), plain - offset));
        const std::uint64_t b0 = offset / kBlockSize;
        // The last read of the file takes the padding block too, so the CRC sees every byte.
        const std::uint64_t b1 =
            offset + n == plain ? m_whole / kBlockSize : (offset + n + kBlockSize - 1) / kBlockSize;
        const bool chained =
            b0 > 0 && (m_mode == ModeOfOperation::CBC || m_mode == ModeOfOperation::CFB);
        // Whole blocks short of the last one (what page-sized reads ask for) are decrypted
        // where the caller wants them, with no buffer of our own in between.
        if (offset % kBlockSize == 0 && n % kBlockSize == 0 && b1 * kBlockSize == offset + n)
            return ReadInPlace(b0, b1, chained, out.data(), n);
        const std::uint64_t from = (chained ? b0 - 1 : b0) * kBlockSize;
        const std::size_t length = static_cast<std::size_t>(b1 * kBlockSize - from);
        SecureBytes buf(length);
        if (m_file.ReadAt(m_start + from, buf.data(), length) != length)
            Damaged(kOpReadAt, m_locked.header().BankPath, "The banked file's data is cut short");
        FollowCrc(from, buf.data(), length);
        if (m_state.failed) return {ReadStatus::CrcMismatch, 0};

        std::uint8_t* blocks = buf.data() + (chained ? kBlockSize : 0);
        const std::size_t count = static_cast<std::size_t>(b1 - b0);
        std::uint8_t lastCipher[kBlockSize];
        std::memcpy(lastCipher, blocks + (count - 1) * kBlockSize, kBlockSize);
        SealStream stream = StreamAt(b0, chained ? buf.data() : nullptr);
        stream.Update(blocks, count * kBlockSize);
        if (m_mode == ModeOfOperation::OFB) {
            // The key stream block of the last block is the chain of the next.
            m_cache.lastChain.resize(kBlockSize);
            for (std::size_t i = 0; i < kBlockSize; ++i)
                m_cache.lastChain[i] = blocks[(count - 1) * kBlockSize + i] ^ lastCipher[i];
            m_cache.lastBlock = b1;
        }
        SecureZero(lastCipher, sizeof lastCipher);
        std::memcpy(out.data(), blocks + (offset - b0 * kBlockSize), n);
        return {ReadStatus::Done, n};
    }

  private:
    ReadAtResult ReadInPlace(std::uint64_t b0, std::uint64_t b1, bool chained, std::uint8_t* out,
                             std::size_t n) {
        std::uint8_t previous[kBlockSize];
        if (chained) {
            const std::uint64_t at = (b0 - 1) * kBlockSize;
            if (m_file.ReadAt(m_start + at, previous, kBlockSize) != kBlockSize)
                Damaged(kOpReadAt, m_locked.header().BankPath,
                        "The banked file's data is cut short");
            FollowCrc(at, previous, kBlockSize);
        }
        if (m_file.ReadAt(m_start + b0 * kBlockSize, out, n) != n)
            Damaged(kOpReadAt, m_locked.header().BankPath, "The banked file's data is cut short");
        FollowCrc(b0 * kBlockSize, out, n);
        if (m_state.failed) {
            SecureZero(out, n);
            return {ReadStatus::CrcMismatch, 0};
        }
        std::uint8_t lastCipher[kBlockSize];
        std::memcpy(lastCipher, out + n - kBlockSize, kBlockSize);
        SealStream stream = StreamAt(b0, chained ? previous : nullptr);
        stream.Update(out, n);
        if (m_mode == ModeOfOperation::OFB) {
            m_cache.lastChain.resize(kBlockSize);
            for (std::size_t i = 0; i < kBlockSize; ++i)
                m_cache.lastChain[i] = out[n - kBlockSize + i] ^ lastCipher[i];
            m_cache.lastBlock = b1;
        }
        return {ReadStatus::Done, n};
    }

    // How far ahead of the CRC a read at the end may be and still finish it.
    static constexpr std::uint64_t kGapRead = ReadCache::kCrcGapLimit;

    // A stream that decrypts from block b; `previous` holds block b - 1's ciphertext (CBC,
    // CFB).
    SealStream StreamAt(std::uint64_t b, const std::uint8_t* previous) {
        if (b == 0 || m_mode == ModeOfOperation::ECB) return m_seal.BeginUnseal();
        if (m_mode == ModeOfOperation::OFB) {
            std::uint8_t chain[kBlockSize];
            OfbChain(m_seal, m_cache, b, chain);
            SealStream s = m_seal.BeginUnsealAt(chain);
            SecureZero(chain, sizeof chain);
            return s;
        }
        return m_seal.BeginUnsealAt(previous);
    }

    // The plaintext size is the stored length less the padding that the last block ends in,
    // exactly as extraction drops it.
    void FindSize() {
        m_state.sizeKnown = true;
        m_state.damaged = m_available != m_size || m_size % kBlockSize != 0 || m_whole == 0;
        if (m_whole == 0) {
            m_state.plainSize = 0;
            return;
        }
        const std::uint64_t last = m_whole / kBlockSize - 1;
        const bool chained =
            last > 0 && (m_mode == ModeOfOperation::CBC || m_mode == ModeOfOperation::CFB);
        SecureBytes buf(2 * kBlockSize);
        const std::uint64_t from = (chained ? last - 1 : last) * kBlockSize;
        const std::size_t length = chained ? 2 * kBlockSize : kBlockSize;
        if (m_file.ReadAt(m_start + from, buf.data(), length) != length)
            Damaged(kOpReadAt, m_locked.header().BankPath, "The banked file's data is cut short");
        std::uint8_t* block = buf.data() + (chained ? kBlockSize : 0);
        SealStream stream = StreamAt(last, chained ? buf.data() : nullptr);
        stream.Update(block, kBlockSize);
        const std::uint8_t pad = block[kBlockSize - 1];
        if (pad >= 1 && pad <= kBlockSize) {
            m_state.plainSize = m_whole - pad;
        } else {
            m_state.plainSize = m_whole - 1;
            m_state.damaged = true;
        }
    }

    // Feeds stored bytes [from, from + length) to the file's CRC when they continue it (a
    // small gap is read here), and checks it once every stored byte has been seen.
    void FollowCrc(std::uint64_t from, const std::uint8_t* data, std::size_t length) {
        ReadCache::FileState& st = m_state;
        if (st.verified || st.failed) return;
        if (from > st.crcDone) {
            if (from - st.crcDone > kGapRead) return;
            std::vector<std::uint8_t> gap(static_cast<std::size_t>(from - st.crcDone));
            if (m_file.ReadAt(m_start + st.crcDone, gap.data(), gap.size()) != gap.size()) return;
            st.crc = CrcUpdate(st.crc, gap.data(), gap.size());
            st.crcDone = from;
        }
        const std::uint64_t end = from + length;
        if (end > st.crcDone) {
            st.crc = CrcUpdate(st.crc, data + (st.crcDone - from),
                               static_cast<std::size_t>(end - st.crcDone));
            st.crcDone = end;
        }
        if (st.crcDone < m_whole) return;
        // Bytes past the last whole block still belong to the stored data and to its CRC.
        std::uint32_t crc = st.crc;
        if (m_available > m_whole) {
            std::uint8_t tail[kBlockSize];
            const std::size_t n = m_file.ReadAt(m_start + m_whole, tail,
                                                static_cast<std::size_t>(m_available - m_whole));
            crc = CrcUpdate(crc, tail, n);
        }
        if (CrcFinish(crc) == m_crc && !st.damaged) {
            st.verified = true;
            return;
        }
        st.failed = true;
        m_locked.Log("The banked file failed its CRC check");
        m_locked.events().Warning(kBreachCaption, kBreachText, MessageIcon::Exclamation);
    }

    LockedBank& m_locked;
    File& m_file;
    const SealContext& m_seal;
    ModeOfOperation m_mode;
    ReadCache& m_cache;
    ReadCache::FileState& m_state;
    std::uint32_t m_size;
    std::uint32_t m_crc;
    std::uint64_t m_start;
    std::uint64_t m_available = 0;
    std::uint64_t m_whole = 0;
};

ReadStatus StatusOf(ChangeResult r) {
    return r == ChangeResult::Stale ? ReadStatus::Stale : ReadStatus::NoRecord;
}

}  // namespace

void ReadCache::Clear() {
    m_files.clear();
    checkpoints.clear();
    lastChain.clear();
    lastBlock = 0;
}

void ReadCache::Bind(const std::string& identity) {
    if (identity == m_identity) return;
    Clear();
    m_identity = identity;
}

ReadAtResult BankEngine::ReadFileAt(Bank& bank, ReadCache& cache, const FileRef& file,
                                    std::uint64_t offset, std::span<std::uint8_t> out) {
    return StepTagged(m_steps, [&]() -> ReadAtResult {
        if (bank.header.BankPath.empty()) return {};
        m_events.CurrentOperation(kOpReadAt);
        LockedBank locked(m_events, m_fs, bank, false, kOpReadAt);
        locked.Refresh(kOpReadAt);
        cache.Bind(KeyIdentity(bank.header));
        RawRecord raw;
        if (const ChangeResult r = locked.Resolve(file, raw); r != ChangeResult::Done)
            return {StatusOf(r), 0};
        StoredFile stored(locked, cache, bank.header.OffsetOf(file.index), raw);
        return stored.Read(offset, out);
    });
}

std::vector<std::optional<std::uint64_t>> BankEngine::PlainSizes(Bank& bank, ReadCache& cache,
                                                                 std::span<const FileRef> files) {
    return StepTagged(m_steps, [&]() -> std::vector<std::optional<std::uint64_t>> {
        std::vector<std::optional<std::uint64_t>> sizes(files.size());
        if (bank.header.BankPath.empty() || files.empty()) return sizes;
        m_events.CurrentOperation(kOpReadAt);
        LockedBank locked(m_events, m_fs, bank, false, kOpReadAt);
        locked.Refresh(kOpReadAt);
        cache.Bind(KeyIdentity(bank.header));
        // In file order, so an OFB key stream only ever moves forward.
        std::vector<std::size_t> order(files.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return bank.header.OffsetOf(files[a].index) < bank.header.OffsetOf(files[b].index);
        });
        for (const std::size_t i : order) {
            RawRecord raw;
            if (locked.Resolve(files[i], raw) != ChangeResult::Done) continue;
            const std::uint32_t at = bank.header.OffsetOf(files[i].index);
            if (const ReadCache::FileState* known = cache.Find(at, RecordFingerprint(raw.image));
                known && known->sizeKnown) {
                sizes[i] = known->plainSize;
                continue;
            }
            sizes[i] = StoredFile(locked, cache, at, raw).PlainSize();
        }
        return sizes;
    });
}

}  // namespace cofferlane
