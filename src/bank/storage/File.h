#pragma once
// The thin file class through which the engine does all its file access. The real one is
// PosixFileSystem; tests substitute one that fails chosen calls, and every engine operation
// takes the FileSystem it should use.

#include <cstddef>
#include <cstdint>
#include <string>

namespace cofferlane {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What an open file is, beyond its bytes: how many names reach it, its permission bits and
// its owner. `known` is false when the file class cannot tell.
struct FileMeta {
    bool known = false;
    std::uint64_t links = 1;
    std::uint32_t mode = 0600;  // permission bits
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

class File {
  public:
    virtual ~File() = default;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Reads up to n bytes at offset; returns the count (less than n only at the end of file).
    [[nodiscard]] virtual std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t n) = 0;
    // Writes all n bytes at offset or throws.
    virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
    [[nodiscard]] virtual std::uint64_t Size() = 0;
    virtual void Truncate(std::uint64_t length) = 0;
    // Flushes data and metadata to the disk.
    virtual void Sync() = 0;
    // Asks the system to start writing [offset, offset + length) to the disk and returns
    // without waiting, so that the disk works while the caller produces the next bytes and
    // the closing Sync finds little left. Only a hint: it promises nothing about durability
    // and reports no failure (Sync does), so a file class may ignore it.
    virtual void StartWriteBack(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
    // Takes the advisory lock without waiting (exclusive for writers, shared for readers);
    // false when another process holds a conflicting one.
    [[nodiscard]] virtual bool TryLock(bool exclusive = true) = 0;
    [[nodiscard]] virtual const std::string& Path() const = 0;
    // Device and inode of the open file, to tell whether a path still names it; {0, 0} when
    // the file class cannot tell.
    [[nodiscard]] virtual FileIdentity Identity() { return {}; }
    // Links, mode and owner of the open file, read from the descriptor itself: what a path
    // names may have changed since it was opened.
    [[nodiscard]] virtual FileMeta Meta() { return {}; }
    // Gives the file these permission bits and, where the process may, this owner and group.
    // Returns false when the owner or the group could not be set (the mode is set either way);
    // throws for any other failure.
    virtual bool SetMeta(std::uint32_t /*mode*/, std::uint32_t /*owner*/, std::uint32_t /*group*/) {
        return true;
    }
};

}  // namespace cofferlane
