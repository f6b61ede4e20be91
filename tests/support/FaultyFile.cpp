#include "FaultyFile.h"

#include "FaultyFileSystem.h"
#include "bank/BankIoError.h"

namespace cofferlane::test {

FaultyFile::FaultyFile(std::unique_ptr<File> real, FaultyFileSystem& fs, std::string operation)
    : m_real(std::move(real)), m_fs(fs), m_operation(std::move(operation)) {}

void FaultyFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
    try {
        m_fs.Hit(FaultOp::Write, m_operation, Path());
    } catch (const BankIoError&) {
        if (m_fs.Torn() && n > 1) m_real->WriteAt(offset, data, n / 2);
        throw;
    }
    m_real->WriteAt(offset, data, n);
}

void FaultyFile::Truncate(std::uint64_t length) {
    m_fs.Hit(FaultOp::Truncate, m_operation, Path());
    m_real->Truncate(length);
}

void FaultyFile::Sync() {
    m_fs.Hit(FaultOp::Sync, m_operation, Path());
    m_real->Sync();
}

}  // namespace cofferlane::test
