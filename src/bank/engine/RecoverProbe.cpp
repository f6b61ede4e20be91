/*
 * Reads the stretches of a damaged bank that no surviving record describes, and the last block of
 * a file whose record survives, to learn whether the data decrypts into a whole file and how long
 * that file is. ProbeSpan streams a stretch in chunks, rejecting it on the first all-zero block,
 * and otherwise computes the CRC over the stored bytes and unseals in place. It keeps the first
 * plaintext bytes for GuessExtension and the last block for the padding check. PlainSizeOf reads
 * only the one or two final blocks the cipher mode needs. Both overwrite with zeros the plaintext
 * copies they keep on the stack.
 */
#include "bank/engine/RecoverProbe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "bank/engine/RecoverKey.h"
#include "bank/format/BankCrc.h"
#include "bank/format/BankFormat.h"
#include "cipher/SecureMemory.h"

namespace cofferlane::engine {
namespace {

// Both kChunk and the stretch size are multiples of 8, so every chunk read is a whole number of
// blocks and at least 8 bytes long.
constexpr std::size_t kChunk = kCopyChunk * 4;  // a whole number of cipher blocks
static_assert(kChunk % 8 == 0);

// The length check comes first, so a head shorter than the offset plus the magic simply fails to
// match instead of being read past its end.
bool StartsWith(std::span<const std::uint8_t> head, std::string_view magic, std::size_t at = 0) {
    return head.size() >= at + magic.size() &&
           std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

// The table is tried in order and the first match wins; each entry compares its bytes at its own
// offset into the plaintext.
std::string GuessExtension(std::span<const std::uint8_t> head) {
    using namespace std::string_view_literals;
    struct Magic {
        std::string_view bytes;
        std::size_t at;
        const char* extension;
    };
    static constexpr Magic kMagic[] = {
        {"%PDF-"sv, 0, "pdf"},
        {"\xFF\xD8\xFF"sv, 0, "jpg"},
        {"\x89PNG\r\n\x1A\n"sv, 0, "png"},
        {"GIF87a"sv, 0, "gif"},
        {"GIF89a"sv, 0, "gif"},
        {"\x1A\x45\xDF\xA3"sv, 0, "mkv"},
        {"ftyp"sv, 4, "mp4"},
        {"WAVE"sv, 8, "wav"},
        {"AVI "sv, 8, "avi"},
        {"WEBP"sv, 8, "webp"},
        {"ID3"sv, 0, "mp3"},
        {"OggS"sv, 0, "ogg"},
        {"fLaC"sv, 0, "flac"},
        {"PK\x03\x04"sv, 0, "zip"},
        {"7z\xBC\xAF\x27\x1C"sv, 0, "7z"},
        {"\x1F\x8B"sv, 0, "gz"},
        {"BZh"sv, 0, "bz2"},
        {"\xFD"
         "7zXZ"sv,
         0, "xz"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, 0, "doc"},
        {"{\\rtf"sv, 0, "rtf"},
        {"II*\0"sv, 0, "tif"},
        {"MM\0*"sv, 0, "tif"},
        {"\x10TallgateBankFile"sv, 0, "bnk"},
    };
    for (const Magic& m : kMagic)
        if (StartsWith(head, m.bytes, m.at)) return m.extension;
    return "";
}

SpanProbe ProbeSpan(File& file, const Span& span, const SealContext& seal,
                    const std::function<void(std::uint64_t)>& step) {
    SpanProbe p;
    p.span = span;
    const std::uint64_t length = span.to - span.from;
    // A stretch needs room for a record's header and at least one cipher block of data.
    if (length < kBankedFileHeaderSize + 8) return p;  // TooShort
    const std::uint64_t size = length - kBankedFileHeaderSize;
    // The data must be whole blocks, and a bank holding just its header and this one record must
    // still fit under kMaxBankLength.
    if (size % 8 != 0 || size + kBankHeaderSize + kBankedFileHeaderSize > kMaxBankLength) {
        p.result = SpanProbe::Result::NotBlocks;
        return p;
    }
    SealStream stream = seal.BeginUnseal();
    SecureBytes buf(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)));
    std::array<std::uint8_t, 16> head{};
    std::size_t headLength = 0;
    std::array<std::uint8_t, 8> last{};
    std::uint32_t crc = kCrcStart;
    // The data starts after the space the lost record's header took.
    std::uint64_t at = span.from + kBankedFileHeaderSize;
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left));
        if (file.ReadAt(at, buf.data(), n) != n) {
            p.result = SpanProbe::Result::NotBlocks;  // the file shrank under us
            return p;
        }
        // Sealing never gives a block of eight zero bytes but by a chance of one in 2^64: a
        // zeroed block is damage, and a file with it would come back wrong.
        for (std::size_t b = 0; b < n; b += 8) {
            if (std::all_of(buf.data() + b, buf.data() + b + 8, [](auto v) { return v == 0; })) {
                p.result = SpanProbe::Result::Zeroed;
                return p;
            }
        }
        // The CRC is taken before Update because it covers the data as stored, and the unseal then
        // turns the buffer into plaintext, which head and last copy afterwards.
        crc = CrcUpdate(crc, buf.data(), n);
        stream.Update(buf.data(), n);
        // A headLength of 0 means no chunk has been seen yet, so only the first chunk's plaintext
        // is kept, up to 16 bytes.
        if (headLength == 0) {
            headLength = std::min(head.size(), n);
            std::copy_n(buf.data(), headLength, head.begin());
        }
        // The last chunk's final 8 plaintext bytes are the padding block; each chunk holds at
        // least 8 bytes, so n - 8 never goes below zero.
        std::copy_n(buf.data() + n - 8, 8, last.begin());
        at += n;
        left -= n;
        if (step) step(n);
    }
    if (!PaddingIntact(last.data())) {
        p.result = SpanProbe::Result::BadPadding;
        return p;
    }
    p.result = SpanProbe::Result::Decrypts;
    // The last padding byte gives the pad length: with a size of 4096 and a final byte of 5, the
    // file is 4091 bytes.
    p.plainSize = size - last[7];
    // The head is limited to plainSize, so a file shorter than 16 bytes is not matched against its
    // own padding.
    p.extension = GuessExtension(std::span<const std::uint8_t>(
        head.data(), static_cast<std::size_t>(std::min<std::uint64_t>(headLength, p.plainSize))));
    p.crc = CrcFinish(crc);
    SecureZero(head.data(), head.size());
    SecureZero(last.data(), last.size());
    return p;
}

