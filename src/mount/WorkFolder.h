#pragma once
// Where the bytes of files being written through a mount wait until they enter the bank: one
// owner-only folder per mount under the private temporary folder, held (an advisory lock on
// the folder) while the mount lives. Whatever is in it is plaintext: the folder is wiped when
// the mount ends, and the folders of a mount that was killed are wiped by the next mount (or
// `purge`), never those of one still running.

#include <string>
#include <string_view>

#include "bank/BankEvents.h"
#include "bank/storage/FileSystem.h"

namespace cofferlane::mount {

inline constexpr std::string_view kWorkFolderPrefix = "mount-";

class WorkFolder {
  public:
    // Makes and holds a new folder under `root` (the temporary folder when empty). Throws
    // BankIoError when none can be made.
    explicit WorkFolder(FileSystem& fs, const std::string& root = {});
    ~WorkFolder();  // wipes what is left and removes the folder
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    [[nodiscard]] const std::string& Path() const noexcept { return m_path; }
    // A fresh name in the folder, not yet taken (the caller creates the file).
    [[nodiscard]] std::string NewName();
    // A new owner-only file in the folder, open for reading and writing; `fd` receives its
    // descriptor. Throws BankIoError.
    [[nodiscard]] std::string NewFile(int& fd);
    // Overwrites the file with random bytes, then deletes it.
    void Wipe(const std::string& path);

  private:
    FileSystem& m_fs;
    std::string m_path;
    int m_lock = -1;
    unsigned m_next = 0;
};

// Wipes the work folders under `root` (the temporary folder when empty) that no running mount
// holds. Returns how many.
std::size_t SweepWorkFolders(FileSystem& fs, BankEvents& events, const std::string& root = {});

}  // namespace cofferlane::mount
