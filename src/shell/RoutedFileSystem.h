#pragma once
// The file system the controller's engine works through: the real one, or, while the bank is
// held by another part of the program (mounted as a folder, which keeps other processes out),
// the holder's, through which the engine sees the held bank as locked by itself. Switched on
// the worker between engine calls, so no operation sees two of them.

#include <atomic>

#include "bank/storage/FileSystem.h"

namespace cofferlane {

class RoutedFileSystem : public FileSystem {
  public:
    explicit RoutedFileSystem(FileSystem& base) : m_base(base), m_through(&base) {}

    // Null goes back to the real file system.
    void Route(FileSystem* through) noexcept { m_through.store(through ? through : &m_base); }

    std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string_view operation,
                               bool noFollow) override {
        return Now().Open(path, mode, operation, noFollow);
    }
    void Rename(const std::string& from, const std::string& to,
                std::string_view operation) override {
        Now().Rename(from, to, operation);
    }
    void RenameNoReplace(const std::string& from, const std::string& to,
                         std::string_view operation) override {
        Now().RenameNoReplace(from, to, operation);
    }
    void Remove(const std::string& path, std::string_view operation) override {
        Now().Remove(path, operation);
    }
    void RemoveDirectory(const std::string& path, std::string_view operation) override {
        Now().RemoveDirectory(path, operation);
    }
    void SyncDirectory(const std::string& dir, std::string_view operation) override {
        Now().SyncDirectory(dir, operation);
    }
    EntryInfo Inspect(const std::string& path) override { return Now().Inspect(path); }
    bool MakeDirectory(const std::string& path, std::uint32_t mode,
                       std::string_view operation) override {
        return Now().MakeDirectory(path, mode, operation);
    }
    void SetPermissions(const std::string& path, std::uint32_t mode,
                        std::string_view operation) override {
        Now().SetPermissions(path, mode, operation);
    }
    std::vector<std::string> List(const std::string& dir, std::string_view operation) override {
        return Now().List(dir, operation);
    }
    std::uint32_t CurrentUser() override { return Now().CurrentUser(); }
    bool CanWrite(const std::string& path) override { return Now().CanWrite(path); }
    std::string Resolve(const std::string& path) override { return Now().Resolve(path); }

  private:
    FileSystem& Now() const noexcept { return *m_through.load(); }

    FileSystem& m_base;
    std::atomic<FileSystem*> m_through;
};

}  // namespace cofferlane
