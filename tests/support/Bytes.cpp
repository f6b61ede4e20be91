/*
 * Whole-file reads and writes through standard streams, seeded pseudo-random contents, a recursive
 * listing of a folder, and resealing a bank image's header CRC after a test has edited it. Each
 * function stands alone; none keeps state between calls.
 */
#include "Bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "bank/format/BankCrc.h"
#include "bank/format/BankFormat.h"

namespace cofferlane::test {

// When the file cannot be opened, the stream is in a failed state, the iterator range is empty,
// and so is the result.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// trunc cuts the old contents first, so shorter data leaves none of the earlier tail behind.
void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// std::mt19937 is fully specified by the standard, so one seed gives the same bytes on every
// platform. Each byte keeps only the low 8 bits of one draw.
Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

// With the error_code overloads, a missing or unreadable dir gives the end iterator and so an
// empty set instead of throwing. The set's sorted order lets two listings be compared whatever
// order the walk took.
std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.insert(std::filesystem::relative(it->path(), dir).string());
    return out;
}

// The CRC covers the first kHeaderCrcRange bytes of the image, from kCrcStart through CrcFinish,
// and is stored little by PutLong at header_offset::HeaderCrc.
void SealHeaderCrc(Bytes& bank) {
    PutLong(bank, header_offset::HeaderCrc,
            CrcFinish(CrcUpdate(kCrcStart, bank.data(), kHeaderCrcRange)));
}

}  // namespace cofferlane::test
