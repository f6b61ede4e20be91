#include "bank/engine/RecordScan.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "bank/format/BankCodec.h"
#include "bank/format/BankCrc.h"

namespace cofferlane::engine {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected: bit 31 is x^0, bit 0 is x^31
constexpr std::size_t kChunk = kCopyChunk * 32;
// What a writer puts at the start of every record: the length byte 8 and the signature.
constexpr std::uint8_t kPattern[] = {8, 'V', 'U', 'V', 'I', 'R', 'I', 'D', 'U'};

// a * b modulo the CRC polynomial, both in the register's reflected form.
std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t product = 0;
    for (int i = 0; i < 32; ++i) {
        if (a & 0x80000000u) product ^= b;
        a <<= 1;
        b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial for k = 0..63.
const std::array<std::uint32_t, 64>& PowersOfX() {
    static const std::array<std::uint32_t, 64> powers = [] {
        std::array<std::uint32_t, 64> p{};
        p[0] = 0x40000000u;  // x^1
        for (std::size_t k = 1; k < p.size(); ++k) p[k] = MultiplyModP(p[k - 1], p[k - 1]);
        return p;
    }();
    return powers;
}

}  // namespace

std::uint32_t CrcShift(std::uint32_t running, std::uint64_t zeroBytes) noexcept {
    // Feeding zero bits multiplies the register by x; n bytes by x^(8n).
    std::uint32_t factor = 0x80000000u;  // 1
    std::uint64_t bits = zeroBytes;
    const auto& powers = PowersOfX();
    for (std::size_t k = 3; bits != 0 && k < powers.size(); ++k, bits >>= 1)
        if (bits & 1) factor = MultiplyModP(factor, powers[k]);
    return MultiplyModP(factor, running);
}

std::uint32_t CrcBetween(std::uint32_t atStart, std::uint32_t atEnd,
                         std::uint64_t length) noexcept {
    // The register is linear: after data D from any value r it holds shift(r, |D|) ^ R(D),
    // where R(D) is what D alone leaves in a zero register. So R(D) = atEnd ^ shift(atStart),
    // and D's own CRC starts from kCrcStart instead of zero.
    return CrcFinish(atEnd ^ CrcShift(atStart ^ kCrcStart, length));
}

std::optional<std::size_t> RecordScan::AddAt(std::uint64_t offset) {
    if (const auto it = m_byOffset.find(offset); it != m_byOffset.end()) return it->second;
    if (offset < kBankHeaderSize || offset + kBankedFileHeaderSize > m_length) return std::nullopt;
    RecordImage image{};
    if (m_file.ReadAt(offset, image.data(), image.size()) != image.size() || !RecordValid(image))
        return std::nullopt;
    if (m_records.size() >= kMaxRecords) {
        m_cut = true;
        return std::nullopt;
    }
    return Register(offset, image);
}

std::size_t RecordScan::Register(std::uint64_t offset, const RecordImage& image) {
    const std::size_t id = m_records.size();
    ScannedRecord r;
    r.offset = offset;
    r.size = RecordSize(image);
    const std::uint64_t start = offset + kBankedFileHeaderSize;
    if (start > m_length)
        r.data = RecordData::PastEnd;
    else if (r.size == 0 || r.size % 8 != 0)
        r.data = RecordData::BadSize;
    else if (start + r.size > m_length)
        r.data = RecordData::PastEnd;
    else
        r.data = RecordData::CrcMismatch;  // until its CRC is known
    m_records.push_back(r);
    m_storedCrc.push_back(RecordCrc(image));
    m_atStart.push_back(0);
    m_atEnd.push_back(0);
    m_byOffset.emplace(offset, id);
    if (r.data == RecordData::CrcMismatch) {
        m_pending.push_back({start, id, false});
        std::push_heap(m_pending.begin(), m_pending.end(), std::greater<>());
        m_pending.push_back({start + r.size, id, true});
        std::push_heap(m_pending.begin(), m_pending.end(), std::greater<>());
    }
    return id;
}

void RecordScan::Run(const std::function<void(std::uint64_t, std::uint64_t)>& step) {
    const std::uint64_t from = kBankHeaderSize;
    const std::uint64_t total = m_length > from ? m_length - from : 0;
    // One chunk and the start of the next, so that a signature across the seam is seen.
    std::vector<std::uint8_t> buf(
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk + sizeof kPattern - 1, total)));
    std::uint32_t running = kCrcStart;
    std::uint64_t pos = from;
    while (pos < m_length) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, m_length - pos));
        const std::size_t ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), m_length - pos));
        const std::size_t got = m_file.ReadAt(pos, buf.data(), ask);
        // A file that shrank under a shared lock (a writer that ignores locks): what is gone
        // counts as past the end.
        const std::size_t n = std::min(want, got);
        if (n == 0) break;

        // Signatures first: a record found here may begin its data inside this very chunk.
        const std::uint8_t* const begin = buf.data();
        const std::uint8_t* const searchEnd = begin + got;
        for (const std::uint8_t* at = begin; at < begin + n;) {
            const void* hit =
                ::memmem(at, static_cast<std::size_t>(searchEnd - at), kPattern, sizeof kPattern);
            if (hit == nullptr) break;
            const auto* p = static_cast<const std::uint8_t*>(hit);
            if (p >= begin + n) break;
            const std::uint64_t offset = pos + static_cast<std::uint64_t>(p - begin);
            if (!m_byOffset.count(offset)) {
                if (m_records.size() >= kMaxRecords) {
                    m_cut = true;
                } else {
                    RecordImage image{};
                    const std::size_t read = m_file.ReadAt(offset, image.data(), image.size());
                    if (read < image.size()) {
                        // The record itself is cut off by the end of the file.
                        const std::size_t id = m_records.size();
                        m_records.push_back({offset, 0, RecordData::PastEnd});
                        m_storedCrc.push_back(0);
                        m_atStart.push_back(0);
                        m_atEnd.push_back(0);
                        m_byOffset.emplace(offset, id);
                    } else {
                        (void)Register(offset, image);
                    }
                }
            }
            at = p + 1;
        }

        // The data CRC, noting the register wherever a record's data begins or ends.
        std::uint64_t fed = pos;
        while (!m_pending.empty() && m_pending.front().at <= pos + n) {
            std::pop_heap(m_pending.begin(), m_pending.end(), std::greater<>());
            const Pending p = m_pending.back();
            m_pending.pop_back();
            running = CrcUpdate(running, begin + (fed - pos), static_cast<std::size_t>(p.at - fed));
            fed = p.at;
            (p.end ? m_atEnd : m_atStart)[p.id] = running;
        }
        running = CrcUpdate(running, begin + (fed - pos), static_cast<std::size_t>(pos + n - fed));
        pos += n;
        if (step) step(pos - from, total);
    }
    for (std::size_t id = 0; id < m_records.size(); ++id) {
        ScannedRecord& r = m_records[id];
        if (r.data != RecordData::CrcMismatch) continue;
        const std::uint64_t end = r.offset + kBankedFileHeaderSize + r.size;
        if (end > pos) {
            r.data = RecordData::PastEnd;  // the file ended early after all
        } else if (CrcBetween(m_atStart[id], m_atEnd[id], r.size) == m_storedCrc[id]) {
            r.data = RecordData::Good;
        }
    }
    m_pending.clear();
}

std::vector<std::size_t> RecordScan::InFileOrder() const {
    std::vector<std::size_t> order;
    order.reserve(m_byOffset.size());
    for (const auto& [offset, id] : m_byOffset) order.push_back(id);
    return order;
}

RecordImage RecordScan::Image(std::size_t id) const {
    RecordImage image{};
    if (m_file.ReadAt(m_records.at(id).offset, image.data(), image.size()) != image.size())
        image.fill(0);
    return image;
}

}  // namespace cofferlane::engine
