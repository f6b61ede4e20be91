/*
 * Counts the disk-changing calls of each FaultOp, logs every call as "<kind> <path>", and decides
 * for each call whether it throws. Arm sets errno failures, once or for good. Die simulates a
 * kill: the chosen call marks the system dead, and from then on RefuseIfDead rejects every later
 * change. Arm and Die both call Disarm first, so counters and earlier state always start fresh.
 * Files report through Hit and WriteHit. This class's own Rename uses Hit, and SyncDirectory uses
 * MaybeFail directly.
 */
#include "FaultyFileSystem.h"

#include <cerrno>

#include "FaultyFile.h"

namespace cofferlane::test {

// "?" covers a value outside the enum, which the switch does not handle.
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
    return "?";
}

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

// Disarm first clears the counters and any dying or dead state from an earlier Die.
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
    m_dying = false;
    m_dead = false;
    m_keep = 0;
}

void FaultyFileSystem::Die(FaultOp op, int at, std::size_t keep) {
    Disarm();
    m_op = op;
    m_at = at;
    m_dying = true;
    m_keep = keep;
}

void FaultyFileSystem::RefuseIfDead(const std::string& operation, const std::string& path) {
    if (!m_dead) return;
    throw BankIoError(IoErrorKind::Other, operation, path, "The process was killed");
}

// RefuseIfDead comes before the push, so writes after death are not listed in Writes. In dying
// mode the count is kept here rather than in MaybeFail, so the call can return a byte count
// instead of throwing. The short-circuit means the write counter advances only when Die chose
// Write.
std::size_t FaultyFileSystem::WriteHit(const std::string& operation, const std::string& path,
                                       std::uint64_t offset, std::size_t n) {
    RefuseIfDead(operation, path);
    m_writes.push_back({path, offset, n});
    if (m_dying) {
        Record("write", path);
        if (!m_op || *m_op != FaultOp::Write || ++m_count[Index(FaultOp::Write)] != m_at) return n;
        m_dead = true;
        m_injected = BankIoError(IoErrorKind::Other, operation, path, "The process was killed");
        return std::min(n, m_keep);
    }
    Hit(FaultOp::Write, operation, path);
    return n;
}

// An entry counts only when kind is followed by a space. So "sync" matches "sync /a" but not
// "syncdir /a".
std::size_t FaultyFileSystem::CallCount(std::string_view kind) const {
    std::size_t n = 0;
    for (const std::string& call : m_calls)
        n += call.size() > kind.size() && call.compare(0, kind.size(), kind) == 0 &&
             call[kind.size()] == ' ';
    return n;
}

void FaultyFileSystem::Record(std::string_view kind, const std::string& path) {
    m_calls.push_back(std::string(kind) + " " + path);
}

void FaultyFileSystem::Hit(FaultOp op, const std::string& operation, const std::string& path) {
    RefuseIfDead(operation, path);
    Record(FaultOpName(op), path);
    MaybeFail(op, operation, path);
}

// Every call of every kind advances its own counter. When dying, only call number m_at of the
// chosen kind dies. When armed with at=3 and forGood, calls 3, 4, 5 and so on fail. Only the first
// error is kept in m_injected.
void FaultyFileSystem::MaybeFail(FaultOp op, const std::string& operation,
                                 const std::string& path) {
    const int n = ++m_count[Index(op)];
    if (m_dying) {
        if (m_op && *m_op == op && n == m_at) {
            m_dead = true;
            m_injected = BankIoError(IoErrorKind::Other, operation, path, "The process was killed");
            throw *m_injected;
        }
        return;
    }
    if (!m_op || *m_op != op) return;
    if (n == m_at || (m_forGood && n > m_at)) {
        BankIoError error = BankIoError::FromErrno(FaultErrno(op), operation, path);
        if (!m_injected) m_injected = error;
        throw error;
    }
}

// Reads stay allowed after death, so what a killed process left can still be read. Every open is
// logged, read or not.
std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode,
                                             std::string_view operation, bool noFollow) {
    if (mode != OpenMode::Read) RefuseIfDead(std::string(operation), path);
    Record("open", path);
    return std::make_unique<FaultyFile>(m_real.Open(path, mode, operation, noFollow), *this,
                                        std::string(operation));
}

// The call is logged under the new name, and an injected error names it.
void FaultyFileSystem::Rename(const std::string& from, const std::string& to,
                              std::string_view operation) {
    Hit(FaultOp::Rename, std::string(operation), to);
    m_real.Rename(from, to, operation);
}

void FaultyFileSystem::Remove(const std::string& path, std::string_view operation) {
    RefuseIfDead(std::string(operation), path);
    Record("remove", path);
    m_real.Remove(path, operation);
}

// Calls MaybeFail rather than Hit, so the call is logged as "syncdir" but counted as a Sync for
// Arm and Die.
void FaultyFileSystem::SyncDirectory(const std::string& dir, std::string_view operation) {
    RefuseIfDead(std::string(operation), dir);
    Record("syncdir", dir);
    MaybeFail(FaultOp::Sync, std::string(operation), dir);
    m_real.SyncDirectory(dir, operation);
}

}  // namespace cofferlane::test
