#pragma once
// A file system that passes every call to a real one but fails a chosen call: the Nth write,
// sync (of a file or a folder), truncate or rename, once or from then on for good. It counts
// the calls of each kind, so a test can first run an operation cleanly to learn how many
// there are and then fail each of them in turn; and it keeps the order of the calls that
// change the disk, so a test can check that the data is synced before the header names it.
//
// An injected failure is the error the real file system would throw for that errno (ENOSPC
// for writes, EIO for syncs and truncates, EXDEV for renames), naming the operation the file
// was opened for and the path, so a test can check that exactly this error reached the caller.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/BankIoError.h"
#include "bank/storage/FileSystem.h"

namespace cofferlane::test {

enum class FaultOp { Write, Sync, Truncate, Rename };
inline constexpr std::array kAllFaultOps = {FaultOp::Write, FaultOp::Sync, FaultOp::Truncate,
                                            FaultOp::Rename};

[[nodiscard]] const char* FaultOpName(FaultOp op) noexcept;
[[nodiscard]] int FaultErrno(FaultOp op) noexcept;

class FaultyFileSystem : public FileSystem {
  public:
    explicit FaultyFileSystem(FileSystem& real = DefaultFileSystem()) : m_real(real) {}

    // Fails call number `at` (1-based) of kind `op`; with forGood every later call of that
    // kind fails too. A torn write lands its first half before it fails, as a write cut short
    // by a full disk does. Resets the counters.
    void Arm(FaultOp op, int at, bool forGood = false, bool torn = false);
    [[nodiscard]] bool Torn() const noexcept { return m_torn; }
    // No failures; resets the counters.
    void Disarm();
    // The process dies at call `at` of kind `op`: a write lands only its first `keep` bytes (as
    // a write stopped between pages by a kill does; 0 lands nothing), and that call and every
    // later call that would change the disk fail, so nothing the engine tries afterwards (an
    // undo, a clean-up) reaches the disk. What is on disk is what a killed process leaves.
    void Die(FaultOp op, int at, std::size_t keep = 0);
    [[nodiscard]] bool Dead() const noexcept { return m_dead; }
    // Files report `n` names fewer than they have: a test's own second name, kept to look at
    // a file's blocks after the engine has overwritten them, is not counted by the engine.
    void HideLinks(std::uint64_t n) { m_hiddenLinks = n; }
    [[nodiscard]] std::uint64_t HiddenLinks() const noexcept { return m_hiddenLinks; }

    [[nodiscard]] int Count(FaultOp op) const noexcept { return m_count[Index(op)]; }
    // The first failure injected since Arm, if any.
    [[nodiscard]] const std::optional<BankIoError>& Injected() const noexcept { return m_injected; }

    // Every call so far as "<kind> <path>", kind one of open, write, sync, truncate, rename
    // (with the new name), remove and syncdir; a folder's sync counts as a sync for Arm.
    [[nodiscard]] const std::vector<std::string>& Calls() const noexcept { return m_calls; }
    [[nodiscard]] std::size_t CallCount(std::string_view kind) const;
    void ClearCalls() {
        m_calls.clear();
        m_writes.clear();
    }
    // Every write so far (counted as Arm and Die count them): where it went and how long it was.
    struct WriteCall {
        std::string path;
        std::uint64_t offset = 0;
        std::size_t size = 0;
    };
    [[nodiscard]] const std::vector<WriteCall>& Writes() const noexcept { return m_writes; }

    // Called by the files: records and counts the call, and throws when armed for it.
    void Hit(FaultOp op, const std::string& operation, const std::string& path);
    // Called by the files for a write: how many of its n bytes land before it throws, or n when
    // it goes through.
    [[nodiscard]] std::size_t WriteHit(const std::string& operation, const std::string& path,
                                       std::uint64_t offset, std::size_t n);
    // Throws when the process is dead (every call that changes the disk asks).
    void RefuseIfDead(const std::string& operation, const std::string& path);

    std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string_view operation,
                               bool noFollow) override;
    void Rename(const std::string& from, const std::string& to,
                std::string_view operation) override;
    void Remove(const std::string& path, std::string_view operation) override;
    void RemoveDirectory(const std::string& path, std::string_view operation) override {
        RefuseIfDead(std::string(operation), path);
        Record("rmdir", path);
        m_real.RemoveDirectory(path, operation);
    }
    void SyncDirectory(const std::string& dir, std::string_view operation) override;
    EntryInfo Inspect(const std::string& path) override { return m_real.Inspect(path); }
    bool MakeDirectory(const std::string& path, std::uint32_t mode,
                       std::string_view operation) override {
        RefuseIfDead(std::string(operation), path);
        return m_real.MakeDirectory(path, mode, operation);
    }
    void SetPermissions(const std::string& path, std::uint32_t mode,
                        std::string_view operation) override {
        RefuseIfDead(std::string(operation), path);
        m_real.SetPermissions(path, mode, operation);
    }
    std::vector<std::string> List(const std::string& dir, std::string_view operation) override {
        return m_real.List(dir, operation);
    }
    std::uint32_t CurrentUser() override { return m_real.CurrentUser(); }
    bool CanWrite(const std::string& path) override { return m_real.CanWrite(path); }
    std::string Resolve(const std::string& path) override { return m_real.Resolve(path); }

  private:
    static std::size_t Index(FaultOp op) noexcept { return static_cast<std::size_t>(op); }
    void Record(std::string_view kind, const std::string& path);
    void MaybeFail(FaultOp op, const std::string& operation, const std::string& path);

    FileSystem& m_real;
    std::array<int, kAllFaultOps.size()> m_count{};
    std::optional<FaultOp> m_op;
    int m_at = 0;
    bool m_forGood = false;
    bool m_torn = false;
    std::optional<BankIoError> m_injected;
    std::uint64_t m_hiddenLinks = 0;
    bool m_dying = false;
    bool m_dead = false;
    std::size_t m_keep = 0;
    std::vector<std::string> m_calls;
    std::vector<WriteCall> m_writes;
};

}  // namespace cofferlane::test
