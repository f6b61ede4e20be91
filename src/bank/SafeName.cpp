#include "SafeName.h"

#include "BankFormat.h"
#include "Replacement.h"

namespace cofferlane {

std::string SafeFileName(std::string_view storedName) {
    const std::string_view part = FileNamePart(storedName);
    std::string name;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const auto b = static_cast<unsigned char>(part[i]);
        if (b < 0x20 || b == 0x7F) continue;
        // C1 controls (U+0080..U+009F, "\xC2\x80".."\xC2\x9F" in UTF-8): the holes of the
        // bank's single-byte code page come back as these, and a terminal obeys some of them.
        if (b == 0xC2 && i + 1 < part.size()) {
            const auto next = static_cast<unsigned char>(part[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        name += part[i];
    }
    // Trailing blanks and dots are kept; only names that would mean a folder are replaced.
    if (name.empty() || name == "." || name == "..") return "unnamed";
    // A name of the shape of the engine's unfinished files would be wiped by the next sweep
    // in that folder: it loses its leading dot.
    if (LooksUnfinished(name)) name[0] = '_';
    return name;
}

}  // namespace cofferlane
