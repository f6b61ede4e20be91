#include "bank/engine/RecoverKey.h"

#include <algorithm>
#include <tuple>

#include "bank/format/BankCodec.h"

namespace cofferlane::engine {

void SkipKeyStream(SealStream& stream, std::uint64_t bytes) {
    SecureBytes zeros(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, 1u << 16)));
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), left));
        std::fill_n(zeros.begin(), n, 0);
        stream.Update(zeros.data(), n);
        left -= n;
    }
}

namespace {

// A sealed text or a data tail that unseals exactly under a wrong key does so about once in
// 256 tries. Three of them, over the 17 cipher codes and IV texts tried, leave a wrong password
// about one chance in a million of passing for the right one.
constexpr std::size_t kEnoughEvidence = 3;

// Under OFB the last block of a file's data needs the key stream from its first block: the
// files used as evidence under one OFB trial share this many bytes of key stream between them.
constexpr std::uint64_t kOfbStreamBudget = 16u << 20;

// Whether the last block of a file's data holds the padding that sealing writes, under `seal`.
// `ofbBudget`: the key stream an OFB trial may still spend.
Fit CheckDataTail(File& f, const SealContext& seal, std::uint64_t dataAt, std::uint32_t size,
                  std::uint64_t& ofbBudget) {
    if (size < 8 || size % 8 != 0) return Fit::Unknown;
    SealStream stream = seal.BeginUnseal();
    std::uint8_t tail[16];
    if (size == 8) {
        if (f.ReadAt(dataAt, tail, 8) != 8) return Fit::Unknown;
        stream.Update(tail, 8);
        return PaddingIntact(tail) ? Fit::Good : Fit::Bad;
    }
    if (seal.Selection().mode == ModeOfOperation::OFB) {
        if (size > ofbBudget) return Fit::Unknown;
        ofbBudget -= size;
        SkipKeyStream(stream, size - 8);
        if (f.ReadAt(dataAt + size - 8, tail, 8) != 8) return Fit::Unknown;
        stream.Update(tail, 8);
        return PaddingIntact(tail) ? Fit::Good : Fit::Bad;
    }
    // ECB, CBC and CFB: a block's plaintext depends only on it and the block before it.
    if (f.ReadAt(dataAt + size - 16, tail, 16) != 16) return Fit::Unknown;
    stream.Update(tail, 16);
    return PaddingIntact(tail + 8) ? Fit::Good : Fit::Bad;
}

void Weigh(KeyTrial& k, File& f, const std::vector<KeySample>& sample, bool withData) {
    k.fits = 0;
    k.units = 0;
    std::uint64_t ofbBudget = kOfbStreamBudget;
    for (const KeySample& s : sample) {
        const TextsFit t = CheckTexts(s.image, *k.seal);
        if (t.bad) continue;
        std::size_t units = t.good;
        // Only data known to be as written says anything about the key.
        if (withData && s.crcGood) {
            const Fit d = CheckDataTail(f, *k.seal, s.dataAt, s.size, ofbBudget);
            if (d == Fit::Bad) continue;
            if (d == Fit::Good) ++units;
        }
        if (units == 0) continue;
        ++k.fits;
        k.units += units;
    }
}

}  // namespace

Fit CheckText(const SealContext& seal, std::string_view sealed, std::size_t width) {
    if (sealed.empty()) return Fit::Unknown;
    if (seal.UnsealExact(sealed)) return Fit::Good;
    return sealed.size() == width ? Fit::Unknown : Fit::Bad;
}

TextsFit CheckTexts(const RecordImage& image, const SealContext& seal) {
    const std::span<const std::uint8_t> v(image);
    TextsFit fit;
    for (const SealedField& field : kRecordSealedFields) {
        switch (CheckText(seal, GetText(v, field.at, field.width), field.width)) {
            case Fit::Good:
                ++fit.good;
                break;
            case Fit::Bad:
                fit.bad = true;
                break;
            case Fit::Unknown:
                break;
        }
    }
    return fit;
}

bool PaddingIntact(const std::uint8_t* block) noexcept {
    const std::uint8_t pad = block[7];
    if (pad < 1 || pad > 8) return false;
    return std::all_of(block + 8 - pad, block + 8, [pad](std::uint8_t b) { return b == pad; });
}

bool KeyTrial::Confident() const noexcept {
    return password || units >= kEnoughEvidence;
}

KeySearch::KeySearch(const std::uint8_t* key, std::string_view ansi, const BankHeader& header,
                     bool structural)
    : m_key(key), m_ansi(ansi), m_header(header) {
    if (structural) Add(header.CipherCode, header.IvTextValue(), true);
    // The header's own sealed password settles it; otherwise every code is tried, under the
    // header's IV text when it has one and under none.
    m_headerKey = structural && m_trials.front().password;
    if (!m_headerKey) {
        for (const std::uint16_t code : kCipherCodes) {
            if (!header.IvTextValue().empty()) Add(code, header.IvTextValue(), false);
            Add(code, "", false);
        }
    }
}

void KeySearch::Add(std::uint16_t code, std::string_view iv, bool primary) {
    for (const KeyTrial& k : m_trials)
        if (k.code == code && k.iv == iv) return;
    KeyTrial k;
    k.code = code;
    k.iv = std::string(iv);
    k.primary = primary;
    k.seal = std::make_unique<SealContext>(code, iv, m_key);
    const auto unsealed = k.seal->UnsealExact(m_header.SealedPassword);
    k.password = unsealed && std::string_view(unsealed->data(), unsealed->size()) == m_ansi;
    m_trials.push_back(std::move(k));
}

bool KeySearch::ObviouslyWrong(File& file, const std::vector<KeySample>& listed) {
    if (m_headerKey || listed.empty()) return false;
    for (KeyTrial& k : m_trials) {
        Weigh(k, file, listed, false);
        if (k.password || k.fits > 0) return false;
    }
    return true;
}

// Ties go to the header's own code, then to the order tried: under a zero IV, ECB and CBC (and
// CFB and OFB) seal one block alike, and data too short to tell them apart decrypts the same
// under either.
const KeyTrial* KeySearch::Choose(File& file, const std::vector<KeySample>& sample) {
    for (KeyTrial& k : m_trials) Weigh(k, file, sample, true);
    const KeyTrial* best = nullptr;
    for (const KeyTrial& k : m_trials) {
        if (!k.Confident()) continue;
        if (!best || std::tie(k.fits, k.units, k.password, k.primary) >
                         std::tie(best->fits, best->units, best->password, best->primary))
            best = &k;
    }
    return best;
}

}  // namespace cofferlane::engine
