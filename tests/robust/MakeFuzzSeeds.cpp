// Writes the fuzzer's seed banks to tests/data/fuzz/seeds: one small bank per cipher code
// (password "fuzz"), each with a folder, a bank comment, a file comment, an empty file, a
// short one, a deleted one left as dead space and a stored full-file CRC, so that every
// reading path starts from a valid bank; and the same banks in the form bank_records_fuzz
// takes (cipher index, flags, count, offsets relative to the header's end, the bytes after the
// header); and, for journal_fuzz, a seed bank killed in the middle of each kind of change
// made in place, with the journal that the kill left (the bank's length as a little-endian
// 32-bit number, the bank, the journal). Run by hand:
//   make-fuzz-seeds tests/data/fuzz/seeds tests/data/fuzz/records-seeds
//       tests/data/fuzz/journal-seeds

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"
#include "bank/format/BankFormat.h"
#include "support/Bytes.h"
#include "support/FaultyFileSystem.h"

using namespace cofferlane;
using test::Bytes;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: make-fuzz-seeds SEEDS-DIR RECORDS-SEEDS-DIR JOURNAL-SEEDS-DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string recordsDir = argv[2];
    const std::string journalDir = argv[3];
    std::filesystem::create_directories(recordsDir);
    std::filesystem::create_directories(journalDir);
    const std::string work = dir + "/.work";
    std::filesystem::create_directories(work);
    const std::vector<std::string> sources = {work + "/empty", work + "/short.txt",
                                              work + "/gone.txt"};
    std::ofstream(sources[0], std::ios::trunc).flush();
    std::ofstream(sources[1], std::ios::trunc) << "seventeen bytes!\n";
    std::ofstream(sources[2], std::ios::trunc) << std::string(300, 'g');

    const std::uint16_t codes[] = {85, 88, 96, 98, 101, 104, 112, 114};
    for (std::size_t k = 0; k < 8; ++k) {
        const std::uint16_t code = codes[k];
        NullBankEvents quiet;
        BankEngine engine(quiet);
        const std::string path = work + "/bank.bnk";
        std::filesystem::remove(path);
        Bank bank;
        bank.InitNew(path, code, "fuzz");
        if (!engine.CreateBank(bank) || engine.AddFolder(bank, "Papers") != FolderResult::Done)
            return 1;
        if (!engine.AddFiles(bank, sources, "Papers").added) return 1;
        BankedFileHeader rec;
        engine.GetFileInfo(bank, 2, rec);
        rec.Comment = "noted";
        if (engine.SetFileInfo(bank, rec, 2) != ChangeResult::Done) return 1;
        if (engine.DelFile(bank, 3) != ChangeResult::Done) return 1;
        engine.ChangeHeader(bank, [&](Bank& b) { engine.SetBankComment(b, 1, "seed bank"); });
        engine.StoreFullFileCrc(bank);
        std::filesystem::copy_file(path, dir + "/bank-" + std::to_string(code) + ".bnk",
                                   std::filesystem::copy_options::overwrite_existing);

        const Bytes b = test::ReadAll(path);
        Bytes seed = {static_cast<std::uint8_t>(k),
                      static_cast<std::uint8_t>(b[header_offset::FullCrcValid]),
                      static_cast<std::uint8_t>(bank.header.FileCount)};
        for (std::size_t i = 1; i <= bank.header.FileCount; ++i) {
            const std::uint32_t rel = bank.header.OffsetOf(i) - kBankHeaderSize;
            for (int s = 0; s < 32; s += 8) seed.push_back(static_cast<std::uint8_t>(rel >> s));
        }
        seed.insert(seed.end(), b.begin() + kBankHeaderSize, b.end());
        test::WriteAll(recordsDir + "/records-" + std::to_string(code), seed);
    }
    // One cipher is enough for the journal: what varies is which change was cut off.
    const struct {
        const char* name;
        void (*change)(BankEngine&, Bank&);
    } changes[] = {
        {"delete", [](BankEngine& e, Bank& b) { (void)e.DelFile(b, 1); }},
        {"rename", [](BankEngine& e, Bank& b) { (void)e.RenameBankedFile(b, 2, "renamed.txt"); }},
        {"folder", [](BankEngine& e, Bank& b) { (void)e.RenameFolder(b, "Papers", "Letters"); }},
    };
    for (const auto& c : changes) {
        const std::string path = work + "/bank.bnk";
        std::filesystem::copy_file(dir + "/bank-88.bnk", path,
                                   std::filesystem::copy_options::overwrite_existing);
        test::FaultyFileSystem fs;
        NullBankEvents quiet;
        BankEngine engine(quiet, fs);
        Bank bank;
        if (engine.OpenBank(bank, path, "fuzz").status != OpenStatus::Opened) return 1;
        fs.Die(test::FaultOp::Write, 3, 1);  // the journal's write, then into the second run
        try {
            c.change(engine, bank);
        } catch (const BankIoError&) {
        }
        const Bytes b = test::ReadAll(path);
        const Bytes j = test::ReadAll(work + "/.bank.bnk.journal");
        if (!fs.Dead() || j.empty()) return 1;
        Bytes seed;
        for (int s = 0; s < 32; s += 8) seed.push_back(static_cast<std::uint8_t>(b.size() >> s));
        seed.insert(seed.end(), b.begin(), b.end());
        seed.insert(seed.end(), j.begin(), j.end());
        test::WriteAll(journalDir + "/journal-" + c.name, seed);
        std::filesystem::remove(work + "/.bank.bnk.journal");
    }
    std::filesystem::remove_all(work);
    return 0;
}
