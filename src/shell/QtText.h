#pragma once
// The engine's texts are UTF-8 in std::string; the window's are QString.

#include <QString>
#include <string_view>

namespace cofferlane {

[[nodiscard]] inline QString FromStd(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace cofferlane
