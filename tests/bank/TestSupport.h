#pragma once
// Helpers shared by the engine tests: a scratch folder, whole-file read/write, an events
// recorder, and a file system that records calls and fails a chosen one.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankEvents.h"
#include "bank/BankIoError.h"
#include "bank/FileSystem.h"

namespace cofferlane::test {

class ScratchDir {
  public:
    ScratchDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "cofferlane-test-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    [[nodiscard]] std::string operator/(const std::string& name) const {
        return m_path + "/" + name;
    }
    [[nodiscard]] const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed = 1) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

// Keeps every report so a test can assert on it.
class RecordingEvents : public BankEvents {
  public:
    struct WarningCall {
        std::string caption, text;
    };
    std::vector<std::string> operations, logs, statuses;
    std::vector<WarningCall> warnings;
    int progressBegun = 0, progressEnded = 0;

    void CurrentOperation(std::string_view s) override { operations.emplace_back(s); }
    void LogMessage(std::string_view s) override { logs.emplace_back(s); }
    void StatusMessage(std::string_view s) override { statuses.emplace_back(s); }
    void Warning(std::string_view c, std::string_view t, MessageIcon) override {
        warnings.push_back({std::string(c), std::string(t)});
    }
    void ProgressBegin(ProgressWindow, std::string_view) override { ++progressBegun; }
    void ProgressStep(ProgressWindow, int) override {}
    void ProgressEnd(ProgressWindow) override { ++progressEnded; }
    void ProcessPending() override {}
};

// Wraps the real file system; records each call as "<kind> <path>" and can fail the Nth call
// of one kind ("write", "sync", "truncate", "rename", "remove", "syncdir", "open").
class FaultyFileSystem : public FileSystem {
  public:
    std::vector<std::string> calls;
    std::string failKind;
    int failAt = 0;  // 1-based; 0 = never

    bool Hit(const std::string& kind, const std::string& path) {
        calls.push_back(kind + " " + path);
        if (kind == failKind && ++m_count[kind] == failAt) return true;
        return false;
    }
    void MaybeFail(const std::string& kind, const std::string& path) {
        if (Hit(kind, path))
            throw BankIoError(IoErrorKind::NoSpace, "injected " + kind, path,
                              "No space left on device");
    }
    [[nodiscard]] std::size_t Count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string_view op,
                               bool noFollow) override;
    void Rename(const std::string& from, const std::string& to, std::string_view op) override {
        MaybeFail("rename", to);
        m_real.Rename(from, to, op);
    }
    void Remove(const std::string& path, std::string_view op) override {
        MaybeFail("remove", path);
        m_real.Remove(path, op);
    }
    void SyncDirectory(const std::string& dir, std::string_view op) override {
        MaybeFail("syncdir", dir);
        m_real.SyncDirectory(dir, op);
    }
    EntryInfo Inspect(const std::string& path) override { return m_real.Inspect(path); }
    bool MakeDirectory(const std::string& path, std::uint32_t mode, std::string_view op) override {
        return m_real.MakeDirectory(path, mode, op);
    }
    void SetPermissions(const std::string& path, std::uint32_t mode, std::string_view op) override {
        m_real.SetPermissions(path, mode, op);
    }
    std::vector<std::string> List(const std::string& dir, std::string_view op) override {
        return m_real.List(dir, op);
    }
    std::uint32_t CurrentUser() override { return m_real.CurrentUser(); }

  private:
    FileSystem& m_real = DefaultFileSystem();
    std::map<std::string, int> m_count;
};

class FaultyFile : public File {
  public:
    FaultyFile(std::unique_ptr<File> real, FaultyFileSystem& fs)
        : m_real(std::move(real)), m_fs(fs) {}
    std::size_t ReadAt(std::uint64_t o, void* d, std::size_t n) override {
        return m_real->ReadAt(o, d, n);
    }
    void WriteAt(std::uint64_t o, const void* d, std::size_t n) override {
        m_fs.MaybeFail("write", Path());
        m_real->WriteAt(o, d, n);
    }
    std::uint64_t Size() override { return m_real->Size(); }
    void Truncate(std::uint64_t l) override {
        m_fs.MaybeFail("truncate", Path());
        m_real->Truncate(l);
    }
    void Sync() override {
        m_fs.MaybeFail("sync", Path());
        m_real->Sync();
    }
    bool TryLock(bool exclusive) override { return m_real->TryLock(exclusive); }
    const std::string& Path() const override { return m_real->Path(); }
    FileIdentity Identity() override { return m_real->Identity(); }

  private:
    std::unique_ptr<File> m_real;
    FaultyFileSystem& m_fs;
};

inline std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode,
                                                    std::string_view op, bool noFollow) {
    MaybeFail("open", path);
    return std::make_unique<FaultyFile>(m_real.Open(path, mode, op, noFollow), *this);
}

// A fresh bank at path with the given cipher code and password "secret".
inline Bank MakeBank(BankEngine& engine, const std::string& path, std::uint16_t code = 88,
                     const std::string& password = "secret") {
    Bank bank;
    bank.InitNew(path, code, password);
    EXPECT_TRUE(engine.CreateBank(bank));
    return bank;
}

}  // namespace cofferlane::test
