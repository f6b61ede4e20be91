/*
 * Maps cipher codes to a cipher family and mode, and builds one keyed prototype engine per context
 * that every string and file operation starts from. String sealing pads to whole 8-byte blocks and
 * encrypts with a copy of the prototype's chaining value, so the prototype never advances;
 * Blowfish output is then turned into text. UnsealString and UnsealSecret strip padding leniently,
 * while UnsealExact rejects anything sealing could not have produced. Each file stream takes a
 * clone whose chain runs across its Update calls and ends with Final or FinalUnseal. With no
 * family selected, the prototype stays null and everything yields empty output.
 */
#include "SealContext.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "BlockModeEngine.h"
#include "BlowfishCore.h"
#include "DesCore.h"
#include "TSHA.h"
#include "TextEncoding.h"

namespace cofferlane {

namespace {

// Listed in the same order as each family's four entries in kCipherCodes, so SelectCipher can walk
// it to find a code's mode.
constexpr ModeOfOperation kModes[] = {ModeOfOperation::ECB, ModeOfOperation::CBC,
                                      ModeOfOperation::CFB, ModeOfOperation::OFB};

}  // namespace

bool IsCipherCode(std::uint16_t cipherCode) noexcept {
    return std::find(kCipherCodes.begin(), kCipherCodes.end(), cipherCode) != kCipherCodes.end();
}

// The mode's underlying value m picks index m for Blowfish and 4 + m for DES. This relies on
// ModeOfOperation's values running 0..3 in kModes order.
std::uint16_t CipherCodeFor(CipherFamily family, ModeOfOperation mode) noexcept {
    const std::size_t m = static_cast<std::size_t>(mode);
    switch (family) {
        case CipherFamily::Blowfish:
            return kCipherCodes[m];
        case CipherFamily::DES:
            return kCipherCodes[std::size(kModes) + m];
        case CipherFamily::None:
            break;
    }
    return 0;
}

// Example: 96 lies in 85..98, so the family is Blowfish and the mode starts at ECB; the loop then
// finds CipherCodeFor(Blowfish, CFB) == 96 and sets CFB. 90 matches no listed code and keeps ECB.
CipherSelection SelectCipher(std::uint16_t cipherCode) noexcept {
    CipherSelection s;
    if (cipherCode >= 85 && cipherCode <= 98) {
        s.family = CipherFamily::Blowfish;
        s.mode = ModeOfOperation::ECB;  // the component's default
    } else if (cipherCode >= 101 && cipherCode <= 114) {
        s.family = CipherFamily::DES;
        s.mode = ModeOfOperation::CBC;  // the component's default
    } else {
        // Outside both ranges the family stays None, which every later step treats as sealing
        // nothing.
        return s;
    }
    for (const ModeOfOperation mode : kModes)
        if (CipherCodeFor(s.family, mode) == cipherCode) s.mode = mode;
    return s;
}

std::size_t SealedLength(CipherFamily family, std::size_t n) noexcept {
    switch (family) {
        case CipherFamily::Blowfish:
            // Blowfish seals empty text to nothing, hence the 0; any other length becomes the text
            // encoding of its padded bytes. DES output is the padded bytes themselves.
            return n == 0 ? 0 : EncodedLength(PaddedSize(n));
        case CipherFamily::DES:
            return PaddedSize(n);
        case CipherFamily::None:
            break;
    }
    return 0;
}

// ---- SealStream ----

SealStream::SealStream(std::unique_ptr<BlockModeEngine> engine, bool encrypt)
    : m_engine(std::move(engine)), m_encrypt(encrypt) {}
SealStream::SealStream(SealStream&&) noexcept = default;
SealStream& SealStream::operator=(SealStream&&) noexcept = default;
SealStream::~SealStream() = default;  // the engine zeroes its schedule copy and chain

void SealStream::Update(std::uint8_t* data, std::size_t n) {
    // A null engine means the context selected no cipher, so the stream changes nothing.
    if (!m_engine) return;
    // Whole blocks only: a trailing partial block is left as it is.
    if (m_encrypt)
        m_engine->Encrypt(data, n / kBlockSize);
    else
        m_engine->Decrypt(data, n / kBlockSize);
}

std::size_t SealStream::Final(std::uint8_t* tail, std::size_t len) {
    if (!m_engine || !m_encrypt) return 0;
    const std::size_t whole = len - len % kBlockSize;
    m_engine->Encrypt(tail, whole / kBlockSize);
    // Example: len 13 gives whole 8 and pad 3, written at 13..15, with the block at 8 encrypted
    // and 16 returned. len 16 gives pad 8, written at 16..23, with 24 returned. Both Encrypt calls
    // continue the stream's chain.
    const std::size_t pad = modes::PadCount(len);
    std::memset(tail + len, int(pad), pad);
    m_engine->Encrypt(tail + whole, 1);
    return whole + kBlockSize;
}

std::size_t SealStream::FinalUnseal(std::uint8_t* tail, std::size_t n) {
    if (!m_engine || m_encrypt) return 0;
    // Trailing bytes of a partial block are dropped before decrypting.
    n -= n % kBlockSize;
    m_engine->Decrypt(tail, n / kBlockSize);
    if (n == 0) return 0;
    // Only the last byte is read. With n 16, a last byte of 3 gives 13, 0 gives 16, and 20 gives
    // 0.
    const std::size_t v = tail[n - 1];
    return v <= n ? n - v : 0;
}

// ---- SealContext ----

SealContext::SealContext(std::uint16_t cipherCode, std::string_view ivText, const std::uint8_t* key,
                         SealFailureHandler onFailure)
    : m_selection(SelectCipher(cipherCode)), m_onFailure(std::move(onFailure)) {
    std::uint8_t iv[kBlockSize] = {};
    // A 10-byte IV text XORs its bytes 8 and 9 into iv[0] and iv[1].
    for (std::size_t i = 0; i < ivText.size(); ++i) iv[i % kBlockSize] ^= std::uint8_t(ivText[i]);
    if (m_selection.family == CipherFamily::Blowfish) {
        auto core = std::make_unique<BlowfishCore>();
        // Blowfish is keyed with all kBankKeySize bytes. DES folds them onto 8 bytes: bytes 8..15
        // go into k8[0..7] and bytes 16..19 into k8[0..3].
        core->Schedule(key, kBankKeySize);
        m_prototype = std::make_unique<KeyedEngine<BlowfishCore>>(*core, m_selection.mode, iv);
        // The local core is burned, and k8 zeroed, as soon as the engine has been built from it.
        core->Burn();
    } else if (m_selection.family == CipherFamily::DES) {
        std::uint8_t k8[8];
        DesCore::FoldKey(key, kBankKeySize, k8);
        DesCore core;
        core.Schedule(k8);
        m_prototype = std::make_unique<KeyedEngine<DesCore>>(core, m_selection.mode, iv);
        core.Burn();
        SecureZero(k8, sizeof k8);
    }
    // For a code selecting no family, m_prototype stays null; iv is zeroed on every path.
    SecureZero(iv, sizeof iv);
}

SealContext::SealContext(SealContext&&) noexcept = default;
SealContext& SealContext::operator=(SealContext&&) noexcept = default;
SealContext::~SealContext() = default;  // the prototype engine burns its schedule

std::size_t SealContext::SealedLength(std::size_t n) const noexcept {
    return cofferlane::SealedLength(m_selection.family, n);
}

namespace {

// Pads and encrypts text with a fresh chain into buf (SecureBytes, so no copy lingers).
SecureBytes EncryptPadded(const BlockModeEngine& engine, std::string_view text) {
    // PadCount is 1..8, never 0, so the result always grows: 8 bytes of text become 16.
    const std::size_t pad = modes::PadCount(text.size());
    SecureBytes buf(text.size() + pad);
    std::memcpy(buf.data(), text.data(), text.size());
    std::memset(buf.data() + text.size(), int(pad), pad);
    std::uint8_t iv[kBlockSize];
    // Working on a copy leaves the shared prototype's chain at the IV, so each seal starts a fresh
    // chain.
    std::memcpy(iv, engine.ChainingValue(), kBlockSize);
    engine.EncryptWith(iv, buf.data(), buf.size() / kBlockSize);
    SecureZero(iv, sizeof iv);
    return buf;
}

// Decrypts the whole blocks of raw and removes the padding by the last byte: 1..8 removes
// that many bytes, 0 or above 8 removes one. Input shorter than a block gives nothing.
SecureBytes DecryptUnpadded(const BlockModeEngine& engine, const std::uint8_t* raw, std::size_t n) {
    // Only whole blocks are kept: 13 raw bytes give 8.
    SecureBytes buf(raw, raw + (n - n % kBlockSize));
    std::uint8_t iv[kBlockSize];
    std::memcpy(iv, engine.ChainingValue(), kBlockSize);
    engine.DecryptWith(iv, buf.data(), buf.size() / kBlockSize);
    SecureZero(iv, sizeof iv);
    if (!buf.empty()) {
        const std::uint8_t v = buf.back();
        buf.resize(buf.size() - (v >= 1 && v <= 8 ? v : 1));
    }
    return buf;
}

template <class Str>
Str SealImpl(const CipherSelection& sel, const BlockModeEngine* engine, std::string_view text) {
    Str out;
    if (sel.family == CipherFamily::None) return out;
    // Blowfish seals empty text to an empty result without padding, in line with SealedLength; DES
    // still emits one block of padding.
    if (sel.family == CipherFamily::Blowfish && text.empty()) return out;
    const SecureBytes cipher = EncryptPadded(*engine, text);
    if (sel.family == CipherFamily::Blowfish) {
        out.resize(EncodedLength(cipher.size()));
        EncodeText64(cipher.data(), cipher.size(), out.data());
    } else {
        // DES returns the ciphertext bytes as they are, so the string may hold any byte value,
        // including zero.
        out.assign(reinterpret_cast<const char*>(cipher.data()), cipher.size());
    }
    return out;
}

template <class Str>
Str UnsealImpl(const CipherSelection& sel, const BlockModeEngine* engine, std::string_view sealed) {
    Str out;
    if (sel.family == CipherFamily::None || sealed.empty()) return out;
    SecureBytes plain;
    if (sel.family == CipherFamily::Blowfish) {
        // DecodedLength need not be a multiple of 8; DecryptUnpadded drops the remainder.
        SecureBytes raw(DecodedLength(sealed.size()));
        DecodeText64(sealed.data(), sealed.size(), raw.data());
        plain = DecryptUnpadded(*engine, raw.data(), raw.size());
    } else {
        plain = DecryptUnpadded(*engine, reinterpret_cast<const std::uint8_t*>(sealed.data()),
                                sealed.size());
    }
    out.assign(reinterpret_cast<const char*>(plain.data()), plain.size());
    return out;
}

}  // namespace

std::string SealContext::SealString(std::string_view text) const {
    return SealImpl<std::string>(m_selection, m_prototype.get(), text);
}

std::string SealContext::UnsealString(std::string_view sealed) const {
    return UnsealImpl<std::string>(m_selection, m_prototype.get(), sealed);
}

SecureString SealContext::SealSecret(std::string_view text) const {
    return SealImpl<SecureString>(m_selection, m_prototype.get(), text);
}

SecureString SealContext::UnsealSecret(std::string_view sealed) const {
    return UnsealImpl<SecureString>(m_selection, m_prototype.get(), sealed);
}

std::optional<SecureString> SealContext::UnsealExact(std::string_view sealed) const {
    if (m_selection.family == CipherFamily::None || sealed.empty()) return std::nullopt;
    SecureBytes raw;
    if (m_selection.family == CipherFamily::Blowfish) {
        const std::size_t bytes = DecodedLength(sealed.size());
        // The decoded size must be at least one block, whole blocks, and exactly what encoding
        // that many bytes produces; any other length cannot have come from sealing.
        if (bytes == 0 || bytes % kBlockSize != 0 || EncodedLength(bytes) != sealed.size())
            return std::nullopt;
        // Every character must belong to kText64Alphabet before anything is decoded.
        for (const char c : sealed)
            if (kText64Alphabet.find(c) == std::string_view::npos) return std::nullopt;
        raw.resize(bytes);
        DecodeText64(sealed.data(), sealed.size(), raw.data());
        // Unused low bits of the last character are zero in what sealing writes.
        std::string again(sealed.size(), '\0');
        EncodeText64(raw.data(), raw.size(), again.data());
        // Re-encoding must give back the identical text, so only the one canonical encoding of
        // these bytes passes.
        if (again != sealed) return std::nullopt;
    } else {
        // The empty case has already returned, so this requires at least one whole block.
        if (sealed.size() % kBlockSize != 0) return std::nullopt;
        raw.assign(sealed.begin(), sealed.end());
    }
    std::uint8_t iv[kBlockSize];
    std::memcpy(iv, m_prototype->ChainingValue(), kBlockSize);
    m_prototype->DecryptWith(iv, raw.data(), raw.size() / kBlockSize);
    SecureZero(iv, sizeof iv);
    // raw holds at least one block here. Example: a 16-byte result ending 03 03 03 gives 13 bytes,
    // while one ending 02 03 03 is rejected by the loop.
    const std::size_t pad = raw.back();
    if (pad < 1 || pad > kBlockSize) return std::nullopt;
    for (std::size_t i = raw.size() - pad; i < raw.size(); ++i)
        if (raw[i] != pad) return std::nullopt;
    return SecureString(reinterpret_cast<const char*>(raw.data()), raw.size() - pad);
}

SealStream SealContext::BeginSeal() const {
    // Each stream gets its own clone, so its chain advances on its own while the prototype stays
    // at the IV.
    return SealStream(m_prototype ? m_prototype->Clone() : nullptr, true);
}

SealStream SealContext::BeginUnseal() const {
    return SealStream(m_prototype ? m_prototype->Clone() : nullptr, false);
}

SealStream SealContext::BeginUnsealAt(const std::uint8_t chain[kBlockSize]) const {
    if (!m_prototype) return SealStream(nullptr, false);
    std::unique_ptr<BlockModeEngine> engine = m_prototype->Clone();
    // The clone's chain is replaced before any block is processed.
    engine->SetChainingValue(chain);
    return SealStream(std::move(engine), false);
}

// The digest is written straight into a kBankKeySize-byte SecureBytes buffer.
SecureBytes BankKeyFromPassword(std::string_view password) {
    TSHA sha;
    sha.Init();
    sha.UpdateString(password);
    SecureBytes key(kBankKeySize);
    sha.Final(key.data());
    return key;  // TSHA's destructor zeroes its copy
}

bool CheckPassword(std::string_view typed, std::string_view sealedPassword,
                   std::uint16_t cipherCode, std::string_view ivText) {
    // This uses lenient unsealing, so only the comparison decides. With a code that selects no
    // cipher the unsealed text is empty, and only an empty typed password compares equal.
    const SecureBytes key = BankKeyFromPassword(typed);
    const SealContext context(cipherCode, ivText, key.data());
    const SecureString unsealed = context.UnsealSecret(sealedPassword);
    return std::string_view(unsealed.data(), unsealed.size()) == typed;
}

}  // namespace cofferlane
