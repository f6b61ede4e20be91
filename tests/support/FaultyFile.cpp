/*
 * Wraps a real File and sends every call that changes the disk through the owning FaultyFileSystem
 * first; that call may throw or may say that only part of a write lands. Reads, size, lock and
 * identity go straight to the real file. The operation name given at open travels with each call,
 * so an injected error names it as a real one would.
 */
#include "FaultyFile.h"

#include <algorithm>

#include "FaultyFileSystem.h"
#include "bank/BankIoError.h"

namespace cofferlane::test {

FaultyFile::FaultyFile(std::unique_ptr<File> real, FaultyFileSystem& fs, std::string operation)
    : m_real(std::move(real)), m_fs(fs), m_operation(std::move(operation)) {}

// There are two ways to fail. An armed failure throws out of WriteHit; a torn one first lands n /
// 2 bytes (for 4096, that is 2048). A dying write returns fewer than n bytes instead; that prefix
// lands and the stored kill error is thrown. The real write comes only after the check, so a
// failed call leaves the disk untouched unless it is torn.
void FaultyFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
    std::size_t lands = n;
    try {
        lands = m_fs.WriteHit(m_operation, Path(), offset, n);
    } catch (const BankIoError&) {
        if (m_fs.Torn() && n > 1) m_real->WriteAt(offset, data, n / 2);
        throw;
    }
    if (lands < n) {  // killed part-way
        if (lands > 0) m_real->WriteAt(offset, data, lands);
        throw *m_fs.Injected();
    }
    m_real->WriteAt(offset, data, n);
}

// Meta changes are never counted or armed; they are only refused once the process is dead.
bool FaultyFile::SetMeta(std::uint32_t mode, std::uint32_t owner, std::uint32_t group) {
    m_fs.RefuseIfDead(m_operation, Path());
    return m_real->SetMeta(mode, owner, group);
}

void FaultyFile::Truncate(std::uint64_t length) {
    m_fs.Hit(FaultOp::Truncate, m_operation, Path());
    m_real->Truncate(length);
}

void FaultyFile::Sync() {
    m_fs.Hit(FaultOp::Sync, m_operation, Path());
    m_real->Sync();
}

// std::min clamps the subtraction, so the count never wraps: 1 link with 2 hidden gives 0.
FileMeta FaultyFile::Meta() {
    FileMeta meta = m_real->Meta();
    meta.links -= std::min(meta.links, m_fs.HiddenLinks());
    return meta;
}

}  // namespace cofferlane::test
