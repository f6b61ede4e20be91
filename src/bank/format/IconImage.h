#pragma once
// The icon in every banked-file record (IconImage, kIconImageSize bytes): a Windows icon file
// holding one 32 x 32 image with 16 colours and a 1-bit mask. Little-endian throughout:
//
//   offset  bytes  field
//        0      6  directory: reserved word 0, type word 1 (icon), image count word
//        6     16  first entry: width, height, colour count, reserved (bytes); planes word,
//                  bits-per-pixel word, image size long, image offset long (22)
//       22     40  bitmap header: header size, width, height (colour rows and mask rows
//                  together, so twice the icon's), planes, bits per pixel, compression,
//                  image size, two resolutions, colours used, colours important
//       62     64  colour table: 16 x blue, green, red, reserved
//      126    512  colour rows, 4 bits a pixel (high nibble first), bottom row first
//      638    128  mask rows, 1 bit a pixel (set: see-through), bottom row first
//
// WriteIconImage makes exactly this. ReadIconImage takes more, since the bytes come from a
// bank file anyone may have written: any uncompressed 1-, 4- or 8-bit image with a mask, up to
// 256 pixels a side, wherever the first entry puts it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bank/format/BankFormat.h"

namespace cofferlane {

inline constexpr int kIconSide = 32;
inline constexpr std::uint8_t kIconClear = 0xFF;  // a see-through pixel of IconIndices

// The written icon's colours in index order, as opaque 0xAARRGGBB.
inline constexpr std::array<std::uint32_t, 16> kIconPalette = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
    0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,
};

// One index into kIconPalette, or kIconClear, for each pixel; rows from the top.
using IconIndices = std::array<std::uint8_t, kIconSide * kIconSide>;

// Throws std::invalid_argument for a pixel that is neither a palette index nor kIconClear.
[[nodiscard]] IconImage WriteIconImage(const IconIndices& pixels);

// Pixels as 0xAARRGGBB, rows from the top: alpha 0 where the mask is set, 255 elsewhere.
struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Nothing when the bytes are not a readable icon (too short, not an icon, compressed, an
// unsupported depth or size, or a bitmap that runs past the end). A colour index past the
// image's colour table reads as black.
[[nodiscard]] std::optional<IconPicture> ReadIconImage(std::span<const std::uint8_t> bytes);

}  // namespace cofferlane
