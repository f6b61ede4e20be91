// Writes the fuzzer's seed banks to tests/data/fuzz/seeds: one small bank per cipher code
// (password "fuzz"), each with a folder, a bank comment, a file comment, an empty file, a
// short one, a deleted one left as dead space and a stored full-file CRC, so that every
// reading path starts from a valid bank. Run by hand:  make-fuzz-seeds tests/data/fuzz/seeds

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankFormat.h"

using namespace cofferlane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string work = dir + "/.work";
    std::filesystem::create_directories(work);
    const std::vector<std::string> sources = {work + "/empty", work + "/short.txt",
                                              work + "/gone.txt"};
    std::ofstream(sources[0], std::ios::trunc).flush();
    std::ofstream(sources[1], std::ios::trunc) << "seventeen bytes!\n";
    std::ofstream(sources[2], std::ios::trunc) << std::string(300, 'g');

    for (const std::uint16_t code : {85, 88, 96, 98, 101, 104, 112, 114}) {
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
        if (!engine.SetFileInfo(bank, rec, 2)) return 1;
        engine.DelFile(bank, 3);
        engine.SetBankComment(bank, 1, "seed bank");
        engine.StoreFullFileCrc(bank);
        std::filesystem::copy_file(path, dir + "/bank-" + std::to_string(code) + ".bnk",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove_all(work);
    return 0;
}
