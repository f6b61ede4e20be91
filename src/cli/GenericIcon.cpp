#include "GenericIcon.h"

#include <cstdint>

namespace cofferlane::cli {
namespace {

constexpr int kSide = 32;
constexpr int kXorRowBytes = kSide / 2;  // 4 bits a pixel
constexpr int kAndRowBytes = 4;          // 1 bit a pixel, rows padded to 32 bits
constexpr std::size_t kHeaderBytes = 6 + 16;
constexpr std::size_t kInfoBytes = 40;
constexpr std::size_t kPaletteBytes = 16 * 4;
constexpr std::size_t kXorBytes = kXorRowBytes * kSide;
constexpr std::size_t kAndBytes = kAndRowBytes * kSide;
static_assert(kHeaderBytes + kInfoBytes + kPaletteBytes + kXorBytes + kAndBytes == kIconImageSize);

// The standard 16-colour palette, as R, G, B.
constexpr std::uint8_t kPalette[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};
constexpr int kBlack = 0, kLightGrey = 7, kDarkGrey = 8, kWhite = 15, kClear = -1;

// Colour index of pixel (x, y), y counted from the top; kClear outside the page.
int PagePixel(int x, int y) {
    constexpr int left = 6, right = 25, top = 2, bottom = 29, fold = 7;
    if (x < left || x > right || y < top || y > bottom) return kClear;
    const int intoFold = x - (right - fold);  // > 0 right of the fold's left edge
    const int belowTop = y - top;
    if (intoFold > 0 && belowTop < intoFold) {  // the cut corner
        return belowTop == intoFold - 1 ? kBlack : kClear;
    }
    if (x == left || x == right || y == top || y == bottom) return kBlack;
    if (intoFold >= 0 && belowTop <= fold) {  // the turned-down flap
        return (x == right - fold || belowTop == fold) ? kBlack : kLightGrey;
    }
    const bool textRow = y >= 12 && y <= 25 && (y - 12) % 3 == 0;
    if (textRow && x >= left + 3 && x <= right - 3 - ((y / 3) % 2) * 4) return kDarkGrey;
    return kWhite;
}

void PutLe16(IconImage& img, std::size_t at, std::uint16_t v) {
    img[at] = static_cast<std::uint8_t>(v);
    img[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(IconImage& img, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

IconImage Draw() {
    IconImage img{};
    // Icon directory: one 32 x 32, 16-colour image.
    PutLe16(img, 2, 1);
    PutLe16(img, 4, 1);
    img[6] = kSide;
    img[7] = kSide;
    img[8] = 16;
    PutLe16(img, 10, 1);
    PutLe16(img, 12, 4);
    PutLe32(img, 14, kInfoBytes + kPaletteBytes + kXorBytes + kAndBytes);
    PutLe32(img, 18, kHeaderBytes);
    // Bitmap header: the height counts the colour and the mask bitmaps.
    const std::size_t info = kHeaderBytes;
    PutLe32(img, info, kInfoBytes);
    PutLe32(img, info + 4, kSide);
    PutLe32(img, info + 8, 2 * kSide);
    PutLe16(img, info + 12, 1);
    PutLe16(img, info + 14, 4);
    PutLe32(img, info + 20, kXorBytes + kAndBytes);
    const std::size_t palette = info + kInfoBytes;
    for (int i = 0; i < 16; ++i) {
        img[palette + 4 * i] = kPalette[i][2];
        img[palette + 4 * i + 1] = kPalette[i][1];
        img[palette + 4 * i + 2] = kPalette[i][0];
    }
    // Both bitmaps run from the bottom row up.
    const std::size_t xorStart = palette + kPaletteBytes;
    const std::size_t andStart = xorStart + kXorBytes;
    for (int row = 0; row < kSide; ++row) {
        const int y = kSide - 1 - row;
        for (int x = 0; x < kSide; ++x) {
            const int colour = PagePixel(x, y);
            if (colour == kClear) {
                img[andStart + row * kAndRowBytes + x / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
                continue;
            }
            const int shift = (x % 2 == 0) ? 4 : 0;
            img[xorStart + row * kXorRowBytes + x / 2] |=
                static_cast<std::uint8_t>(colour << shift);
        }
    }
    return img;
}

}  // namespace

const IconImage& GenericDocumentIcon() {
    static const IconImage icon = Draw();
    return icon;
}

}  // namespace cofferlane::cli
