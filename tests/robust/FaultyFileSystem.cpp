/*
 * Wraps a real file system so a test can make one chosen write, sync, truncate or rename fail with
 * an errno-based BankIoError. FaultyFileSystem keeps a per-operation call counter, and every
 * wrapped call passes through Hit before it reaches the real file system. Open hands back a
 * FaultyFile, so writes, truncates and syncs on that file are counted and faulted as well. Reads,
 * sizes, locks and identities are passed straight through and never fail. Arm resets every
 * counter, so the fault position is counted from the first call after Arm.
 */
#include "FaultyFileSystem.h"

#include <cerrno>

namespace cofferlane::robust {
namespace {

// Forwards to the real file and carries the open's operation name, which labels any error injected
// on this file.
class FaultyFile : public File {
  public:
    FaultyFile(std::unique_ptr<File> real, FaultyFileSystem& fs, std::string operation)
        : m_real(std::move(real)), m_fs(fs), m_operation(std::move(operation)) {}

    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
        return m_real->ReadAt(offset, data, n);
    }
    // If Hit throws and a torn write was armed, only the first n / 2 bytes reach the disk before
    // the error propagates. For example, a 4096-byte write keeps 2048 bytes. A one-byte write is
    // left out entirely.
    void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
        try {
            m_fs.Hit(FaultOp::Write, m_operation, Path());
        } catch (const BankIoError&) {
            if (m_fs.Torn() && n > 1) m_real->WriteAt(offset, data, n / 2);
            throw;
        }
        m_real->WriteAt(offset, data, n);
    }
    std::uint64_t Size() override { return m_real->Size(); }
    void Truncate(std::uint64_t length) override {
        m_fs.Hit(FaultOp::Truncate, m_operation, Path());
        m_real->Truncate(length);
    }
    void Sync() override {
        m_fs.Hit(FaultOp::Sync, m_operation, Path());
        m_real->Sync();
    }
    bool TryLock(bool exclusive) override { return m_real->TryLock(exclusive); }
    const std::string& Path() const override { return m_real->Path(); }
    FileIdentity Identity() override { return m_real->Identity(); }

  private:
    std::unique_ptr<File> m_real;
    FaultyFileSystem& m_fs;
    std::string m_operation;
};

}  // namespace

const char* FaultOpName(FaultOp op) noexcept {
    switch (op) {
        case FaultOp::Write:
            return "write";
        case FaultOp::Sync:
            return "sync";
        case FaultOp::Truncate:
            return "truncate";
        case FaultOp::Rename:
            return "rename";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// Picks the errno that the injected BankIoError is built from.
int FaultErrno(FaultOp op) noexcept {
    switch (op) {
        case FaultOp::Write:
            return ENOSPC;
        case FaultOp::Sync:
        case FaultOp::Truncate:
            return EIO;
        case FaultOp::Rename:
            return EXDEV;
    }
    return EIO;
}

// Disarm runs first, so counts from earlier calls cannot trigger the new fault.
void FaultyFileSystem::Arm(FaultOp op, int at, bool forGood, bool torn) {
    Disarm();
    m_op = op;
    m_at = at;
    m_forGood = forGood;
    m_torn = torn;
}

void FaultyFileSystem::Disarm() {
    m_count.fill(0);
    m_op.reset();
    m_at = 0;
    m_forGood = false;
    m_torn = false;
    m_injected.reset();
}

// Counts the call even when another operation is armed, so counts reflect every call since the
// last Disarm.
void FaultyFileSystem::Hit(FaultOp op, const std::string& operation, const std::string& path) {
    const int n = ++m_count[Index(op)];
    if (!m_op || *m_op != op) return;
    // With at = 3, only the third call fails; with forGood set, the third and every later one
    // fail.
    if (n == m_at || (m_forGood && n > m_at)) {
        BankIoError error = BankIoError::FromErrno(FaultErrno(op), operation, path);
        // Only the first injected error is kept; later failures under forGood leave it unchanged.
        if (!m_injected) m_injected = error;
        throw error;
    }
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode,
                                             std::string_view operation, bool noFollow) {
    return std::make_unique<FaultyFile>(m_real.Open(path, mode, operation, noFollow), *this,
                                        std::string(operation));
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to,
                              std::string_view operation) {
    // The fault is reported against the destination path, and a faulted rename never reaches the
    // real file system.
    Hit(FaultOp::Rename, std::string(operation), to);
    m_real.Rename(from, to, operation);
}

void FaultyFileSystem::SyncDirectory(const std::string& dir, std::string_view operation) {
    Hit(FaultOp::Sync, std::string(operation), dir);
    m_real.SyncDirectory(dir, operation);
}

}  // namespace cofferlane::robust
