#pragma once
// The file-system seam of the engine (see File.h). Every call that fails throws BankIoError
// naming `operation`, the path and the cause.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bank/storage/File.h"

namespace cofferlane {

enum class OpenMode {
    Read,           // existing file, read only
    ReadWrite,      // existing file, never truncated
    CreateNew,      // new file, owner-only (0600), fails if the name exists
    CreateReplace,  // create or truncate (only for files that are not banks)
};

enum class EntryType { Missing, File, Directory, Link, Other };

struct EntryInfo {
    EntryType type = EntryType::Missing;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;  // permission bits
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;  // hard links to the entry
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens without following a final symbolic link when noFollow is set. Only regular files
    // are opened: a FIFO, a device or a socket is refused (kind NotRegular) without blocking.
    [[nodiscard]] virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                                                     std::string_view operation,
                                                     bool noFollow = false) = 0;
    // Atomic rename within one file system.
    virtual void Rename(const std::string& from, const std::string& to,
                        std::string_view operation) = 0;
    // Renames only when `to` does not exist (kind Exists otherwise), in one step where the
    // file system can; this default checks first and leaves a moment between.
    virtual void RenameNoReplace(const std::string& from, const std::string& to,
                                 std::string_view operation);
    // Removes a file (not a folder); a missing file is not an error.
    virtual void Remove(const std::string& path, std::string_view operation) = 0;
    // Removes an empty folder (never following a link); a missing folder is not an error.
    virtual void RemoveDirectory(const std::string& path, std::string_view operation) = 0;
    // Flushes a folder's entries (after a rename or create in it).
    virtual void SyncDirectory(const std::string& dir, std::string_view operation) = 0;
    // Information about an entry, without following a final link.
    [[nodiscard]] virtual EntryInfo Inspect(const std::string& path) = 0;
    // Creates a folder with the given permission bits; false when it already exists.
    [[nodiscard]] virtual bool MakeDirectory(const std::string& path, std::uint32_t mode,
                                             std::string_view operation) = 0;
    virtual void SetPermissions(const std::string& path, std::uint32_t mode,
                                std::string_view operation) = 0;
    // Names of a folder's entries, without "." and "..".
    [[nodiscard]] virtual std::vector<std::string> List(const std::string& dir,
                                                        std::string_view operation) = 0;
    [[nodiscard]] virtual std::uint32_t CurrentUser() = 0;
    // Whether this process may write the entry (a file's bytes, or a folder's entries), as the
    // system would decide it for a write now: permission bits, a read-only mount.
    [[nodiscard]] virtual bool CanWrite(const std::string& /*path*/) { return true; }
    // The path with every symbolic link in it followed, when it names an existing entry;
    // otherwise the path as given. A whole-file rewrite replaces what a link points to, not
    // the link.
    [[nodiscard]] virtual std::string Resolve(const std::string& path) { return path; }
};

// The real file system (POSIX calls); one shared instance.
[[nodiscard]] FileSystem& DefaultFileSystem();

}  // namespace cofferlane
