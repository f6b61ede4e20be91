// Fuzz target: the bank format's pure codecs (bank/BankCodec.h) on bytes alone, no files.
// The input is a header image followed by one record image (shorter inputs are zero-filled).
// Every header decodes; encoding what was decoded and decoding again gives back every field
// that is stored as it was read, and the same verdict on its structure. Every record decodes
// under each cipher; its fingerprint ignores the stored bank index and nothing else that was read;
// a record that encodes again keeps its size, CRC, icon and reserved bytes.
// Seeds: tests/data/fuzz/seeds (whole banks: a header and a first record).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "bank/format/BankCodec.h"

namespace {

using namespace cofferlane;

void Check(bool ok) {
    if (!ok) std::abort();
}

void Header(const HeaderImage& img, std::uint64_t fileLength) {
    BankHeader h;
    DecodeHeader(img, h);
    const auto problem = StructureProblem(h, fileLength);
    std::uint32_t crc = 0;
    const HeaderImage again = EncodeHeader(h, h.StoredFolders, h.StoredFolders, crc);
    BankHeader h2;
    DecodeHeader(again, h2);
    Check(h2.Version == h.Version && h2.FileCount == h.FileCount && h2.Offsets == h.Offsets);
    Check(h2.IvText == h.IvText && h2.FullCrc == h.FullCrc && h2.CipherCode == h.CipherCode);
    Check(h2.FullCrcValid == h.FullCrcValid && h2.NeedsReIndex == h.NeedsReIndex);
    Check(h2.AttemptsPending == h.AttemptsPending && h2.AttemptCount == h.AttemptCount);
    Check(h2.StoredFolders == h.StoredFolders && h2.BankComments == h.BankComments);
    Check(h2.SealedPassword == h.SealedPassword && h2.HeaderCrc == crc);
    Check(StructureProblem(h2, fileLength).has_value() == problem.has_value());
}

void Record(const RecordImage& img) {
    static constexpr std::uint16_t kCodes[] = {85, 88, 96, 98, 101, 104, 112, 114};
    static constexpr std::uint8_t kKey[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                              11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    RecordImage other = img;
    PutWord(std::span<std::uint8_t>(other), record_offset::BankIndex,
            static_cast<std::uint16_t>(
                GetWord(std::span<const std::uint8_t>(img), record_offset::BankIndex) + 1));
    Check(RecordFingerprint(other) == RecordFingerprint(img));
    other[record_offset::Size] ^= 1;
    Check(RecordFingerprint(other) != RecordFingerprint(img));
    (void)RecordValid(img);
    const SealContext seal(kCodes[img[record_offset::Crc] % 8], "", kKey);
    const BankedFileHeader r = DecodeRecord(img, seal);
    Check(r.Size == RecordSize(img) && r.Crc == RecordCrc(img));
    RecordFault fault = RecordFault::None;
    const RecordImage again = EncodeRecord(r, seal, /*sealComment=*/true, fault);
    if (fault != RecordFault::None) return;
    Check(RecordSize(again) == r.Size && RecordCrc(again) == r.Crc && RecordValid(again));
    Check(std::memcmp(again.data() + record_offset::Icon, img.data() + record_offset::Icon,
                      kIconImageSize) == 0);
    Check(std::memcmp(again.data() + record_offset::Reserved, img.data() + record_offset::Reserved,
                      4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HeaderImage header{};
    if (size > 0) std::memcpy(header.data(), data, std::min(size, header.size()));
    Header(header, size);
    RecordImage record{};
    if (size > header.size())
        std::memcpy(record.data(), data + header.size(),
                    std::min(size - header.size(), record.size()));
    Record(record);
    return 0;
}
