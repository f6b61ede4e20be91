// The bank's one level of virtual folders, kept in the header.

#include <algorithm>

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/Windows1252.h"
#include "bank/storage/LockedBank.h"

namespace cofferlane {

using namespace engine;

namespace {

// Re-reads the header under the write lock before a folder change, then names the folder step as
// current again so what follows is reported under it.
void ReadHeaderForFolders(LockedBank& locked) {
    locked.ReadForChange(kOpFolder);
    locked.events().CurrentOperation(kOpFolder);
}

}  // namespace

FolderResult BankEngine::AddFolder(Bank& bank, std::string_view nameUtf8) {
    return StepTagged(m_steps, [&]() -> FolderResult {
        if (nameUtf8.empty()) return FolderResult::Empty;
        const std::string ansi = Utf8ToWindows1252(nameUtf8);
        // The limit is checked on the Windows-1252 form, since that is what gets sealed into the
        // fixed-width field, not on the UTF-8 bytes.
        if (!FitsSealed(bank.Seal(), ansi.size(), header_width::Folders))
            return FolderResult::TooLong;
        if (nameUtf8 == "\\") return FolderResult::Exists;
        m_events.CurrentOperation(kOpFolder);
        RefuseReadOnly(bank, kOpFolder);
        LockedBank locked(m_events, m_fs, bank, true, kOpFolder);
        ReadHeaderForFolders(locked);
        auto& folders = bank.header.Folders;
        // This is checked after the re-read, so a folder that another process added since opening
        // counts. A duplicate name in a full table reports Exists, not NoFreeSlot.
        if (std::find(folders.begin(), folders.end(), nameUtf8) != folders.end())
            return FolderResult::Exists;
        // An empty string marks a free slot, and the first one found is taken.
        const auto slot = std::find(folders.begin(), folders.end(), std::string());
        if (slot == folders.end()) return FolderResult::NoFreeSlot;
        *slot = S(nameUtf8);
        locked.WriteHeader();
        return FolderResult::Done;
    });
}

FolderResult BankEngine::RemoveFolder(Bank& bank, std::string_view nameUtf8, bool deleteFiles) {
    return StepTagged(m_steps, [&]() -> FolderResult {
        m_events.CurrentOperation(kOpFolder);
        RefuseReadOnly(bank, kOpFolder);
        LockedBank locked(m_events, m_fs, bank, true, kOpFolder);
        ReadHeaderForFolders(locked);
        auto& folders = bank.header.Folders;
        // Without the empty check, an empty name would match a free slot and be reported as found.
        if (nameUtf8.empty() ||
            std::find(folders.begin(), folders.end(), nameUtf8) == folders.end())
            return FolderResult::NotFound;
        std::vector<std::size_t> inside;
        for (const auto& e : locked.List())
            if (e.record.Folder == nameUtf8) inside.push_back(e.bankIndex);
        // The refusal comes before anything changes; with deleteFiles set, the files go with the
        // folder.
        if (!inside.empty() && !deleteFiles) return FolderResult::HasFiles;
        DropIndexes(bank.header, std::move(inside));
        // Every slot holding the name is cleared, not only the first.
        for (auto& slot : folders)
            if (slot == nameUtf8) slot.clear();
        locked.WriteHeader();
        return FolderResult::Done;
    });
}

}  // namespace cofferlane
