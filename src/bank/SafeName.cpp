#include "SafeName.h"

#include "BankFormat.h"

namespace cofferlane {

std::string SafeFileName(std::string_view storedName) {
    std::string name;
    for (const char c : FileNamePart(storedName)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) continue;
        name += c;
    }
    // Trailing blanks and dots are kept; only names that would mean a folder are replaced.
    if (name.empty() || name == "." || name == "..") return "unnamed";
    return name;
}

}  // namespace cofferlane
