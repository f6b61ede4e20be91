#pragma once
// What the engine's operation files share and nobody outside the engine uses: the names of
// the steps (they become the "Error whilst ..." text), the progress window scope and small
// path helpers.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "bank/BankEvents.h"
#include "bank/BankIoError.h"
#include "bank/storage/File.h"

namespace cofferlane::engine {

inline constexpr std::string_view kOpReadHeader = "Reading Bank Header";
inline constexpr std::string_view kOpWriteHeader = "Writing bank header";
inline constexpr std::string_view kOpCreate = "Creating bank file";
inline constexpr std::string_view kOpAdd = "Adding a file to the bank";
inline constexpr std::string_view kOpGet = "Extracting file from bank";
inline constexpr std::string_view kOpInfo = "Obtaining Banked File Information";
inline constexpr std::string_view kOpSetInfo = "Saving Banked File Information";
inline constexpr std::string_view kOpDelete = "Deleting a file from the bank";
inline constexpr std::string_view kOpReIndex = "Re-indexing bank";
inline constexpr std::string_view kOpReIndexBank = "Reindexing bank";
inline constexpr std::string_view kOpFullCrc = "Generating Full File CRC";
inline constexpr std::string_view kOpVerify = "Verifying bank";
inline constexpr std::string_view kOpFolder = "Changing bank folders";
inline constexpr std::string_view kOpPassword = "Changing bank password";
inline constexpr std::string_view kOpRecover = "Recovering a damaged bank";

inline std::string S(std::string_view v) {
    return std::string(v);
}

// The folder part of a path ("." for a bare name).
inline std::string DirectoryOf(const std::string& path) {
    const auto pos = path.find_last_of('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

[[noreturn]] inline void Damaged(std::string_view operation, const std::string& path,
                                 std::string cause) {
    throw BankIoError(IoErrorKind::Damaged, S(operation), path, std::move(cause));
}

// Shows one progress window for its lifetime and steps its bar only when the percentage moves.
class ProgressScope {
  public:
    ProgressScope(BankEvents& events, ProgressWindow window, std::string_view caption)
        : m_events(events), m_window(window) {
        m_events.ProgressBegin(window, caption);
    }
    ~ProgressScope() { m_events.ProgressEnd(m_window); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void Step(std::uint64_t done, std::uint64_t total) {
        const int percent =
            total / 100 >= 1 ? static_cast<int>(std::min<std::uint64_t>(100, done / (total / 100)))
                             : 0;
        if (percent != m_last) {
            m_events.ProgressStep(m_window, percent);
            m_last = percent;
        }
    }

  private:
    BankEvents& m_events;
    ProgressWindow m_window;
    int m_last = -1;
};

}  // namespace cofferlane::engine

namespace cofferlane::engine {

// True for the names of the engine's own steps.
[[nodiscard]] inline bool IsEngineStep(std::string_view name) {
    for (const std::string_view step :
         {kOpReadHeader, kOpWriteHeader, kOpCreate, kOpAdd, kOpGet, kOpInfo, kOpSetInfo, kOpDelete,
          kOpReIndex, kOpReIndexBank, kOpFullCrc, kOpVerify, kOpFolder, kOpPassword, kOpRecover})
        if (name == step) return true;
    return false;
}

}  // namespace cofferlane::engine

namespace cofferlane::engine {

// Starts the disk on every finished step of a long sequential write, so that it writes while
// the next bytes are produced and the closing Sync finds little left. Steps end on multiples
// of `step` in the file, so no page still being filled is written early.
class WriteBackPacer {
  public:
    static constexpr std::uint64_t kStep = std::uint64_t{8} << 20;

    WriteBackPacer(File& file, std::uint64_t from) : m_file(file), m_from(from) {}
    void Wrote(std::uint64_t end) {
        const std::uint64_t boundary = end - end % kStep;
        if (boundary <= m_from) return;
        m_file.StartWriteBack(m_from, boundary - m_from);
        m_from = boundary;
    }

  private:
    File& m_file;
    std::uint64_t m_from;
};

}  // namespace cofferlane::engine
