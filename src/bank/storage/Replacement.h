#pragma once
// The one path by which the engine puts a whole file in place (a new bank, a re-indexed bank,
// an extracted plaintext): the complete file is written under an unfinished, owner-only name
// beside its target, locked by its writer while it grows, synced, renamed over the target
// while still locked, and the folder is synced. Until Commit, destruction wipes it.
//
// Unfinished names have a fixed shape, prefix + 10 characters [0-9a-z] + suffix, e.g.
// ".cofferlane-k3j9x0q2ab.part". Before writing one, the leftovers of a killed writer in the
// same folder are wiped, but only what can be shown to be ours: a regular file of that exact
// shape, owned by the user, with one link, that no writer holds locked. Extraction never
// delivers a file under such a name (see LooksUnfinished), so a leftover is never a delivered
// file.

#include <memory>
#include <string>
#include <string_view>

#include "bank/BankEvents.h"
#include "bank/storage/File.h"
#include "bank/storage/FileSystem.h"

namespace cofferlane {

struct UnfinishedShape {
    std::string prefix;
    std::string suffix;
};

// The shape of an extraction's unfinished plaintext.
[[nodiscard]] UnfinishedShape PartShape();
// The shapes of a new or re-indexed bank named `bankName` (a file name, no folder).
[[nodiscard]] UnfinishedShape NewBankShape(std::string_view bankName);
[[nodiscard]] UnfinishedShape ReIndexShape(std::string_view bankName);

// True when `name` (a file name) has the shape of any of the engine's unfinished files, or of
// a bank's journal.
[[nodiscard]] bool LooksUnfinished(std::string_view name);

class Replacement {
  public:
    // Sweeps leftovers of `shape` in the target's folder, then creates the unfinished file.
    // Throws BankIoError. plaintext: an unfinished file that is not committed is wiped, not
    // just removed.
    Replacement(FileSystem& fs, BankEvents& events, std::string target, UnfinishedShape shape,
                std::string_view operation, bool plaintext);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    [[nodiscard]] File& file() noexcept { return *m_file; }
    [[nodiscard]] const std::string& UnfinishedPath() const noexcept { return m_path; }

    // Syncs the file, renames it over the target (or, with replace false, only where no
    // target exists: kind Exists otherwise, and nothing is put in place), closes it and syncs
    // the folder.
    void Commit(bool replace = true);
    // True once the file has been renamed into place (a Commit that failed after the rename
    // still put it there).
    [[nodiscard]] bool Renamed() const noexcept { return m_renamed; }

  private:
    FileSystem& m_fs;
    BankEvents& m_events;
    std::string m_target;
    std::string m_path;
    std::string m_operation;
    std::unique_ptr<File> m_file;
    bool m_plaintext;
    bool m_renamed = false;
};

// Wipes the leftovers of `shape` in `dir` (see above); what has the shape but cannot be
// shown to be ours is left and reported. Exposed for the tests of that proof.
void SweepUnfinished(FileSystem& fs, BankEvents& events, const std::string& dir,
                     const UnfinishedShape& shape, std::string_view operation);

}  // namespace cofferlane
