// The record's icon image: what the writer makes must read back as the same picture, with each
// pixel where the icon file format puts it, and the reader must refuse bytes it cannot read
// whole rather than read past them.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "bank/format/IconImage.h"

namespace cofferlane {
namespace {

constexpr std::size_t kPaletteAt = 62;
constexpr std::size_t kXorAt = 126;
constexpr std::size_t kAndAt = 638;

// Every colour and the clear pixel, none of them in a symmetric place.
IconIndices Pattern() {
    IconIndices px{};
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x)
            px[y * kIconSide + x] = (x * 7 + y * 3) % 17 == 16
                                        ? kIconClear
                                        : static_cast<std::uint8_t>((x * 7 + y * 3) % 17);
    return px;
}

std::uint32_t Expected(std::uint8_t index) {
    return index == kIconClear ? 0u : kIconPalette[index];
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(IconImage, WrittenPictureReadsBackPixelForPixel) {
    const IconIndices px = Pattern();
    const IconImage image = WriteIconImage(px);
    const auto back = ReadIconImage(image);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->width, kIconSide);
    ASSERT_EQ(back->height, kIconSide);
    for (std::size_t i = 0; i < px.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back->pixels[i], Expected(px[i]));
    }
}

TEST(IconImage, PixelsLandWhereTheFormatPutsThem) {
    // Rows bottom-up, the left pixel in the high nibble, the mask's left pixel in the high bit;
    // a round trip alone would not notice the writer and the reader agreeing on a wrong order.
    IconIndices px{};
    px.fill(kIconClear);
    px[0] = 9;                    // top-left: last colour row, high nibble
    px[1] = 12;                   // its neighbour: low nibble
    px[31 * kIconSide + 30] = 5;  // bottom row: first colour row
    const IconImage image = WriteIconImage(px);
    EXPECT_EQ(image[kXorAt + 31 * 16], 0x9C);
    EXPECT_EQ(image[kXorAt + 15], 0x50);
    EXPECT_EQ(image[kAndAt + 31 * 4], 0x3F);  // top row: all but the first two are clear
    EXPECT_EQ(image[kAndAt + 3], 0xFD);       // bottom row: all but x = 30
    EXPECT_EQ(image[kXorAt + 0], 0x00);       // colour 0 under the mask
    // Colour 9 in the table as blue, green, red, 0.
    EXPECT_EQ(image[kPaletteAt + 4 * 9 + 2], 0xff);
    EXPECT_EQ(image[kPaletteAt + 4 * 9 + 1], 0x00);
    EXPECT_EQ(image[kPaletteAt + 4 * 9 + 3], 0x00);
}

TEST(IconImage, WriterRefusesAnIndexOutsideThePalette) {
    IconIndices px{};
    px[100] = 16;
    EXPECT_THROW((void)WriteIconImage(px), std::invalid_argument);
}

TEST(IconImage, ReaderTakesOtherDepthsAndAShortColourTable) {
    // 8 x 2 at 1 bit, two colours; then the same at 8 bits with a two-entry table and an
    // index (2) past it, which must read as black rather than as the bitmap behind the table.
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::vector<std::uint8_t> rows;   // bottom row first, each padded to 4 bytes
        std::vector<std::uint32_t> want;  // top row first
    };
    constexpr std::uint32_t red = 0xffff0000, white = 0xffffffff, black = 0xff000000;
    const Case cases[] = {
        {"1 bit",
         1,
         {0xF0, 0, 0, 0, 0x81, 0, 0, 0},
         {red, white, white, white, white, white, white, red, red, red, red, red, white, white,
          white, white}},
        {"8 bits",
         8,
         {1, 1, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0, 1},
         {white, red, white, red, white, red, white, red, red, red, white, white, white, white,
          white, black}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> b(22 + 40 + 8);
        b[2] = 1;
        b[4] = 1;
        Put32(b, 18, 22);
        Put32(b, 22, 40);
        Put32(b, 26, 8);
        Put32(b, 30, 4);
        b[22 + 14] = static_cast<std::uint8_t>(c.bits);
        Put32(b, 22 + 32, 2);
        const std::uint8_t table[8] = {0xff, 0xff, 0xff, 0, 0x00, 0x00, 0xff, 0};  // white, red
        std::memcpy(b.data() + 62, table, sizeof table);
        b.insert(b.end(), c.rows.begin(), c.rows.end());
        b.insert(b.end(), 2 * 4, 0);  // the mask: nothing clear
        const auto picture = ReadIconImage(b);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, 8);
        EXPECT_EQ(picture->height, 2);
        EXPECT_EQ(picture->pixels, c.want);
    }
}

TEST(IconImage, ReaderRefusesWhatItCannotReadWhole) {
    const IconImage good = WriteIconImage(Pattern());
    struct Case {
        const char* name;
        std::size_t length;  // the image cut short here
        std::size_t at = 0;  // then a field of `width` bytes set to `value`
        int width = 0;
        std::uint32_t value = 0;
    };
    constexpr std::size_t whole = kIconImageSize;
    const Case cases[] = {
        {"empty", 0},
        {"directory only", 21},
        {"last mask byte missing", whole - 1},
        {"a cursor, not an icon", whole, 2, 2, 2},
        {"no image", whole, 4, 2, 0},
        {"image inside the directory", whole, 18, 4, 6},
        {"image past the end", whole, 18, 4, whole - 39},
        {"image offset that wraps", whole, 18, 4, 0xFFFFFFF0},
        {"bitmap header too small", whole, 22, 4, 12},
        {"bitmap header past the end", whole, 22, 4, 0xFFFFFF00},
        {"no width", whole, 26, 4, 0},
        {"too wide", whole, 26, 4, 257},
        {"negative width", whole, 26, 4, 0x80000000},
        {"taller than the bytes", whole, 30, 4, 66},
        {"24 bits a pixel", whole, 36, 2, 24},
        {"compressed", whole, 38, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> b(good.begin(), good.begin() + c.length);
        for (int i = 0; i < c.width; ++i)
            b[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        EXPECT_FALSE(ReadIconImage(b).has_value());
    }
}

}  // namespace
}  // namespace cofferlane
