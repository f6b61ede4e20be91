#pragma once
// The private temporary folder, temporary names, wiping and purging.
//
// The folder is "cofferlane" under $XDG_RUNTIME_DIR when that is set, else
// "cofferlane-<uid>" under $TMPDIR (or /tmp). It is created owner-only (0700); a link in its
// place, a folder owned by another user or one others can enter is refused (BankIoError,
// kind Unsafe) after a repair of our own folder's permissions has been tried.

#include <string>
#include <string_view>

#include "BankEvents.h"
#include "FileSystem.h"

namespace cofferlane {

class TempFolder {
  public:
    explicit TempFolder(FileSystem& fs = DefaultFileSystem(), std::string root = {});

    // The folder path (without a trailing '/'); created and checked on each call.
    [[nodiscard]] std::string Path() const;
    // Where the folder is or would be; nothing is created or checked.
    [[nodiscard]] std::string Location() const;

    // A fresh name in the folder ("BNK" + random), reserved by creating it exclusively as an
    // empty owner-only file, so nobody can plant a link or a file under that name.
    [[nodiscard]] std::string GenerateTempFile() const;

    // Wipes every file of the folder; links are removed without being followed, folders
    // skipped. Reports "Temporary Files Purged".
    void Purge(BankEvents& events) const;

  private:
    FileSystem& m_fs;
    std::string m_root;  // overrides the folder's location (tests); empty = the standard one
};

// Overwrites a file with random bytes (30000-byte block, at offset 0 and then from offset 1
// until the old length is covered, at least twice), flushes that to the disk, then deletes it.
// A missing path, a folder or a symbolic link (never followed) is not wiped. Returns true.
bool WipeFile(const std::string& path, BankEvents& events, FileSystem& fs = DefaultFileSystem());

}  // namespace cofferlane
