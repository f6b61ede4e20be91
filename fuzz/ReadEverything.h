#pragma once
// What the fuzz targets do with a bank once it is in memory: check it as before a password,
// open it with the seeds' password ("fuzz") and, when it opens, list it, read and extract every
// record (and the indexes just outside the table), read the bank comment, verify it, count its
// dead space; with a journal beside it, all that reads through the journal, and then a writer
// settles it. A wrong password takes the path that records the attempt in the header.
// Refusals of damaged banks come back as BankIoError, which is their proper end.

#include <optional>

#include "MemoryFileSystem.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"

namespace cofferlane::fuzz {

inline constexpr const char* kFuzzPassword = "fuzz";

inline void ReadEverything(MemoryFileSystem::Data bytes,
                           std::optional<MemoryFileSystem::Data> journal = std::nullopt) {
    MemoryFileSystem fs;
    const std::string path = "/tmp/fuzz.bnk";
    fs.Put(path, std::move(bytes));
    if (journal) fs.Put("/tmp/.fuzz.bnk.journal", std::move(*journal));
    NullBankEvents events;
    BankEngine engine(events, fs);
    Bank bank;
    try {
        (void)engine.CheckBankFile(path);
        if (engine.OpenBank(bank, path, kFuzzPassword).status != OpenStatus::Opened) return;
        (void)engine.ListFiles(bank);
        for (std::size_t i = 0; i <= bank.header.FileCount + 1u; ++i) {
            BankedFileHeader rec;
            engine.GetFileInfo(bank, i, rec);
            (void)engine.GetFileTo(bank, i, [](const std::uint8_t*, std::size_t) {});
        }
        for (std::size_t line = 1; line <= 5; ++line) (void)engine.BankComment(bank, line);
        (void)engine.VerifyBank(bank);
        (void)engine.DeadSpace(bank);
        if (journal) engine.ChangeHeader(bank, [](Bank&) {});
    } catch (const BankIoError&) {
    }
}

}  // namespace cofferlane::fuzz
