// Fuzz target: the same reading paths as bank_reader_fuzz, with the fuzzer's bytes spent where
// the damage matters. The 32936-byte header comes from a valid bank (the right sealed
// password for "fuzz"); the input supplies only what a hostile file varies:
//   byte 0      cipher code (one of the eight, by index)
//   byte 1      flags: bit 0 FullCrcValid, bit 1 NeedsReIndex, bit 2 offsets taken raw
//               (else relative to the end of the header), bit 7 file count + 1800
//   byte 2      file count (before bit 7)
//   then        one little-endian 32-bit offset per file, as far as the input goes
//   the rest    everything after the header: records and data
// Seeds: tests/data/fuzz/records-seeds, the seed banks in this form.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ReadEverything.h"
#include "bank/format/BankFormat.h"

namespace {

using cofferlane::fuzz::MemoryFileSystem;

constexpr std::uint16_t kCodes[] = {85, 88, 96, 98, 101, 104, 112, 114};

// A fresh, empty bank's header for each cipher code, made once.
const std::array<MemoryFileSystem::Data, 8>& Headers() {
    static const std::array<MemoryFileSystem::Data, 8> headers = [] {
        std::array<MemoryFileSystem::Data, 8> out;
        for (std::size_t i = 0; i < 8; ++i) {
            MemoryFileSystem fs;
            cofferlane::NullBankEvents events;
            cofferlane::BankEngine engine(events, fs);
            cofferlane::Bank bank;
            bank.InitNew("/tmp/h.bnk", kCodes[i], cofferlane::fuzz::kFuzzPassword);
            (void)engine.CreateBank(bank);
            auto file = fs.Open("/tmp/h.bnk", cofferlane::OpenMode::Read, "fuzz", false);
            out[i].resize(cofferlane::kBankHeaderSize);
            (void)file->ReadAt(0, out[i].data(), out[i].size());
        }
        return out;
    }();
    return headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cofferlane;
    if (size < 3) return 0;
    MemoryFileSystem::Data bank = Headers()[data[0] % 8];
    const std::uint8_t flags = data[1];
    const std::size_t count = data[2] + ((flags & 0x80) ? 1800u : 0u);
    std::size_t at = 3;
    const std::size_t given =
        std::min(count, std::min<std::size_t>(kMaxBankedFiles, (size - at) / 4));
    std::array<std::uint32_t, kMaxBankedFiles> offsets{};
    for (std::size_t i = 0; i < given; ++i, at += 4)
        offsets[i] = GetLong(std::span<const std::uint8_t>(data + at, 4), 0);
    bank.insert(bank.end(), data + at, data + size);
    const std::span<std::uint8_t> header(bank.data(), kBankHeaderSize);
    PutWord(header, header_offset::FileCount, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < given; ++i)
        PutLong(
            header, header_offset::Offsets + 4 * i,
            (flags & 0x04) ? offsets[i] : static_cast<std::uint32_t>(kBankHeaderSize + offsets[i]));
    bank[header_offset::FullCrcValid] = flags & 0x01;
    bank[header_offset::NeedsReIndex] = (flags >> 1) & 0x01;
    fuzz::ReadEverything(std::move(bank));
    return 0;
}
