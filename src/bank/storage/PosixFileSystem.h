/*
 * Concrete FileSystem that the engine reaches only through the base interface. In this code,
 * Replacement creates its unfinished file with Open in CreateNew mode and noFollow set, then calls
 * Rename or RenameNoReplace followed by SyncDirectory, while SweepUnfinished pairs List, Inspect
 * and CurrentUser to decide what it may wipe.
 */
#pragma once
// The real file system: POSIX calls, every failure thrown as BankIoError.

#include "bank/storage/FileSystem.h"

namespace cofferlane {

class PosixFileSystem : public FileSystem {
  public:
    [[nodiscard]] std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                                             std::string_view operation,
                                             bool noFollow = false) override;
    void Rename(const std::string& from, const std::string& to,
                std::string_view operation) override;
    // Commit(false) goes through this call, so an existing target stays in place and the failure
    // is of kind Exists.
    void RenameNoReplace(const std::string& from, const std::string& to,
                         std::string_view operation) override;
    void Remove(const std::string& path, std::string_view operation) override;
    void RemoveDirectory(const std::string& path, std::string_view operation) override;
    void SyncDirectory(const std::string& dir, std::string_view operation) override;
    // Unlike the calls that change the file system, Inspect takes no operation label.
    [[nodiscard]] EntryInfo Inspect(const std::string& path) override;
    [[nodiscard]] bool MakeDirectory(const std::string& path, std::uint32_t mode,
                                     std::string_view operation) override;
    void SetPermissions(const std::string& path, std::uint32_t mode,
                        std::string_view operation) override;
    [[nodiscard]] std::vector<std::string> List(const std::string& dir,
                                                std::string_view operation) override;
    [[nodiscard]] std::uint32_t CurrentUser() override;
    [[nodiscard]] bool CanWrite(const std::string& path) override;
    [[nodiscard]] std::string Resolve(const std::string& path) override;
};

}  // namespace cofferlane
