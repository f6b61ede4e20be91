/*
 * Turns the bank's entries into the paths the mount shows. NameEntries names folders first and
 * files after them, reserving each shown name in a per-folder set through FreeName so that
 * duplicates get numbered. IsShowableName tells whether a name given by a program would be shown
 * exactly as given.
 */
#include "MountNames.h"

#include <set>

#include "bank/format/SafeName.h"

namespace cofferlane::mount {
namespace {

std::string FreeName(const std::string& name, std::set<std::string>& taken) {
    std::string candidate = name;
    // insert fails when the candidate is already taken, so the numbered form is tried with n = 2,
    // 3 and on; the first free one stays reserved in taken.
    for (unsigned n = 2; !taken.insert(candidate).second; ++n)
        candidate = NumberedFileName(name, n);
    return candidate;
}

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4, anything
        // else invalid. For C3 A9, C3 >> 5 is 6, so the length is two, and A9 passes the 10xxxxxx
        // check.
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

}  // namespace

MountListing NameEntries(const std::vector<BankedFileEntry>& entries,
                         const std::array<std::string, kFolderSlots>& folders) {
    MountListing out;
    std::set<std::string> rootTaken;
    std::map<std::string, std::string> shownFolder;  // stored -> shown
    const auto addFolder = [&](const std::string& stored) {
        if (stored.empty() || stored == kRootFolder || shownFolder.count(stored)) return;
        // Folders share rootTaken with the root's files, so a root file named like a folder is
        // numbered.
        const std::string shown = FreeName(SafeFileName(stored), rootTaken);
        shownFolder[stored] = shown;
        out.folders[shown] = stored;
    };
    for (const std::string& f : folders) addFolder(f);
    // Folders missing from the slot table are added here, so shownFolder.at below always finds
    // them.
    for (const BankedFileEntry& e : entries) addFolder(e.record.Folder);

    std::map<std::string, std::set<std::string>> taken;  // shown folder -> names in it
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BankedFileEntry& e = entries[i];
        const std::string name = SafeFileName(FileNamePart(e.record.FileName));
        const bool inRoot = e.record.Folder.empty() || e.record.Folder == kRootFolder;
        if (inRoot) {
            out.files["/" + FreeName(name, rootTaken)] = i;
        } else {
            const std::string& dir = shownFolder.at(e.record.Folder);
            out.files["/" + dir + "/" + FreeName(name, taken[dir])] = i;
        }
    }
    return out;
}

bool IsShowableName(std::string_view name) {
    return !name.empty() && ValidUtf8(name) && SafeFileName(name) == name &&
           name.find('/') == std::string_view::npos;
}

}  // namespace cofferlane::mount
