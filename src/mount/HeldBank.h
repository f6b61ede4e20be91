#pragma once
// Holds a bank's advisory lock for as long as it lives, so that no other process changes (or,
// when held exclusive, reads) the bank while it is mounted. The engine takes the bank's lock
// for each operation on a file it opens itself, which would conflict with the one held here;
// an engine given Files() instead sees that bank file as locked by itself.

#include <memory>
#include <string>

#include "bank/storage/FileSystem.h"

namespace cofferlane::mount {

class HeldBank {
  public:
    // Takes the lock (exclusive, or shared for a reader). Throws BankIoError (InUse) when
    // another process holds a conflicting lock.
    HeldBank(FileSystem& fs, const std::string& path, bool exclusive);
    ~HeldBank();
    HeldBank(const HeldBank&) = delete;
    HeldBank& operator=(const HeldBank&) = delete;

    // The file system through which the engine must reach the bank while it is held.
    [[nodiscard]] FileSystem& Files() noexcept;
    // Keeps writers out but lets other readers in (a read-only mount).
    void Share();
    [[nodiscard]] bool Exclusive() const noexcept { return m_exclusive; }

  private:
    class Seam;
    std::unique_ptr<File> m_file;
    bool m_exclusive;
    std::unique_ptr<Seam> m_seam;
};

}  // namespace cofferlane::mount
