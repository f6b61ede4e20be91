#pragma once
// The rollback journal: how bytes of a live bank are rewritten in place (the header, a record)
// so that a kill, a power cut or a write cut short between pages leaves the old bytes or the
// new ones, never a mix.
//
// Before the bank is touched, a journal beside it (".<bank name>.journal", with the bank's
// permission bits) receives every run of bytes about to be rewritten, with its bytes before and
// after, the fields of the header that identify the bank (sealed password, IV text, cipher
// code; a header write never changes them), the bank's length before the step that is being
// committed (an addition appends first) and a CRC-32 over all of it; the journal and its folder
// are synced. Then the runs are written and the bank synced, and the journal is removed.
//
// A journal found beside a bank is judged against the bank as it is now:
//  - incomplete (short, or its CRC fails): it was cut off before the bank was touched, so it
//    means nothing;
//  - another bank's (the identifying fields differ, or a range holds a byte that is neither its
//    old nor its new byte): the bank was replaced or changed without it; it is not applied;
//  - every range holds its new bytes: the change reached the disk whole and is kept;
//  - otherwise the change was cut off: every range gets its old bytes back, and what was
//    appended for it is cut off again.
// Only a writer (under the bank's exclusive lock) puts bytes back and removes the journal; a
// reader (shared lock, so no writer is at work) reads through it without writing anything.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bank/BankEvents.h"
#include "bank/storage/File.h"
#include "bank/storage/FileSystem.h"

namespace cofferlane::engine {

// One range of the bank rewritten in place.
struct JournalRange {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> before;  // the bytes on disk now
    std::vector<std::uint8_t> after;   // the bytes that replace them
};

// Where the journal of the bank at `bankPath` (the file, links followed) lies.
[[nodiscard]] std::string JournalPath(const std::string& bankPath);
// True for a name of that shape (".<name>.journal").
[[nodiscard]] bool LooksLikeJournal(std::string_view name);

enum class JournalVerdict {
    None,         // no journal
    Meaningless,  // incomplete: the bank was never touched under it
    Foreign,      // not this bank's, or not a regular file of ours
    Complete,     // the change is whole on disk
    RollBack,     // the change was cut off: the old bytes go back
};

struct JournalFinding {
    JournalVerdict verdict = JournalVerdict::None;
    std::string path;
    std::vector<JournalRange> ranges;
    std::uint64_t lengthBefore = 0;  // 0: the change appended nothing
};

// Reads and judges the journal beside `bank` (open at `bankPath`, links followed).
[[nodiscard]] JournalFinding FindJournal(FileSystem& fs, File& bank, const std::string& bankPath);

// Under the exclusive lock: acts on what FindJournal found (old bytes put back and synced; the
// journal removed) and says so through `events`. Throws BankIoError when the old bytes cannot be
// put back; the journal then stays for the next writer.
void SettleJournal(FileSystem& fs, BankEvents& events, File& bank, const JournalFinding& finding,
                   std::string_view operation);

// For a reader: the bank as it was before the change that was cut off (a File that reads the
// old bytes of each range, and ends where the bank ended); writes are refused.
[[nodiscard]] std::unique_ptr<File> ReadThrough(std::unique_ptr<File> bank, JournalFinding finding);

// Writes `ranges` into the live bank through the journal (see above). lengthBefore: the
// bank's length before this step appended to it (0: nothing was appended). On failure the old
// bytes are put back and the journal removed before the error is rethrown; when even that
// fails, the journal stays (the next writer settles it) and `journalLeft` is set.
// Bytes that do not change are not written; nothing at all is written when none change.
void WriteThroughJournal(FileSystem& fs, BankEvents& events, File& bank,
                         const std::string& bankPath, std::vector<JournalRange> ranges,
                         std::uint64_t lengthBefore, std::string_view operation, bool& journalLeft);

}  // namespace cofferlane::engine
