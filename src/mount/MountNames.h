#pragma once
// The names a mounted bank shows: the root holds the root files and one folder per bank
// folder; each folder holds its files. Names are the plain stored names (UTF-8, reduced to a
// safe file name as extraction does); two entries of one name in one folder are told apart
// as extraction does ("notes (2).txt"). Folders are named before the root's files, in the
// order of their slots, and files in bank-index order, so the first keeps its own name.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bank/BankEngine.h"

namespace cofferlane::mount {

struct MountListing {
    std::map<std::string, std::string> folders;  // shown name -> stored folder name
    // Path ("/name" or "/folder/name") -> position in the entries given.
    std::map<std::string, std::size_t> files;
};

// Files whose stored folder is not in the table still get a folder of that name, so that
// every listed file can be reached.
[[nodiscard]] MountListing NameEntries(const std::vector<BankedFileEntry>& entries,
                                       const std::array<std::string, kFolderSlots>& folders);

// The root's stored folder name.
inline constexpr std::string_view kRootFolder = "\\";

// A name as it would be shown, or "" when the stored form would not be shown under that very
// name: control characters, a separator, "." or "..", the shape of an unfinished file, bytes
// that are not UTF-8.
[[nodiscard]] bool IsShowableName(std::string_view name);

}  // namespace cofferlane::mount
