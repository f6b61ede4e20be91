#pragma once
// Why the engine refused a folder name, in the words shown to the user. The cases that differ
// between making and renaming a folder come from the caller.

#include <QString>

#include "bank/BankEngine.h"

namespace cofferlane {

// Empty for FolderResult::Done.
[[nodiscard]] inline QString FolderRefusal(FolderResult result, const QString& name,
                                           const QString& noFreeSlot, const QString& otherwise) {
    switch (result) {
        case FolderResult::Done:
            return {};
        case FolderResult::Exists:
            return QStringLiteral("There is already a folder called '%1'.").arg(name);
        case FolderResult::TooLong:
            return QStringLiteral("The name '%1' is too long for a folder.").arg(name);
        case FolderResult::NoFreeSlot:
            return noFreeSlot;
        case FolderResult::Empty:
        case FolderResult::NotFound:
        case FolderResult::HasFiles:
            break;
    }
    return otherwise;
}

}  // namespace cofferlane
