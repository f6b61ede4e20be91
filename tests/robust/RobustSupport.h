#pragma once
// Helpers of the robustness suite: a scratch folder, whole-file access, a folder listing, an
// events recorder, and the paths of the built tools and fixtures (set by CMake).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bank/BankEvents.h"

namespace cofferlane::robust {

class ScratchDir {
  public:
    explicit ScratchDir(const std::string& parent = std::filesystem::temp_directory_path()) {
        std::string tmpl = parent + "/cofferlane-robust-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed in " << parent;
        m_path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] std::string operator/(const std::string& name) const {
        return m_path + "/" + name;
    }
    [[nodiscard]] const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline Bytes PatternBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

// Every entry under dir (files and folders), as paths relative to dir.
inline std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.insert(std::filesystem::relative(it->path(), dir).string());
    return out;
}

// Keeps every report, so a test can assert on warnings and status lines.
class RecordingEvents : public BankEvents {
  public:
    struct WarningCall {
        std::string caption;
        std::string text;
    };
    std::vector<std::string> operations;
    std::vector<std::string> statuses;
    std::vector<WarningCall> warnings;

    void CurrentOperation(std::string_view s) override { operations.emplace_back(s); }
    void LogMessage(std::string_view) override {}
    void StatusMessage(std::string_view s) override { statuses.emplace_back(s); }
    void Warning(std::string_view c, std::string_view t, MessageIcon) override {
        warnings.push_back({std::string(c), std::string(t)});
    }
    [[nodiscard]] std::string LastOperation() const {
        return operations.empty() ? std::string() : operations.back();
    }
    void ProgressBegin(ProgressWindow, std::string_view) override {}
    void ProgressStep(ProgressWindow, int) override {}
    void ProgressEnd(ProgressWindow) override {}
    void ProcessPending() override {}
};

// Locations filled in by tests/robust/CMakeLists.txt.
inline std::string CliPath() {
    return COFFERLANE_CLI_PATH;
}
inline std::string ShimPath() {
    return COFFERLANE_SHIM_PATH;
}
inline std::string HostileDir() {
    return COFFERLANE_HOSTILE_DIR;
}
inline std::string FuzzDataDir() {
    return COFFERLANE_FUZZ_DATA_DIR;
}

}  // namespace cofferlane::robust
