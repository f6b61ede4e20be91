// Writes the hostile bank fixtures of tests/data/hostile: small real banks (password
// "hostile", Blowfish CBC) with one thing broken each, named after what is broken. Run by hand
// when a fixture must change:  make-hostile-banks tests/data/hostile
// The fixtures are committed; the tests only read them (from a copy when they may write).
// Nothing here depends on the time, the place or a random source: running it again gives the
// same bytes, so a regenerated folder shows only the fixtures that were meant to change.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/format/BankCrc.h"
#include "bank/format/BankFormat.h"
#include "support/Bytes.h"

using namespace cofferlane;
using test::Bytes;
using test::ReadAll;
using test::WriteAll;

namespace {

constexpr const char* kPassword = "hostile";

Bytes Text(std::size_t n, char c) {
    return Bytes(n, static_cast<std::uint8_t>(c));
}

std::uint32_t Offset(const Bytes& b, std::size_t index) {
    return GetLong(b, header_offset::Offsets + 4 * (index - 1));
}

// Stores `plain` sealed in the text field of n bytes at `at`.
void SealText(Bytes& b, std::size_t at, std::size_t n, const std::string& plain) {
    Bank bank;
    bank.header.CipherCode = 88;
    bank.SetPassword(kPassword);
    PutText(b, at, n, bank.Seal().SealString(plain));
}

// Stores `plain` as the sealed FileName of record `index`.
void SealName(Bytes& b, std::size_t index, const std::string& plain) {
    SealText(b, Offset(b, index) + record_offset::FileName, 250, plain);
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
    // The fixtures must not depend on where or when they were made: the bank's path and the
    // sources' names are fixed, the unused IV positions (random filler) are cleared, and the
    // header CRC is taken again over the result.
    Bytes b = ReadAll(path);
    PutText(b, header_offset::BankPath, 250, "hostile.bnk");
    std::fill(b.begin() + header_offset::IvText + 1, b.begin() + header_offset::FullCrc, 0);
    for (std::size_t i = 1; i <= sizes.size(); ++i) {
        SealName(b, i, "/hostile/file" + std::to_string(i) + ".txt");
        SealText(b, Offset(b, i) + record_offset::OriginalDir, 250, "/hostile/");
    }
    PutLong(b, header_offset::HeaderCrc,
            CrcFinish(CrcUpdate(kCrcStart, b.data(), kHeaderCrcRange)));
    return b;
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
    auto saveAsIs = [&](const std::string& name, const Bytes& b) { WriteAll(dir + "/" + name, b); };
    // One thing is broken in each, and it is not the header's own checksum (the fixtures hold
    // no folders, so it is taken over the header as it stands).
    auto save = [&](const std::string& name, Bytes b) {
        if (b.size() >= kBankHeaderSize)
            PutLong(b, header_offset::HeaderCrc,
                    CrcFinish(CrcUpdate(kCrcStart, b.data(), kHeaderCrcRange)));
        saveAsIs(name, b);
    };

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
        bank.header.CipherCode = 88;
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

    // Two files, the second broken and the first intact: the engine must still hand out the
    // first and warn about (or refuse to compact) the second.
    save("ten-bytes.bnk", Bytes(two.begin(), two.begin() + 10));
    save("empty.bnk", Bytes());
    {
        Bytes b = two;
        b[header_offset::Signature] = 15;  // the signature's length byte
        save("signature-length-15.bnk", b);
    }
    {
        Bytes b = two;
        PutWord(b, header_offset::FileCount, 3);  // one more file than there are offsets
        save("file-count-past-offsets.bnk", b);
    }
    {
        Bytes b = two;
        PutLong(b, header_offset::Offsets + 4, 0x7FFFFFF0);
        save("offset-near-2g.bnk", b);
    }
    save("second-record-cut-short.bnk", Bytes(two.begin(), two.begin() + Offset(two, 2) + 1000));
    {
        Bytes b = two;
        PutWord(b, header_offset::CipherCode, 7);
        save("unknown-cipher-code.bnk", b);
    }
    save("second-data-truncated.bnk", Bytes(two.begin(), two.end() - 50));
    {
        Bytes b = two;
        const std::uint32_t size = Offset(b, 2) + record_offset::Size;
        PutLong(b, size, 0x7FFFFFF8);
        save("second-size-near-2g.bnk", b);
        PutLong(b, size, 99);
        save("second-size-not-block-multiple.bnk", b);
        PutLong(b, size, 0);
        save("second-size-zero.bnk", b);
    }
    {
        // A changed last cipher byte changes only the last plaintext block, so the padding
        // breaks; the CRC is made to match the changed bytes, so only decryption can tell.
        Bytes b = two;
        const std::uint32_t data = Offset(b, 2) + kBankedFileHeaderSize;
        b.back() ^= 0x5A;
        PutLong(b, Offset(b, 2) + record_offset::Crc,
                CrcFinish(CrcUpdate(kCrcStart, &b[data], b.size() - data)));
        save("second-bad-padding.bnk", b);
    }
    {
        // File 1's name and comment are lengths over bytes that were never sealed, and its
        // folder (stored plain) runs to the field's full length over whatever follows.
        Bytes b = two;
        const std::uint32_t rec = Offset(b, 1);
        b[rec + record_offset::FileName] = 250;
        for (std::size_t i = 0; i < 250; ++i)
            b[rec + record_offset::FileName + 1 + i] = static_cast<std::uint8_t>(i * 7);
        b[rec + record_offset::Comment] = 200;
        b[rec + record_offset::Folder] = 250;
        save("garbage-sealed-texts.bnk", b);
    }
    {
        Bytes b = two;
        b[Offset(b, 2) + record_offset::Signature + 1] = 'X';  // "VUVIRIDU" no more
        save("second-record-bad-signature.bnk", b);
    }
    {
        // One cipher byte changed inside the data, far from the padding block: the file still
        // decrypts to its full length, and only the CRC shows the change.
        Bytes b = MakeBank(work, {5000});
        b[Offset(b, 1) + kBankedFileHeaderSize + 4000] ^= 0x01;
        save("flipped-data-byte.bnk", b);
    }
    {
        // A header half old, half new, as a write torn between its pages leaves it without a
        // journal: file 2's entry is file 1's again, and the checksum no longer holds.
        Bytes b = two;
        PutLong(b, header_offset::Offsets + 4, Offset(b, 1));
        saveAsIs("header-checksum-mismatch.bnk", b);
    }
    std::filesystem::remove_all(work);
    return 0;
}
