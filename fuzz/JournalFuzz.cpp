// Fuzz target: a bank with the journal that a change cut off left beside it, both from the
// input: its first 4 bytes (little-endian) are the bank's length, then the bank, then the
// journal. Everything that reads the bank reads through the journal; then a writer settles it.
// Seeds: tests/data/fuzz/journal-seeds, a seed bank killed in the middle of each kind of change
// made in place.

#include <cstddef>
#include <cstdint>

#include "ReadEverything.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::size_t bank = 0;
    for (int i = 0; i < 4; ++i) bank |= std::size_t{data[i]} << (8 * i);
    if (bank > size - 4) bank = size - 4;
    cofferlane::fuzz::ReadEverything(
        {data + 4, data + 4 + bank},
        cofferlane::fuzz::MemoryFileSystem::Data(data + 4 + bank, data + size));
    return 0;
}
