#include "bank/format/SafeName.h"

#include "bank/format/BankFormat.h"
#include "bank/storage/Replacement.h"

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

std::string NumberedFileName(const std::string& name, unsigned n) {
    constexpr std::size_t kNameMax = 255;
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    const std::string suffix = " (" + std::to_string(n) + ")";
    while (!stem.empty() && stem.size() + suffix.size() + extension.size() > kNameMax) {
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty()) stem.pop_back();
    }
    return stem + suffix + extension;
}

}  // namespace cofferlane
