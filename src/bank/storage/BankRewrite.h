#pragma once
// The one path by which the engine rewrites a whole bank (re-index, a new password): under the
// bank's lock, the complete new bank is written beside the file the path leads to, synced,
// renamed over it and the folder synced; only then are the old file's bytes overwritten,
// through the still-open old file. Until Commit nothing at the bank's path changes, and a
// failure or a cancel removes the unfinished file and puts the caller's header back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankEvents.h"
#include "bank/storage/FileSystem.h"
#include "bank/storage/LockedBank.h"
#include "bank/storage/Replacement.h"

namespace cofferlane::engine {

// The live records of a bank in bank-index order, checked against the file; and the length a
// bank holding exactly them has.
struct RewritePlan {
    std::vector<RawRecord> records;
    std::uint64_t newLength = kBankHeaderSize;
    std::uint64_t dataBytes = 0;
};

// Throws BankIoError: Damaged for a record that does not lie whole inside the file or whose
// size no sealing can give ("the bank cannot be " + verb); SizeLimit when the rewritten bank would
// pass the format's 2 GiB.
[[nodiscard]] RewritePlan PlanRewrite(LockedBank& locked, std::string_view operation,
                                      std::string_view verb);

class BankRewrite {
  public:
    // Opens and locks the bank the header names (where its link points) and takes the offset
    // table on disk.
    BankRewrite(FileSystem& fs, BankEvents& events, Bank& bank, std::string_view operation);
    ~BankRewrite();
    BankRewrite(const BankRewrite&) = delete;
    BankRewrite& operator=(const BankRewrite&) = delete;

    [[nodiscard]] LockedBank& Locked() noexcept { return m_locked; }
    // The header as it stood when the rewrite began (after the refresh).
    [[nodiscard]] const BankHeader& Before() const noexcept { return m_before; }

    // Sweeps what a killed rewrite left beside the bank and creates the new file there.
    [[nodiscard]] File& Beside();
    // Gives the new file the old one's mode (and owner and group where permitted, else a
    // warning says so), syncs it, renames it over the bank and syncs the folder.
    void Commit();
    // True once the new file is at the bank's path, even when Commit failed after the rename
    // (the folder sync): the caller's header must then describe the new file.
    [[nodiscard]] bool InPlace() const noexcept { return m_out && m_out->Renamed(); }

    // Overwrites every byte of the old file from `from` on that none of `keep` covers, so that
    // nothing dropped survives in the blocks the old file gives back. Only after Commit.
    // When another name (a hard link) still reaches the old file, nothing is overwritten, a
    // warning says so, and the result is false.
    bool OverwriteOld(std::uint64_t from,
                      std::vector<std::pair<std::uint64_t, std::uint64_t>> keep);

  private:
    FileSystem& m_fs;
    BankEvents& m_events;
    Bank& m_bank;
    std::string m_operation;
    std::string m_target;
    LockedBank m_locked;
    BankHeader m_before;
    std::uint64_t m_oldLength = 0;
    std::optional<Replacement> m_out;
    bool m_committed = false;
};

}  // namespace cofferlane::engine
