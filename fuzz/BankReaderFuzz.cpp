// Fuzz target: everything that reads a bank, on a whole bank file given as the input (see
// ReadEverything.h). Seeds: tests/data/fuzz/seeds, one small bank per cipher code.

#include <cstddef>
#include <cstdint>

#include "ReadEverything.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cofferlane::fuzz::ReadEverything({data, data + size});
    return 0;
}
