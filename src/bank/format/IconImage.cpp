/*
 * Builds and parses the icon image kept in each banked-file record. WriteIconImage starts from a
 * zeroed image and fills in the directory and its single entry, the bitmap header, and the fixed
 * 16-colour table. It then ORs in the colour and mask bits from a top-down index array, turning it
 * bottom-up. ReadIconImage does not assume that layout. It follows the entry's image offset, takes
 * size, depth and colour count from the bitmap header, derives the row strides, and bounds-checks
 * the whole bitmap once before unpacking every pixel to 0xAARRGGBB. The small Put and Get helpers
 * here are little-endian, like those of BankFormat.
 */
#include "bank/format/IconImage.h"

#include <stdexcept>

namespace cofferlane {

namespace {

// The written layout; the reader finds its way by the fields instead.
constexpr std::size_t kSide = kIconSide;
// The 6-byte directory and one 16-byte entry put the bitmap header at 22.
constexpr std::size_t kDirectoryBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kBitmapHeaderAt = kDirectoryBytes + kEntryBytes;
constexpr std::size_t kBitmapHeaderBytes = 40;
constexpr std::size_t kColours = kIconPalette.size();
constexpr std::size_t kPaletteAt = kBitmapHeaderAt + kBitmapHeaderBytes;
// The palette starts at 62, and 16 colours of 4 bytes end at 126, where the colour rows begin.
constexpr std::size_t kXorAt = kPaletteAt + 4 * kColours;
// 32 pixels at 4 bits make 16 bytes a row, already a multiple of 4. That gives 512 bytes for 32
// rows, so the mask starts at 638.
constexpr std::size_t kXorRowBytes = kSide / 2;  // 4 bits a pixel
constexpr std::size_t kAndAt = kXorAt + kXorRowBytes * kSide;
// 32 pixels at 1 bit make exactly 4 bytes. 32 rows add 128 bytes and end at 766, which the
// static_assert ties to kIconImageSize.
constexpr std::size_t kAndRowBytes = 4;  // 1 bit a pixel, rows padded to 32 bits
static_assert(kAndAt + kAndRowBytes * kSide == kIconImageSize);

// Fields of the directory and its first entry.
namespace dir {
constexpr std::size_t Reserved = 0;
constexpr std::size_t Type = 2;
constexpr std::size_t Count = 4;
constexpr std::size_t Width = 6;
constexpr std::size_t Height = 7;
constexpr std::size_t ColourCount = 8;
constexpr std::size_t Planes = 10;
constexpr std::size_t BitCount = 12;
constexpr std::size_t ImageBytes = 14;
constexpr std::size_t ImageOffset = 18;
}  // namespace dir

// Fields of the bitmap header, from its start.
namespace bmp {
constexpr std::size_t HeaderSize = 0;
constexpr std::size_t Width = 4;
constexpr std::size_t Height = 8;
constexpr std::size_t Planes = 12;
constexpr std::size_t BitCount = 14;
constexpr std::size_t Compression = 16;
constexpr std::size_t ImageBytes = 20;
constexpr std::size_t ColoursUsed = 32;
}  // namespace bmp

constexpr std::uint16_t kIconType = 1;
// The largest width or height the reader accepts. It keeps the pixel vector and the row loops
// small.
constexpr std::uint32_t kMaxSide = 256;

void Put16(IconImage& img, std::size_t at, std::uint16_t v) {
    img[at] = static_cast<std::uint8_t>(v);
    img[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(IconImage& img, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) img[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Counting i down from 3 shifts each byte in below the previous ones, so the byte at `at` ends up
// least significant.
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 8) | b[at + i];
    return v;
}

}  // namespace

// The image starts zeroed, so every header field not written stays 0: the reserved fields, the
// resolutions, compression, and colours used and important. The pixel loops can then OR bits into
// clean rows.
IconImage WriteIconImage(const IconIndices& pixels) {
    IconImage img{};
    Put16(img, dir::Type, kIconType);
    Put16(img, dir::Count, 1);
    img[dir::Width] = kIconSide;
    img[dir::Height] = kIconSide;
    img[dir::ColourCount] = static_cast<std::uint8_t>(kColours);
    Put16(img, dir::Planes, 1);
    Put16(img, dir::BitCount, 4);
    // 766 - 22 = 744 bytes: the bitmap header and everything after it.
    Put32(img, dir::ImageBytes, kIconImageSize - kBitmapHeaderAt);
    Put32(img, dir::ImageOffset, kBitmapHeaderAt);

    Put32(img, kBitmapHeaderAt + bmp::HeaderSize, kBitmapHeaderBytes);
    Put32(img, kBitmapHeaderAt + bmp::Width, kSide);
    // The height counts colour rows and mask rows together: 64 for a 32-pixel icon.
    Put32(img, kBitmapHeaderAt + bmp::Height, 2 * kSide);
    Put16(img, kBitmapHeaderAt + bmp::Planes, 1);
    Put16(img, kBitmapHeaderAt + bmp::BitCount, 4);
    // 766 - 126 = 640 bytes: the colour rows and the mask rows.
    Put32(img, kBitmapHeaderAt + bmp::ImageBytes, kIconImageSize - kXorAt);

    // Each entry is written blue, green, red from the low bytes of the 0xAARRGGBB value. The alpha
    // byte is dropped and the fourth byte stays 0.
    for (std::size_t i = 0; i < kColours; ++i) {
        const std::uint32_t argb = kIconPalette[i];
        img[kPaletteAt + 4 * i] = static_cast<std::uint8_t>(argb);
        img[kPaletteAt + 4 * i + 1] = static_cast<std::uint8_t>(argb >> 8);
        img[kPaletteAt + 4 * i + 2] = static_cast<std::uint8_t>(argb >> 16);
    }

    for (std::size_t y = 0; y < kSide; ++y) {
        // Input rows run from the top and file rows from the bottom, so y = 0 lands in file row
        // 31.
        const std::size_t row = kSide - 1 - y;
        for (std::size_t x = 0; x < kSide; ++x) {
            const std::uint8_t index = pixels[y * kSide + x];
            // A clear pixel sets only its mask bit, with the leftmost pixel in the high bit: x = 9
            // sets 0x40 in byte 1 of the mask row. Its colour nibble stays 0.
            if (index == kIconClear) {
                // Colour 0 under the mask, as every other writer leaves it.
                img[kAndAt + row * kAndRowBytes + x / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
                continue;
            }
            // The range check comes after the kIconClear test, so 0xFF is never rejected. A throw
            // leaves no partial image behind, since img is local.
            if (index >= kColours) throw std::invalid_argument("icon colour index out of range");
            // Even x goes in the high nibble: index 9 at x = 4 puts 0x90 into byte 2 of the row.
            img[kXorAt + row * kXorRowBytes + x / 2] |=
                static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
    }
    return img;
}

std::optional<IconPicture> ReadIconImage(std::span<const std::uint8_t> bytes) {
    // At least 22 bytes are needed to read the directory and first entry. It must say reserved 0,
    // type 1 and at least one image.
    if (bytes.size() < kBitmapHeaderAt || Get16(bytes, dir::Reserved) != 0 ||
        Get16(bytes, dir::Type) != kIconType || Get16(bytes, dir::Count) < 1) {
        return std::nullopt;
    }
    // 64-bit sums: every offset is a 32-bit field and none of them may wrap.
    const std::uint64_t at = Get32(bytes, dir::ImageOffset);
    // The bitmap header may not overlap the directory and entry, and all 40 of its bytes must lie
    // within `bytes`.
    if (at < kBitmapHeaderAt || at + kBitmapHeaderBytes > bytes.size()) return std::nullopt;
    const std::uint32_t headerSize = Get32(bytes, at + bmp::HeaderSize);
    // A larger header is accepted; the palette is taken to start right after it, so its extra
    // fields are skipped.
    if (headerSize < kBitmapHeaderBytes) return std::nullopt;
    const std::uint32_t width = Get32(bytes, at + bmp::Width);
    // The stored height covers colour and mask rows, so it is halved: 64 gives 32, and an odd
    // value rounds down.
    const std::uint32_t height = Get32(bytes, at + bmp::Height) / 2;
    const std::uint32_t bits = Get16(bytes, at + bmp::BitCount);
    if (width == 0 || width > kMaxSide || height == 0 || height > kMaxSide) return std::nullopt;
    if (Get32(bytes, at + bmp::Compression) != 0) return std::nullopt;
    // Limiting the depth to 1, 4 or 8 keeps tableSize at most 256, the size of the palette array
    // below.
    if (bits != 1 && bits != 4 && bits != 8) return std::nullopt;

    const std::uint32_t tableSize = 1u << bits;
    std::uint32_t colours = Get32(bytes, at + bmp::ColoursUsed);
    // Zero means a full table for the depth, and a larger count is clamped to it: a 4-bit image
    // with ColoursUsed 0 gets 16 colours.
    if (colours == 0 || colours > tableSize) colours = tableSize;
    const std::uint64_t paletteAt = at + headerSize;
    const std::uint64_t xorAt = paletteAt + 4ull * colours;
    // Each row is rounded up to whole 32-bit words. A 32-pixel 4-bit row is 128 bits, so 16 bytes;
    // a 20-pixel 1-bit row is 4 bytes.
    const std::uint64_t xorStride = (width * bits + 31) / 32 * 4;
    const std::uint64_t andAt = xorAt + xorStride * height;
    const std::uint64_t andStride = (width + 31) / 32 * 4;
    // One check covers the palette and colour rows too, since both lie before andAt. In 64 bits
    // none of these sums can wrap.
    if (andAt + andStride * height > bytes.size()) return std::nullopt;

    // Indices past a short colour table fall on the bitmap itself in the file; black says
    // plainly that the image named a colour it does not have.
    std::array<std::uint32_t, 256> palette{};
    // Every entry starts as opaque black, so an index at or past `colours` reads as black.
    palette.fill(0xff000000);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::size_t p = paletteAt + 4 * i;
        // The file's blue, green, red order is reassembled as 0xAARRGGBB with alpha forced to 255.
        // The fourth byte is ignored.
        palette[i] = 0xff000000u | (std::uint32_t{bytes[p + 2]} << 16) |
                     (std::uint32_t{bytes[p + 1]} << 8) | bytes[p];
    }

    IconPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(std::size_t{width} * height);
    // With a table of 2^bits entries, the mask keeps exactly one index: 0x0F at 4 bits.
    const std::uint32_t indexMask = tableSize - 1;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint64_t row = height - 1 - y;  // bottom row first in the file
        for (std::uint32_t x = 0; x < width; ++x) {
            // Pixels are packed from the high bits of each byte. At 4 bits, x = 0 shifts right by
            // 4 and x = 1 by 0. At 1 bit, x = 3 shifts by 4; at 8 bits the shift is always 0.
            const std::uint64_t bit = std::uint64_t{x} * bits;
            const std::uint8_t packed = bytes[xorAt + row * xorStride + bit / 8];
            const std::uint32_t index = (packed >> (8 - bits - bit % 8)) & indexMask;
            // Mask bits are read high bit first, as written. A set bit makes the pixel
            // see-through.
            const bool clear = (bytes[andAt + row * andStride + x / 8] >> (7 - x % 8)) & 1;
            // A see-through pixel becomes 0: alpha 0 with colour bits 0, whatever its colour index
            // says.
            picture.pixels[std::size_t{y} * width + x] = clear ? 0u : palette[index];
        }
    }
    return picture;
}

}  // namespace cofferlane
