// Fuzz target: recovering whatever is left of a bank. The input is the damaged file, recovered
// with the seeds' password ("fuzz") as given and once more with its header lost (zeroed), so
// that both the path through the offset table and the scan for records see every input.
// Besides the sanitizers there is an oracle: a recovered bank must open with the password and
// pass every file's CRC and its full-file CRC, and recovery must never find its own checks
// contradicted while copying ("changed while it was being recovered"). Either aborts.
// Seeds: tests/data/fuzz/seeds, whole banks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ReadEverything.h"
#include "bank/format/BankFormat.h"

namespace {

using cofferlane::fuzz::MemoryFileSystem;

void RecoverOnce(MemoryFileSystem::Data bytes) {
    using namespace cofferlane;
    MemoryFileSystem fs;
    fs.Put("/tmp/damaged.bnk", std::move(bytes));
    NullBankEvents events;
    BankEngine engine(events, fs);
    try {
        const RecoveryReport report =
            engine.Recover("/tmp/damaged.bnk", fuzz::kFuzzPassword, "/tmp/new.bnk");
        if (report.status != RecoverStatus::Written) return;
        Bank bank;
        const OpenResult opened = engine.OpenBank(bank, "/tmp/new.bnk", fuzz::kFuzzPassword);
        if (opened.status != OpenStatus::Opened || opened.fullCrcMismatch) std::abort();
        const VerifyReport verify = engine.VerifyBank(bank);
        if (!verify.badFiles.empty() || !verify.fullCrcGood || verify.files != report.Recovered())
            std::abort();
    } catch (const BankIoError& e) {
        if (e.Kind() == IoErrorKind::Damaged) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryFileSystem::Data bytes(data, data + size);
    RecoverOnce(bytes);
    if (bytes.size() > cofferlane::kBankHeaderSize) {
        std::fill_n(bytes.begin(), cofferlane::kBankHeaderSize, 0);
        RecoverOnce(std::move(bytes));
    }
    return 0;
}
