#pragma once
// Deciding a recovery: given what the scan of a damaged bank found (its records, the offset
// table as far as it reads, and what the bytes between the records gave), which items go into
// the new bank, in which order and under which folder and name, and what is lost. A pure
// function: it reads no file, so every case of damage can be put to it as data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bank/engine/RecordScan.h"
#include "bank/engine/Recovery.h"
#include "bank/format/BankFormat.h"

namespace cofferlane::engine {

// One record signature found, as the scan and the key left it.
struct FoundRecord {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;  // Size as stored
    RecordData data = RecordData::PastEnd;
    bool textsRead = false;   // its sealed texts unseal under the key found
    BankedFileHeader record;  // texts unsealed when textsRead
    // The first record whose bytes are identical to this one's (its own index when none).
    std::size_t sameAs = 0;
};

// A stretch [from, to) of the file.
struct Span {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// The stretches after the header that no record found accounts for: where a record's header
// bytes were lost, its data (if any survives) lies there. A record's extent is its header and
// its data; one whose data runs past the end reaches the end, and one whose size is damaged
// reaches the next record.
[[nodiscard]] std::vector<Span> UnaccountedSpans(const std::vector<FoundRecord>& records,
                                                 std::uint64_t length);

// What the bytes of one unaccounted stretch gave when read as a lost record's header followed
// by its data.
struct SpanProbe {
    enum class Result {
        TooShort,    // no room for a record and one block of data
        NotBlocks,   // what follows the record is no whole number of blocks (or too large)
        Zeroed,      // a block of the data is all zeros: overwritten (sealing gives none)
        BadPadding,  // the last block does not decrypt to the padding sealing writes
        Decrypts,    // decrypts whole, padding intact
    };
    Span span;
    Result result = Result::TooShort;
    std::uint64_t plainSize = 0;  // Decrypts
    std::string extension;        // Decrypts: guessed from the first bytes ("" when unknown)
    std::uint32_t crc = 0;        // Decrypts: CRC-32 of the data as stored
};

struct PlanInput {
    std::uint64_t length = 0;
    bool headerUsed = false;      // the header reads and the key came from it
    bool tablePlausible = false;  // its file count is one the format allows
    std::uint16_t fileCount = 0;
    bool needsReIndex = false;
    std::vector<std::uint64_t> entryOffsets;          // the table, by bank index - 1
    std::vector<std::optional<std::size_t>> entries;  // the record each entry leads to
    std::vector<FoundRecord> records;
    std::vector<SpanProbe> spans;  // one per UnaccountedSpans, in file order
    std::size_t maxFiles = kMaxBankedFiles;
    std::uint64_t maxLength = kMaxBankLength;
};

// Where one item of the plan came from.
struct PlanSource {
    bool isSpan = false;
    std::size_t id = 0;  // index into records, or into spans
};

struct RecoveryPlan {
    bool tableUsed = false;
    std::vector<std::uint16_t> missingEntries;
    std::vector<std::uint16_t> repeatedEntries;
    // The report's items (candidates without their decoded header filled in for spans) and
    // where each came from, in report order; those InNewBank carry their new index.
    std::vector<RecoveryCandidate> items;
    std::vector<PlanSource> sources;
    std::vector<std::size_t> taken;  // indexes into items, in new-bank order
};

[[nodiscard]] RecoveryPlan PlanRecovery(const PlanInput& in);

// The name a file found without its record is given: "file at 32936.mkv".
[[nodiscard]] std::string NamelessName(std::uint64_t offset, const std::string& extension);

}  // namespace cofferlane::engine
