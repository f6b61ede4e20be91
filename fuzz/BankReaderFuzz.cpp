// Fuzz target: everything that reads a bank. The input is a bank file; it is opened with the
// password of the seed banks ("fuzz"), and when it opens, listed, every file's record read and
// extracted, verified and its full-file CRC computed. A wrong password takes the path that
// records the attempt in the header. Nothing may crash, hang, read out of bounds or allocate
// without bound.

#include <cstddef>
#include <cstdint>

#include "MemoryFileSystem.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cofferlane;
    fuzz::MemoryFileSystem fs;
    const std::string path = "/tmp/fuzz.bnk";
    fs.Put(path, fuzz::MemoryFileSystem::Data(data, data + size));
    NullBankEvents events;
    BankEngine engine(events, fs);
    Bank bank;
    try {
        const OpenResult opened = engine.OpenBank(bank, path, "fuzz");
        if (opened.status != OpenStatus::Opened) return 0;
        const auto list = engine.ListFiles(bank);
        std::size_t total = 0;
        for (std::size_t i = 0; i <= bank.record.FileCount + 1u; ++i) {
            BankedFileHeader rec;
            engine.GetFileInfo(bank, i, rec);
            (void)engine.GetFileTo(bank, i,
                                   [&](const std::uint8_t*, std::size_t n) { total += n; });
        }
        for (std::size_t line = 1; line <= 5; ++line) (void)engine.BankComment(bank, line);
        (void)engine.VerifyBank(bank);
        (void)engine.FullFileCrc(bank);
        (void)list;
        (void)total;
    } catch (const BankIoError&) {
        // Refusals of damaged banks come as errors; that is their proper end.
    }
    return 0;
}
