#pragma once
// The private temporary folder, temporary names, wiping and purging.
//
// The folder is "cofferlane" under $XDG_RUNTIME_DIR when that is a folder of this user's that
// nobody else may write (as the runtime folder of a session is), else "cofferlane-<uid>" under
// $TMPDIR (or /tmp). It is created owner-only (0700); a link in its place, a folder owned by
// another user or one others can enter is refused (BankIoError, kind Unsafe) after a repair of
// our own folder's permissions has been tried.

#include <string>
#include <string_view>

#include <vector>

#include "bank/BankEvents.h"
#include "bank/housekeeping/CopyFolders.h"
#include "bank/storage/FileSystem.h"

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

    // Wipes every file of the folder and every copy folder ("open-...", "drag-...") that no
    // running program holds, whatever it holds; links are removed without being followed.
    // Reports "Temporary Files Purged" when nothing was left, and otherwise what was left.
    struct PurgeReport {
        std::vector<std::string> wiped;  // files, links and copy folders that went
        std::vector<LeftEntry> left;     // with why; `failure` false: held by a running program
    };
    PurgeReport Purge(BankEvents& events) const;

  private:
    FileSystem& m_fs;
    std::string m_root;  // overrides the folder's location (tests); empty = the standard one
};

// Overwrites a file's bytes with random ones (a 30000-byte block repeated, once from offset 0
// and once from offset 1, never past the file's end), flushes that to the disk, then deletes
// it. When the overwrite fails (a full disk), the file is emptied and deleted all the same and
// a status message says so.
// A missing path, a folder or a symbolic link (never followed) is not wiped; true.
// A file that another name (a hard link) also reaches is left exactly as it is, since its bytes
// are that name's too: false, and a status message says so.
bool WipeFile(const std::string& path, BankEvents& events, FileSystem& fs = DefaultFileSystem());

// The text that says why a file's bytes were left: `links` names reach them besides the one
// being let go of.
[[nodiscard]] std::string OtherNamesText(std::uint64_t links);

}  // namespace cofferlane
