#pragma once
// Folders of decrypted copies: one owner-only folder per opened file or per drag, under the
// program's temporary folder. A folder is held (an advisory lock on the folder itself) for as
// long as the process that made it lives, so that a sweep by another running Cofferlane
// leaves it alone, while the folders of a program that was killed are wiped at the next start
// or by a purge.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/BankEvents.h"
#include "bank/storage/FileSystem.h"

namespace cofferlane {

// The name of every drag's folder begins so; every opened file's so.
inline constexpr std::string_view kDragFolderPrefix = "drag-";
inline constexpr std::string_view kOpenFolderPrefix = "open-";

// What a wipe could not remove, and why.
struct LeftEntry {
    std::string path;
    std::string why;
    bool failure = true;  // false: left on purpose (a running program's copies)
};

// What a wipe of a folder tree did.
struct WipeOutcome {
    std::size_t files = 0;  // files overwritten and removed
    std::vector<LeftEntry> left;
};

// Opens the folder itself and takes its lock, the mark that a live process holds it; -1 when
// another process holds it or it cannot be opened (a link in its place is never followed).
// The descriptor carries the lock until it is closed.
[[nodiscard]] int LockFolder(const std::string& folder);

// A new folder (0700) named prefix + a random number under the temporary folder, held by
// this process. Throws BankIoError when none can be made.
[[nodiscard]] std::string MakeCopyFolder(FileSystem& fs, std::string_view prefix,
                                         std::string_view operation);

// Everything in the folder goes: files are wiped, folders inside are wiped in turn and
// removed, links and anything else are removed without being followed; then the folder
// itself, and this process lets go of it. Whatever cannot go stays, and the rest is still
// wiped. Never throws.
[[nodiscard]] WipeOutcome WipeFolderTree(const std::string& folder, BankEvents& events,
                                         FileSystem& fs);

// WipeFolderTree, then throws BankIoError naming what was left, if anything was. A folder that
// is not there is left alone.
void WipeCopyFolder(const std::string& folder, BankEvents& events, FileSystem& fs);

// True for the name of a copy folder ("open-...", "drag-...").
[[nodiscard]] bool IsCopyFolderName(std::string_view name);

// Takes hold of a copy folder that no running program holds, for a wipe; false when a running
// program (this one included) holds it.
[[nodiscard]] bool TakeCopyFolder(const std::string& folder);

// Wipes the copy folders under the temporary folder that no running program holds; with
// `ours`, also those this process holds. A folder with a changed copy (ChangedCopy) stays. Returns
// how many were wiped whole; throws BankIoError naming what was left, after every folder has been
// tried.
std::size_t SweepCopyFolders(FileSystem& fs, BankEvents& events, bool ours);

// True while this process holds the folder.
[[nodiscard]] bool HoldsCopyFolder(const std::string& folder);
// Lets go of a folder this process holds, leaving what is in it.
void ReleaseCopyFolder(const std::string& folder);

// What is kept beside an opened file's copy, so that a run that follows a killed one can tell
// whether the copy was changed and where it belongs: never a key or a password.
struct CopyNote {
    std::string bank;               // the bank's path
    std::uint32_t fingerprint = 0;  // RecordFingerprint of the banked file the copy is of
    std::string digest;             // CopyFileDigest of the bytes the bank holds for it
    std::string name;               // the copy's name in its folder
};
// The note's name in a copy folder; a copy never takes it.
inline constexpr std::string_view kCopyNoteName = ".cofferlane-copy";

// Writes the note into the copy's folder, replacing the one there in one step.
void WriteCopyNote(FileSystem& fs, const std::string& folder, const CopyNote& note);
// The folder's note; none when there is none or it cannot be read.
[[nodiscard]] std::optional<CopyNote> ReadCopyNote(FileSystem& fs, const std::string& folder);
// SHA-1 of the file's bytes, in hex; empty when it cannot be read.
[[nodiscard]] std::string CopyFileDigest(FileSystem& fs, const std::string& path);
// The note of a folder whose copy no longer holds the bytes the bank holds: changes made in a
// run that ended before they were saved. Sweeps and purges leave such a folder for the program
// to offer the changes to the bank.
[[nodiscard]] std::optional<CopyNote> ChangedCopy(FileSystem& fs, const std::string& folder);

}  // namespace cofferlane
