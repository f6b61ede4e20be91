// The full-file CRC and the check of every banked file's data.

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/BankCrc.h"
#include "bank/storage/LockedBank.h"

#include <algorithm>

namespace cofferlane {

using namespace engine;

// Computes the full-file CRC under a read lock and returns it, without comparing it with the
// header or storing it there.
std::uint32_t BankEngine::FullFileCrc(Bank& bank) {
    return StepTagged(m_steps, [&]() -> std::uint32_t {
        m_events.CurrentOperation(kOpFullCrc);
        LockedBank locked(m_events, m_fs, bank, false, kOpFullCrc);
        return locked.FullCrc();
    });
}

void BankEngine::StoreFullFileCrc(Bank& bank) {
    return StepTagged(m_steps, [&]() -> void {
        m_events.CurrentOperation(kOpFullCrc);
        RefuseReadOnly(bank, kOpFullCrc);
        LockedBank locked(m_events, m_fs, bank, true, kOpFullCrc);
        locked.ReadForChange(kOpFullCrc);
        // The CRC is taken after ReadForChange and before the header write, within one write lock,
        // so no other writer can change the file between the two.
        bank.header.FullCrc = locked.FullCrc();
        bank.header.FullCrcValid = true;
        locked.WriteHeader();
    });
}

// Throws if the header no longer reads Ok. Otherwise each record from index 1 to FileCount is
// counted; it is either marked bad on its shape, or its data's CRC is recomputed in chunks and
// compared with the record's own.
VerifyReport BankEngine::VerifyBank(Bank& bank) {
    return StepTagged(m_steps, [&]() -> VerifyReport {
        m_events.CurrentOperation(kOpVerify);
        LockedBank locked(m_events, m_fs, bank, false, kOpVerify);
        if (locked.ReadHeader() != HeaderStatus::Ok)
            Damaged(kOpVerify, bank.header.BankPath, "The bank header is no longer valid");
        m_events.CurrentOperation(kOpVerify);
        File& f = locked.file();
        VerifyReport report;
        report.headerGood = locked.HeaderCrcHolds();
        const std::uint64_t length = f.Size();
        std::vector<std::uint8_t> buf(kCopyChunk * 8);
        for (std::size_t i = 1; i <= bank.header.FileCount; ++i) {
            const std::uint32_t at = bank.header.OffsetOf(i);
            const RawRecord r = ReadRawRecord(f, length, at);
            ++report.files;
            // Widened to 64 bits so that an offset near the top of the 32-bit range plus the
            // record header cannot wrap.
            const std::uint64_t start = std::uint64_t{at} + kBankedFileHeaderSize;
            // Sealed data is whole 8-byte blocks, so a size of zero or one that is not a multiple
            // of 8 is damage, as is data running past the end of the file.
            if (!r.valid() || start + r.size() > length || r.size() % 8 != 0 || r.size() == 0) {
                report.badFiles.push_back(static_cast<std::uint16_t>(i));
                continue;
            }
            std::uint32_t crc = kCrcStart;
            std::uint64_t left = r.size();
            std::uint64_t pos = start;
            while (left > 0) {
                const std::size_t n =
                    f.ReadAt(pos, buf.data(),
                             static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left)));
                // A read that returns nothing ends the loop, and the count still left then marks
                // the file bad.
                if (n == 0) break;
                crc = CrcUpdate(crc, buf.data(), n);
                pos += n;
                left -= n;
            }
            if (left != 0 || CrcFinish(crc) != RecordCrc(r.image))
                report.badFiles.push_back(static_cast<std::uint16_t>(i));
            m_events.ProcessPending();
        }
        if (bank.header.FullCrcValid) {
            report.fullCrcChecked = true;
            report.fullCrcGood = locked.FullCrc() == bank.header.FullCrc;
        }
        return report;
    });
}

// Counts the bytes after the header that no record's header or data covers, with ranges sorted and
// merged by reach. With H the header size, records at H to H+100 and H+50 to H+200 in a file of
// length H+300 give owned = 100 + 100 = 200, so the dead space is 100.
std::uint64_t BankEngine::DeadSpace(Bank& bank) {
    return StepTagged(m_steps, [&]() -> std::uint64_t {
        m_events.CurrentOperation(kOpInfo);
        LockedBank locked(m_events, m_fs, bank, false, kOpInfo);
        locked.Refresh(kOpInfo);
        File& f = locked.file();
        const BankHeader& h = bank.header;
        const std::uint64_t length = f.Size();
        std::vector<std::pair<std::uint64_t, std::uint64_t>> live;
        for (std::size_t i = 1; i <= h.FileCount; ++i) {
            const RawRecord r = ReadRawRecord(f, length, h.OffsetOf(i));
            const std::uint64_t at = h.OffsetOf(i);
            // A record that cannot be read still owns its own bytes.
            const std::uint64_t size = r.valid() ? r.size() : 0;
            // The end is clipped to the file length, so a record claiming to run past it counts
            // only the bytes present.
            live.emplace_back(at, std::min(length, at + kBankedFileHeaderSize + size));
        }
        std::sort(live.begin(), live.end());
        std::uint64_t owned = 0;
        std::uint64_t reach = kBankHeaderSize;
        for (const auto& [start, end] : live) {
            const std::uint64_t from = std::max(start, reach);
            if (end > from) owned += end - from;
            reach = std::max(reach, end);
        }
        // A file no longer than the header has no dead space.
        return length > kBankHeaderSize ? length - kBankHeaderSize - owned : 0;
    });
}

}  // namespace cofferlane
