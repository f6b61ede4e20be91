#pragma once
// Folders of decrypted copies: one owner-only folder per opened file or per drag, under the
// program's temporary folder. A folder is held (an advisory lock on the folder itself) for as
// long as the process that made it lives, so that a sweep by another running Cofferlane
// leaves it alone, while the folders of a program that was killed are wiped at the next start.

#include <string>
#include <string_view>

#include "bank/BankEvents.h"
#include "bank/FileSystem.h"

namespace cofferlane {

// The name of every drag's folder begins so; every opened file's so.
inline constexpr std::string_view kDragFolderPrefix = "drag-";
inline constexpr std::string_view kOpenFolderPrefix = "open-";

// A new folder (0700) named prefix + a random number under the temporary folder, held by
// this process. Throws BankIoError when none can be made.
[[nodiscard]] std::string MakeCopyFolder(FileSystem& fs, std::string_view prefix,
                                         std::string_view operation);

// Wipes every file of the folder, removes links (never following them) and the folder, and
// lets go of it. A folder that is not there is left alone.
void WipeCopyFolder(const std::string& folder, BankEvents& events, FileSystem& fs);

// Wipes the copy folders under the temporary folder that no running program holds; with
// `ours`, also those this process holds. Returns how many were wiped.
std::size_t SweepCopyFolders(FileSystem& fs, BankEvents& events, bool ours);

// True while this process holds the folder.
[[nodiscard]] bool HoldsCopyFolder(const std::string& folder);

}  // namespace cofferlane
