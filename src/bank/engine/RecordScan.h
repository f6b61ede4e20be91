#pragma once
// Finds the banked-file records of a bank whose header cannot be trusted, and checks the data
// of each against its stored CRC, in one sequential read of the file.
//
// Every record carries its own signature, size and data CRC, so nothing but the bytes after the
// header is needed to find and check them. The read keeps one running CRC register over the
// whole data area and notes its value where each record's data begins and ends; the CRC of a
// record's data follows from those two values and its length (CrcBetween). Records whose data
// overlaps (a crafted bank) therefore cost no more than any others, and the read is one pass
// whatever the file holds.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "bank/format/BankFormat.h"
#include "bank/storage/File.h"

namespace cofferlane::engine {

// The CRC register after `zeroBytes` zero bytes have been fed to it from `running`.
[[nodiscard]] std::uint32_t CrcShift(std::uint32_t running, std::uint64_t zeroBytes) noexcept;
// The finished CRC-32 of a span of `length` bytes, given the running register of one CRC fed
// with the whole stream, as it stood at the span's start and at its end.
[[nodiscard]] std::uint32_t CrcBetween(std::uint32_t atStart, std::uint32_t atEnd,
                                       std::uint64_t length) noexcept;

enum class RecordData {
    Good,         // its data lies inside the file and matches its stored CRC
    CrcMismatch,  // its data lies inside the file but does not match
    PastEnd,      // the record or its data runs past the end of the file
    BadSize,      // a size no sealing gives: 0, or not a multiple of 8
};

struct ScannedRecord {
    std::uint64_t offset = 0;  // where the record lies
    std::uint32_t size = 0;    // Size as stored (0 when the record itself is cut off)
    RecordData data = RecordData::PastEnd;
};

class RecordScan {
  public:
    // More signatures than any real bank holds (2000 files and the dead space of deletions) are
    // left unexamined, so that a crafted file cannot make the scan hold unbounded memory.
    static constexpr std::size_t kMaxRecords = std::size_t{1} << 16;

    RecordScan(File& file, std::uint64_t fileLength) : m_file(file), m_length(fileLength) {}

    // A record at a place the offset table names. nullopt when no record signature lies there
    // (or the place is not after the header); the same place twice gives the same record.
    [[nodiscard]] std::optional<std::size_t> AddAt(std::uint64_t offset);

    // Reads everything after the header once, in large chunks: every record signature found
    // is added, and every added record's data is checked. `step` is called after each chunk
    // with the bytes read so far and the total (the place where a caller may stop the scan by
    // throwing).
    void Run(const std::function<void(std::uint64_t done, std::uint64_t total)>& step);

    // In the order added (table places first, then as found in the file). After Run.
    [[nodiscard]] const std::vector<ScannedRecord>& Records() const noexcept { return m_records; }
    // Record ids in file order.
    [[nodiscard]] std::vector<std::size_t> InFileOrder() const;
    // True when more signatures were found than kMaxRecords; the rest were not examined.
    [[nodiscard]] bool Cut() const noexcept { return m_cut; }
    // The record's bytes as stored (all zero when it cannot be read whole).
    [[nodiscard]] RecordImage Image(std::size_t id) const;

  private:
    struct Pending {
        std::uint64_t at = 0;
        std::size_t id = 0;
        bool end = false;
        bool operator>(const Pending& o) const { return at > o.at; }
    };
    std::size_t Register(std::uint64_t offset, const RecordImage& image);

    File& m_file;
    std::uint64_t m_length;
    std::vector<ScannedRecord> m_records;
    std::vector<std::uint32_t> m_storedCrc;
    std::vector<std::uint32_t> m_atStart;
    std::vector<std::uint32_t> m_atEnd;
    std::map<std::uint64_t, std::size_t> m_byOffset;
    std::vector<Pending> m_pending;  // a min-heap on `at`
    bool m_cut = false;
};

}  // namespace cofferlane::engine
