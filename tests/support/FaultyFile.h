#pragma once
// A file of FaultyFileSystem: reads pass through; writes, syncs and truncates first ask the
// file system whether this is the call to fail.

#include <memory>
#include <string>

#include "bank/storage/FileSystem.h"

namespace cofferlane::test {

class FaultyFileSystem;

class FaultyFile : public File {
  public:
    FaultyFile(std::unique_ptr<File> real, FaultyFileSystem& fs, std::string operation);

    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
        return m_real->ReadAt(offset, data, n);
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override;
    std::uint64_t Size() override { return m_real->Size(); }
    void Truncate(std::uint64_t length) override;
    void Sync() override;
    bool TryLock(bool exclusive) override { return m_real->TryLock(exclusive); }
    const std::string& Path() const override { return m_real->Path(); }
    FileIdentity Identity() override { return m_real->Identity(); }
    FileMeta Meta() override;
    bool SetMeta(std::uint32_t mode, std::uint32_t owner, std::uint32_t group) override;

  private:
    std::unique_ptr<File> m_real;
    FaultyFileSystem& m_fs;
    // What the file was opened for: an injected error names it, as a real one would.
    std::string m_operation;
};

}  // namespace cofferlane::test
