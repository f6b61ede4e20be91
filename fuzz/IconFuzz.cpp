// Fuzz target: the reader of the icon image in every banked-file record (bank/IconImage.h), on
// the input as the stored bytes. Whatever it accepts must come back as a picture of the size
// it claims with every pixel either opaque or clear; and the writer's image of a picture
// derived from the same input must read back as exactly that picture.
// Seeds: tests/data/fuzz/icon-seeds (fuzz/make-icon-seeds).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bank/format/IconImage.h"

namespace {

using namespace cofferlane;

void CheckPicture(const IconPicture& picture) {
    if (picture.width < 1 || picture.width > 256 || picture.height < 1 || picture.height > 256)
        std::abort();
    if (picture.pixels.size() !=
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
        std::abort();
    for (const std::uint32_t argb : picture.pixels) {
        const std::uint32_t alpha = argb >> 24;
        if (alpha == 0 ? argb != 0 : alpha != 0xff) std::abort();
    }
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
    IconIndices indices{};
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint8_t v = data[i % size] % (kIconPalette.size() + 1);
        indices[i] = v == kIconPalette.size() ? kIconClear : v;
    }
    const IconImage image = WriteIconImage(indices);
    const auto back = ReadIconImage(image);
    if (!back || back->width != kIconSide || back->height != kIconSide) std::abort();
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint32_t want = indices[i] == kIconClear ? 0 : kIconPalette[indices[i]];
        if (back->pixels[i] != want) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const auto picture = ReadIconImage({data, size})) CheckPicture(*picture);
    if (size > 0) CheckRoundTrip(data, size);
    return 0;
}
