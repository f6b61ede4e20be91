// Writes the hostile bank fixtures of tests/data/hostile: small real banks (password
// "hostile", Blowfish CBC) with one thing broken each, named after what is broken. Run by hand
// when a fixture must change:  make-hostile-banks tests/data/hostile
// The fixtures are committed; the tests only read them.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankCrc.h"
#include "bank/BankEngine.h"
#include "bank/BankFormat.h"

using namespace cofferlane;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char* kPassword = "hostile";

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

Bytes Text(std::size_t n, char c) {
    return Bytes(n, static_cast<std::uint8_t>(c));
}

// A bank with files of the given sizes ("file1.txt"... with bytes 'a', 'b'...).
Bytes MakeBank(const std::string& work, const std::vector<std::size_t>& sizes) {
    NullBankEvents quiet;
    BankEngine engine(quiet);
    const std::string path = work + "/bank.bnk";
    std::filesystem::remove(path);
    Bank bank;
    bank.InitNew(path, 88, kPassword);
    if (!engine.CreateBank(bank)) throw std::runtime_error("create failed");
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        sources.push_back(work + "/file" + std::to_string(i + 1) + ".txt");
        WriteAll(sources.back(), Text(sizes[i], static_cast<char>('a' + i)));
    }
    if (!sources.empty() && !engine.AddFiles(bank, sources, "\\").added)
        throw std::runtime_error("add failed");
    // The fixtures must not depend on where they were made.
    Bytes b = ReadAll(path);
    PutText(b, header_offset::BankPath, 250, "hostile.bnk");
    return b;
}

std::uint32_t Offset(const Bytes& b, std::size_t index) {
    return GetLong(b, header_offset::Offsets + 4 * (index - 1));
}

// Stores `plain` as the sealed FileName of record `index`.
void SealName(Bytes& b, std::size_t index, const std::string& plain) {
    Bank bank;
    bank.record.CipherCode = 88;
    bank.SetPassword(kPassword);
    PutText(b, Offset(b, index) + record_offset::FileName, 250, bank.Seal().SealString(plain));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-hostile-banks DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string work = dir + "/.work";
    std::filesystem::create_directories(work);
    auto save = [&](const std::string& name, const Bytes& b) { WriteAll(dir + "/" + name, b); };

    const Bytes one = MakeBank(work, {1000});
    const Bytes two = MakeBank(work, {1000, 200});

    save("truncated-header.bnk", Bytes(one.begin(), one.begin() + 20000));
    save("truncated-record.bnk", Bytes(one.begin(), one.begin() + kBankHeaderSize + 1000));
    save("truncated-data.bnk", Bytes(one.begin(), one.end() - 100));
    {
        Bytes b = one;
        PutLong(b, header_offset::Offsets, static_cast<std::uint32_t>(b.size() + 100));
        save("offset-past-end.bnk", b);
    }
    {
        Bytes b = one;
        PutLong(b, header_offset::Offsets, 100);
        save("offset-inside-header.bnk", b);
    }
    {
        // File 1's size claims its data runs over the whole record and data of file 2.
        Bytes b = two;
        const std::uint32_t at = Offset(b, 1) + record_offset::Size;
        PutLong(b, at, GetLong(b, at) + kBankedFileHeaderSize + 208);
        save("overlapping-records.bnk", b);
    }
    {
        Bytes b = one;
        PutLong(b, Offset(b, 1) + record_offset::Size, 0x7FFFFFF8);
        save("size-near-2g.bnk", b);
    }
    {
        Bytes b = one;
        PutWord(b, header_offset::FileCount, 2001);
        save("file-count-2001.bnk", b);
        PutWord(b, header_offset::FileCount, 65535);
        save("file-count-65535.bnk", b);
    }
    {
        Bytes b = one;
        b[header_offset::Signature + 16] = 'f';  // "TallgateBankFilf"
        save("bad-signature.bnk", b);
    }
    {
        Bytes b = one;
        PutWord(b, header_offset::Version, 103);
        save("version-103.bnk", b);
        PutWord(b, header_offset::Version, 105);
        save("version-105.bnk", b);
    }
    {
        Bytes b = one;
        for (std::size_t i = 1; i <= 250; ++i) b[header_offset::SealedPassword + i] = 0xFF;
        b[header_offset::SealedPassword] = 250;
        save("broken-sealed-password.bnk", b);
    }
    {
        // Not the text encoding of anything: bytes outside its alphabet, not a whole block.
        Bytes b = one;
        const std::uint32_t at = Offset(b, 1) + record_offset::FileName;
        b[at] = 13;
        for (std::size_t i = 1; i <= 13; ++i) b[at + i] = static_cast<std::uint8_t>(0x80 + i);
        save("broken-sealed-name.bnk", b);
    }
    {
        Bytes b = two;
        SealName(b, 1, "../../escaped.txt");
        SealName(b, 2, "/etc/cron.d/planted");
        save("sealed-names-with-paths.bnk", b);
    }
    {
        // Data of two whole blocks whose last decrypted byte is 0 (no valid padding), with a
        // CRC that matches, so only the padding check can notice.
        Bytes b = one;
        Bank bank;
        bank.record.CipherCode = 88;
        bank.SetPassword(kPassword);
        std::uint8_t data[16];
        for (std::size_t i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>('p');
        data[15] = 0;
        SealStream stream = bank.Seal().BeginSeal();
        stream.Update(data, 16);
        const std::uint32_t rec = Offset(b, 1);
        b.resize(rec + kBankedFileHeaderSize + 16);
        std::copy(data, data + 16, b.begin() + rec + kBankedFileHeaderSize);
        PutLong(b, rec + record_offset::Size, 16);
        PutLong(b, rec + record_offset::Crc, CrcFinish(CrcUpdate(kCrcStart, data, 16)));
        save("bad-padding.bnk", b);
    }
    std::filesystem::remove_all(work);
    return 0;
}
