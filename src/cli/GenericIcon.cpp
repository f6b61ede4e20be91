#include "GenericIcon.h"

#include "bank/format/IconImage.h"

namespace cofferlane::cli {
namespace {

// Indices into kIconPalette.
constexpr std::uint8_t kBlack = 0, kLightGrey = 7, kDarkGrey = 8, kWhite = 15;

// Colour of pixel (x, y), y counted from the top; kIconClear outside the page.
std::uint8_t PagePixel(int x, int y) {
    constexpr int left = 6, right = 25, top = 2, bottom = 29, fold = 7;
    if (x < left || x > right || y < top || y > bottom) return kIconClear;
    const int intoFold = x - (right - fold);  // > 0 right of the fold's left edge
    const int belowTop = y - top;
    if (intoFold > 0 && belowTop < intoFold) {  // the cut corner
        return belowTop == intoFold - 1 ? kBlack : kIconClear;
    }
    if (x == left || x == right || y == top || y == bottom) return kBlack;
    if (intoFold >= 0 && belowTop <= fold) {  // the turned-down flap
        return (x == right - fold || belowTop == fold) ? kBlack : kLightGrey;
    }
    const bool textRow = y >= 12 && y <= 25 && (y - 12) % 3 == 0;
    if (textRow && x >= left + 3 && x <= right - 3 - ((y / 3) % 2) * 4) return kDarkGrey;
    return kWhite;
}

IconImage Draw() {
    IconIndices page{};
    for (int y = 0; y < kIconSide; ++y)
        for (int x = 0; x < kIconSide; ++x) page[y * kIconSide + x] = PagePixel(x, y);
    return WriteIconImage(page);
}

}  // namespace

const IconImage& GenericDocumentIcon() {
    static const IconImage icon = Draw();
    return icon;
}

}  // namespace cofferlane::cli
