/*
 * Each file is a shared byte vector keyed by its exact path string. Open hands out MemoryFile
 * handles that share that vector, so writes through one handle, renames and CreateReplace
 * truncation are seen by every other handle. Failures come back as BankIoError built from errno
 * values. Directories exist only as "/" and "/tmp", and directory calls change nothing.
 */
#pragma once
// A file system held in memory, for the fuzz targets: no disk traffic, no leftovers, and a
// bank of any shape can be served from the fuzzer's bytes. Locks always succeed; files have
// no identity, so the engine takes every open file as the one its path names.

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bank/BankIoError.h"
#include "bank/storage/FileSystem.h"

namespace cofferlane::fuzz {

class MemoryFileSystem : public FileSystem {
  public:
    using Data = std::vector<std::uint8_t>;

    void Put(const std::string& path, Data data) {
        m_files[path] = std::make_shared<Data>(std::move(data));
    }

    // CreateNew on an existing path fails with EEXIST, and Read or ReadWrite on a missing one
    // fails with ENOENT; any other mode creates the file empty. The last argument is ignored.
    std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string_view operation,
                               bool) override {
        auto it = m_files.find(path);
        if (mode == OpenMode::CreateNew && it != m_files.end())
            throw BankIoError::FromErrno(EEXIST, std::string(operation), path);
        if (it == m_files.end()) {
            if (mode == OpenMode::Read || mode == OpenMode::ReadWrite)
                throw BankIoError::FromErrno(ENOENT, std::string(operation), path);
            it = m_files.emplace(path, std::make_shared<Data>()).first;
        }
        // Clearing the shared vector empties it for handles that are already open too.
        if (mode == OpenMode::CreateReplace) it->second->clear();
        return std::make_unique<MemoryFile>(path, it->second);
    }
    void Rename(const std::string& from, const std::string& to, std::string_view op) override {
        const auto it = m_files.find(from);
        if (it == m_files.end()) throw BankIoError::FromErrno(ENOENT, std::string(op), from);
        // The vector itself moves to the new name, so handles opened under the old path keep
        // reading and writing it; a file already at the destination is replaced.
        m_files[to] = it->second;
        m_files.erase(from);
    }
    // Removing a missing path is silent; open handles keep their vector alive.
    void Remove(const std::string& path, std::string_view) override { m_files.erase(path); }
    void RemoveDirectory(const std::string&, std::string_view) override {}
    void SyncDirectory(const std::string&, std::string_view) override {}
    EntryInfo Inspect(const std::string& path) override {
        EntryInfo info;
        if (const auto it = m_files.find(path); it != m_files.end()) {
            info.type = EntryType::File;
            info.size = it->second->size();
            info.mode = 0600;
            info.links = 1;
        } else if (path == "/" || path == "/tmp") {
            info.type = EntryType::Directory;
            info.mode = 0700;
        }
        return info;
    }
    bool MakeDirectory(const std::string&, std::uint32_t, std::string_view) override {
        return false;
    }
    void SetPermissions(const std::string&, std::uint32_t, std::string_view) override {}
    std::vector<std::string> List(const std::string&, std::string_view) override { return {}; }
    std::uint32_t CurrentUser() override { return 0; }

  private:
    class MemoryFile : public File {
      public:
        MemoryFile(std::string path, std::shared_ptr<Data> data)
            : m_path(std::move(path)), m_data(std::move(data)) {}
        std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t n) override {
            // A read at or past the end returns 0; one that crosses the end returns only the bytes
            // up to it.
            if (offset >= m_data->size()) return 0;
            const std::size_t k =
                static_cast<std::size_t>(std::min<std::uint64_t>(n, m_data->size() - offset));
            std::memcpy(out, m_data->data() + offset, k);
            return k;
        }
        void WriteAt(std::uint64_t offset, const void* in, std::size_t n) override {
            // A bank is below 2 GiB; the fuzzer has no business growing one past 64 MiB.
            if (offset + n > (64u << 20)) throw BankIoError::FromErrno(EFBIG, "Writing", m_path);
            // Growing zero-fills the gap: 4 bytes written at offset 10 of a 6-byte file leave
            // bytes 6 to 9 zero and the size at 14.
            if (m_data->size() < offset + n) m_data->resize(offset + n);
            std::memcpy(m_data->data() + offset, in, n);
        }
        std::uint64_t Size() override { return m_data->size(); }
        void Truncate(std::uint64_t length) override {
            if (length > (64u << 20)) throw BankIoError::FromErrno(EFBIG, "Truncating", m_path);
            // Truncate can also grow the file, zero-filling up to length.
            m_data->resize(length);
        }
        void Sync() override {}
        bool TryLock(bool) override { return true; }
        const std::string& Path() const override { return m_path; }

      private:
        std::string m_path;
        std::shared_ptr<Data> m_data;
    };

    std::map<std::string, std::shared_ptr<Data>> m_files;
};

}  // namespace cofferlane::fuzz