std::optional<std::uint64_t> PlainSizeOf(File& file, const SealContext& seal, std::uint64_t dataAt,
                                         std::uint32_t size) {
    // Data that is not at least one whole block cannot carry the padding.
    if (size < 8 || size % 8 != 0) return std::nullopt;
    SealStream stream = seal.BeginUnseal();
    std::array<std::uint8_t, 16> tail{};
    const std::uint8_t* block = tail.data();
    // In OFB every block is needed only for its key stream, so the key stream is advanced past all
    // but the last block without reading them.
    if (size > 8 && seal.Selection().mode == ModeOfOperation::OFB) {
        SkipKeyStream(stream, size - 8);
    }
    if (size == 8 || seal.Selection().mode == ModeOfOperation::OFB) {
        if (file.ReadAt(dataAt + size - 8, tail.data(), 8) != 8) return std::nullopt;
        stream.Update(tail.data(), 8);
    } else {
        // ECB, CBC and CFB: a block's plaintext depends only on it and the block before it.
        if (file.ReadAt(dataAt + size - 16, tail.data(), 16) != 16) return std::nullopt;
        stream.Update(tail.data(), 16);
        // Only the second block's plaintext is right; the first was unsealed without its
        // predecessor and is ignored. With size 24, bytes dataAt+8 to dataAt+24 are read.
        block = tail.data() + 8;
    }
    std::optional<std::uint64_t> plain;
    if (PaddingIntact(block)) plain = size - block[7];
    SecureZero(tail.data(), tail.size());
    return plain;
}

}  // namespace cofferlane::engine
