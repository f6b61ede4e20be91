#pragma once
// The icon stored with files added from the command line: a plain page, as a 32 x 32,
// 16-colour icon image. The desktop program stores the icon of the file's type instead; the
// command line has no icon theme to ask, and a record without an image shows as broken there.

#include "bank/format/BankFormat.h"

namespace cofferlane::cli {

[[nodiscard]] const IconImage& GenericDocumentIcon();

}  // namespace cofferlane::cli
