// Recovering damaged banks. A real bank is made under each cipher code, damaged in each of the
// ways below, and recovered. For every case the damaged file is left byte for byte as it was;
// where a new bank is written it opens, passes its structure check, every file's CRC and its
// full-file CRC, and gives back exactly the expected files, each with its name, folder and
// comment and its contents byte for byte.

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "TestSupport.h"
#include "bank/engine/RecordScan.h"
#include "bank/format/BankCrc.h"

namespace cofferlane::test {
namespace {

constexpr const char* kPassword = "secret";
constexpr const char* kBankComment = "kept in the header";

struct Source {
    std::string name;
    std::size_t size;
    std::string folder;
    std::string comment;
};

// Sizes around the 32000-byte copy chunk and an empty file; two folders; comments on two files.
// The last file has no comment, so that adding it again after deleting it stores the very same
// record (see "deleted and added again"). The first and the last begin as their kinds do, so a
// file found without its record is named after its kind.
const std::vector<Source>& Sources() {
    static const std::vector<Source> sources = {
        {"report.pdf", 70001, "\\", "first of all"},
        {"empty.txt", 0, "Letters", "nothing in it"},
        {"notes.txt", 4093, "Letters", ""},
        {"photo.jpg", 33000, "\\", ""},
    };
    return sources;
}

// The bank as made, before any damage: where each file's record lies, and what each holds.
struct Made {
    std::string path;
    Bytes bytes;
    std::vector<std::uint32_t> offsets;  // by bank index - 1
    std::vector<std::uint32_t> sizes;    // stored sizes
    std::vector<std::string> sourcePaths;
};

Made MakeRealBank(BankEngine& engine, const ScratchDir& dir, std::uint16_t code) {
    Made m;
    m.path = dir / "made.bnk";
    std::filesystem::create_directories(dir / "src");
    Bank bank = MakeBank(engine, m.path, code, kPassword);
    EXPECT_EQ(engine.AddFolder(bank, "Letters"), FolderResult::Done);
    for (std::size_t i = 0; i < Sources().size(); ++i) {
        const Source& s = Sources()[i];
        m.sourcePaths.push_back(dir / ("src/" + s.name));
        Bytes content = RandomBytes(s.size, static_cast<unsigned>(i + 7 * code));
        const std::string magic = s.name.ends_with(".pdf")   ? "%PDF-1.4\n"
                                  : s.name.ends_with(".jpg") ? "\xFF\xD8\xFF\xE0"
                                                             : "";
        std::copy(magic.begin(), magic.end(), content.begin());
        WriteAll(m.sourcePaths.back(), content);
        EXPECT_TRUE(engine.AddFile(bank, m.sourcePaths.back(), s.folder == "\\" ? "" : s.folder));
        if (!s.comment.empty()) {
            EXPECT_EQ(engine.SetFileComment(bank, i + 1, s.comment), ChangeResult::Done);
        }
    }
    engine.ChangeHeader(bank, [&](Bank& b) { engine.SetBankComment(b, 1, kBankComment); });
    for (const auto& e : engine.ListFiles(bank)) {
        m.offsets.push_back(e.ref.offset);
        m.sizes.push_back(e.record.Size);
    }
    m.bytes = ReadAll(m.path);
    return m;
}

void PutWordAt(Bytes& b, std::size_t at, std::uint16_t v) {
    PutWord(std::span<std::uint8_t>(b), at, v);
}
void PutLongAt(Bytes& b, std::size_t at, std::uint32_t v) {
    PutLong(std::span<std::uint8_t>(b), at, v);
}

enum class Expect { Written, WrongPassword, OutputExists };

struct DamageCase {
    const char* name;
    // Damages the bank at `path` (a copy of the made bank); may use the engine on it.
    std::function<void(const std::string& path, const Made& m, BankEngine& engine)> damage{};
    Expect expect = Expect::Written;
    std::set<std::size_t> back{};                       // source indexes that come back
    std::map<std::size_t, RecoveryVerdict> reported{};  // source index -> verdict, when lost
    // Source index -> the extension it is named with, for files that come back without their
    // record, under "Recovered without a name/file at <its record's offset>".
    std::map<std::size_t, std::string> nameless{};
    // Source indexes whose record and the start of whose data are lost: reported as lost bytes
    // from where their record lay.
    std::set<std::size_t> lostBytes{};
    std::set<std::size_t> notListed{};  // deleted before the damage: reported, left out
    // {i, j}: file i was given the contents of source j; its older copy comes back in the
    // older-versions folder.
    std::optional<std::pair<std::size_t, std::size_t>> replaced{};
    bool headerUsed = true;  // bank comment and folder table kept
    bool tableUsed = true;
    std::vector<std::uint16_t> missing{};   // entries that lead to no record
    std::vector<std::uint16_t> repeated{};  // entries that name an earlier entry's record
    std::size_t duplicates = 0;
    const char* password = kPassword;
};

const std::set<std::size_t> kAll = {0, 1, 2, 3};

void Edit(const std::string& path, const std::function<void(Bytes&)>& change) {
    Bytes b = ReadAll(path);
    change(b);
    WriteAll(path, b);
}

const std::vector<DamageCase>& Cases() {
    static const std::vector<DamageCase> cases = {
        {.name = "the header zeroed whole",
         .damage =
             [](const std::string& p, const Made&, BankEngine&) {
                 Edit(p, [](Bytes& b) { std::fill_n(b.begin(), kBankHeaderSize, 0); });
             },
         .back = kAll,
         .headerUsed = false,
         .tableUsed = false},
        {.name = "the offset table zeroed with a file count of 0",
         .damage =
             [](const std::string& p, const Made&, BankEngine&) {
                 Edit(p, [](Bytes& b) {
                     PutWordAt(b, header_offset::FileCount, 0);
                     std::fill_n(b.begin() + header_offset::Offsets, 4 * kMaxBankedFiles, 0);
                 });
             },
         .back = kAll,
         .tableUsed = false},
        {.name = "the signature and version overwritten",
         .damage =
             [](const std::string& p, const Made&, BankEngine&) {
                 Edit(p, [](Bytes& b) {
                     std::fill_n(b.begin(), 17, 'X');
                     PutWordAt(b, header_offset::Version, 0);
                 });
             },
         .back = kAll,
         .headerUsed = false,
         .tableUsed = false},
        {.name = "one file's data with a flipped byte",
         .damage =
             [](const std::string& p, const Made& m, BankEngine&) {
                 Edit(p, [&](Bytes& b) { b[m.offsets[2] + kBankedFileHeaderSize + 100] ^= 0x20; });
             },
         .back = {0, 1, 3},
         .reported = {{2, RecoveryVerdict::CrcMismatch}}},
        {.name = "the bank cut in the middle of the last file",
         .damage =
             [](const std::string& p, const Made& m, BankEngine&) {
                 std::filesystem::resize_file(
                     p, m.offsets[3] + kBankedFileHeaderSize + m.sizes[3] / 2);
             },
         .back = {0, 1, 2},
         .reported = {{3, RecoveryVerdict::PastEnd}}},
        {.name = "an offset entry pointing into another file's data",
         .damage =
             [](const std::string& p, const Made& m, BankEngine&) {
                 Edit(p, [&](Bytes& b) {
                     PutLongAt(b, header_offset::Offsets + 4,
                               m.offsets[0] + kBankedFileHeaderSize + 1000);
                 });
             },
         .back = kAll,
         .missing = {2}},
        {.name = "a deleted file in dead space, the header intact",
         .damage =
             [](const std::string& p, const Made&, BankEngine& engine) {
                 Bank bank;
                 ASSERT_EQ(engine.OpenBank(bank, p, kPassword).status, OpenStatus::Opened);
                 ASSERT_EQ(engine.DelFiles(bank, {3}), ChangeResult::Done);
             },
         .back = {0, 1, 3},
         .notListed = {2}},
        {.name = "a record zeroed, its data whole",
         .damage =
             [](const std::string& p, const Made& m, BankEngine&) {
                 Edit(p, [&](Bytes& b) {
                     std::fill_n(b.begin() + m.offsets[0], kBankedFileHeaderSize, 0);
                 });
             },
         .back = {1, 2, 3},
         .nameless = {{0, "pdf"}}},
        {.name = "the header and the first record zeroed, the data whole",
         .damage =
             [](const std::string& p, const Made& m, BankEngine&) {
                 Edit(p, [&](Bytes& b) {
                     std::fill_n(b.begin(), m.offsets[0] + kBankedFileHeaderSize, 0);
                 });
             },
         .back = {1, 2, 3},
         .nameless = {{0, "pdf"}},
         .headerUsed = false,
         .tableUsed = false},
        {.name = "a record and the start of its data zeroed",
         .damage =
             [](const std::string& p, const Made&, BankEngine&) {
                 Edit(p, [](Bytes& b) { std::fill_n(b.begin(), 40 * 1024, 0); });
             },
         .back = {1, 2, 3},
         .lostBytes = {0},
         .headerUsed = false,
         .tableUsed = false},
        {.name = "the last record and the start of its data zeroed, the header intact",
         .damage =
             [](const std::string& p, const Made& m, BankEngine&) {
                 Edit(p, [&](Bytes& b) {
                     std::fill_n(b.begin() + m.offsets[3], kBankedFileHeaderSize + 64, 0);
                 });
             },
         .back = {0, 1, 2},
         .lostBytes = {3}},
        {.name = "an offset entry repeating another's",
         .damage =
             [](const std::string& p, const Made& m, BankEngine&) {
                 Edit(p, [&](Bytes& b) { PutLongAt(b, header_offset::Offsets + 4, m.offsets[0]); });
             },
         .back = kAll,
         .repeated = {2}},
        {.name = "a replaced file's older copy in dead space, the header zeroed",
         .damage =
             [](const std::string& p, const Made& m, BankEngine& engine) {
                 Bank bank;
                 ASSERT_EQ(engine.OpenBank(bank, p, kPassword).status, OpenStatus::Opened);
                 ASSERT_EQ(engine.ReplaceFileData(bank, 4, m.sourcePaths[0]), ChangeResult::Done);
                 Edit(p, [](Bytes& b) { std::fill_n(b.begin(), kBankHeaderSize, 0); });
             },
         .back = kAll,
         .replaced = std::pair<std::size_t, std::size_t>{3, 0},
         .headerUsed = false,
         .tableUsed = false},
        {.name = "a file deleted and added again, then the header zeroed",
         .damage =
             [](const std::string& p, const Made& m, BankEngine& engine) {
                 Bank bank;
                 ASSERT_EQ(engine.OpenBank(bank, p, kPassword).status, OpenStatus::Opened);
                 ASSERT_EQ(engine.DelFiles(bank, {4}), ChangeResult::Done);
                 ASSERT_TRUE(engine.AddFile(bank, m.sourcePaths[3], ""));
                 Edit(p, [](Bytes& b) { std::fill_n(b.begin(), kBankHeaderSize, 0); });
             },
         .back = kAll,
         .headerUsed = false,
         .tableUsed = false,
         .duplicates = 1},
        {.name = "a wrong password", .expect = Expect::WrongPassword, .password = "Secret"},
        {.name = "a wrong password, the header zeroed",
         .damage =
             [](const std::string& p, const Made&, BankEngine&) {
                 Edit(p, [](Bytes& b) { std::fill_n(b.begin(), kBankHeaderSize, 0); });
             },
         .expect = Expect::WrongPassword,
         .password = "secreT"},
        {.name = "an existing output", .expect = Expect::OutputExists},
    };
    return cases;
}

// One file the recovered bank must hold.
struct Want {
    std::string folder;
    std::string name;      // as the browser shows it
    std::string fileName;  // as stored
    std::string comment;
    Bytes content;
};

std::vector<Want> Wanted(const Made& m, const DamageCase& c) {
    std::vector<Want> want;
    for (const std::size_t i : c.back) {
        const Source& s = Sources()[i];
        std::size_t from = i;
        if (c.replaced && c.replaced->first == i) from = c.replaced->second;
        want.push_back(
            {s.folder, s.name, m.sourcePaths[i], s.comment, ReadAll(m.sourcePaths[from])});
    }
    for (const auto& [i, ext] : c.nameless) {
        const std::string name =
            "file at " + std::to_string(m.offsets[i]) + (ext.empty() ? "" : "." + ext);
        want.push_back({std::string(kNamelessFolder), name, name, "", ReadAll(m.sourcePaths[i])});
    }
    if (c.replaced) {
        const std::size_t i = c.replaced->first;
        const Source& s = Sources()[i];
        want.push_back({std::string(kOlderVersionsFolder), s.name, m.sourcePaths[i], s.comment,
                        ReadAll(m.sourcePaths[i])});
    }
    return want;
}

// What the recovered bank must hold: the expected files, nothing else, each as it was added.
void ExpectRecovered(BankEngine& engine, const std::string& path, const Made& m,
                     const DamageCase& c) {
    Bank bank;
    const OpenResult opened = engine.OpenBank(bank, path, kPassword);
    ASSERT_EQ(opened.status, OpenStatus::Opened);
    EXPECT_FALSE(opened.fullCrcMismatch);
    const VerifyReport verify = engine.VerifyBank(bank);
    EXPECT_TRUE(verify.badFiles.empty());
    EXPECT_TRUE(verify.fullCrcChecked && verify.fullCrcGood);
    EXPECT_FALSE(bank.header.NeedsReIndex);

    std::vector<Want> want = Wanted(m, c);
    const auto listed = engine.ListFiles(bank);
    ASSERT_EQ(listed.size(), want.size());
    std::uint64_t length = kBankHeaderSize;
    for (const auto& e : listed) {
        const std::string name(FileNamePart(e.record.FileName));
        const auto w = std::find_if(want.begin(), want.end(), [&](const Want& x) {
            return x.name == name && x.folder == e.record.Folder;
        });
        ASSERT_NE(w, want.end()) << name << " in " << e.record.Folder << " came back";
        EXPECT_EQ(e.record.FileName, w->fileName);
        EXPECT_EQ(e.record.Comment, w->comment) << name;
        EXPECT_EQ(e.record.BankIndex, e.bankIndex) << name;
        Bytes plain;
        EXPECT_EQ(engine.GetFileTo(bank, e.ref,
                                   [&](const std::uint8_t* d, std::size_t n) {
                                       plain.insert(plain.end(), d, d + n);
                                   }),
                  ExtractOutcome::Written)
            << name;
        EXPECT_TRUE(plain == w->content) << name << " in " << e.record.Folder;
        length += kBankedFileHeaderSize + e.record.Size;
        // Every folder a recovered file lies in is in the table, whether or not the header read.
        const auto& folders = bank.header.Folders;
        if (w->folder != "\\") {
            EXPECT_EQ(std::count(folders.begin(), folders.end(), w->folder), 1) << w->folder;
        }
        want.erase(w);
    }
    // Compact: no dead space, nothing after the last file.
    EXPECT_EQ(std::filesystem::file_size(path), length);
    const bool inLetters = c.back.count(1) || c.back.count(2);
    const auto& folders = bank.header.Folders;
    EXPECT_EQ(std::count(folders.begin(), folders.end(), "Letters"),
              inLetters || c.headerUsed ? 1 : 0);
    EXPECT_EQ(engine.BankComment(bank, 1), c.headerUsed ? kBankComment : "");
}

class Recover : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(Recover, EachDamageGivesBackEveryReadableFile) {
    ScratchDir dir;
    RecordingEvents events;
    BankEngine engine(events);
    const Made made = MakeRealBank(engine, dir, GetParam());
    ASSERT_FALSE(HasFailure());

    for (const DamageCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string damaged = dir / "damaged.bnk";
        const std::string out = dir / "recovered.bnk";
        std::filesystem::remove(out);
        WriteAll(damaged, made.bytes);
        if (c.damage) c.damage(damaged, made, engine);
        ASSERT_FALSE(HasFailure());
        const Bytes before = ReadAll(damaged);
        const auto mtime = std::filesystem::last_write_time(damaged);
        const Bytes placeholder = {'m', 'i', 'n', 'e'};
        if (c.expect == Expect::OutputExists) WriteAll(out, placeholder);

        std::optional<RecoveryReport> report;
        try {
            report = engine.Recover(damaged, c.password, out);
        } catch (const BankIoError& e) {
            EXPECT_EQ(c.expect, Expect::OutputExists) << e.OneLine();
            EXPECT_EQ(e.Kind(), IoErrorKind::Exists) << e.OneLine();
        }
        EXPECT_TRUE(ReadAll(damaged) == before) << "the damaged bank was written to";
        EXPECT_EQ(std::filesystem::last_write_time(damaged), mtime);
        // Nothing but the output was left beside it.
        std::set<std::string> entries = {"src",           "src/report.pdf", "src/empty.txt",
                                         "src/notes.txt", "src/photo.jpg",  "made.bnk",
                                         "damaged.bnk",   "recovered.bnk"};
        if (!std::filesystem::exists(out)) entries.erase("recovered.bnk");
        EXPECT_EQ(Entries(dir.Path()), entries);
        if (c.expect == Expect::OutputExists) {
            EXPECT_FALSE(report.has_value());
            EXPECT_TRUE(ReadAll(out) == placeholder) << "an existing output was replaced";
            continue;
        }
        ASSERT_TRUE(report.has_value());
        if (c.expect == Expect::WrongPassword) {
            EXPECT_EQ(report->status, RecoverStatus::WrongPassword);
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        ASSERT_EQ(report->status, RecoverStatus::Written);
        EXPECT_EQ(report->cipherCode, GetParam());
        EXPECT_EQ(report->headerUsed, c.headerUsed);
        EXPECT_EQ(report->tableUsed, c.tableUsed);
        EXPECT_EQ(report->missingEntries, c.missing);
        EXPECT_EQ(report->repeatedEntries, c.repeated);
        // Never 0 lost while something is unaccounted for.
        EXPECT_EQ(report->Lost(), c.reported.size() + c.lostBytes.size());
        EXPECT_EQ(report->Recovered(), Wanted(made, c).size());
        std::size_t duplicates = 0;
        std::size_t older = 0;
        std::set<std::size_t> nameless;
        std::set<std::size_t> lostBytes;
        std::set<std::size_t> notListed;
        for (const RecoveryCandidate& rc : report->candidates) {
            if (rc.verdict == RecoveryVerdict::Duplicate) ++duplicates;
            if (rc.verdict == RecoveryVerdict::Recovered ||
                rc.verdict == RecoveryVerdict::Duplicate)
                continue;
            if (rc.verdict == RecoveryVerdict::OlderVersion) {
                ASSERT_TRUE(c.replaced.has_value());
                EXPECT_EQ(FileNamePart(rc.record.FileName), Sources()[c.replaced->first].name);
                EXPECT_EQ(rc.offset, made.offsets[c.replaced->first]);
                EXPECT_GT(rc.newerAt, rc.offset) << "the later record keeps the name";
                ++older;
                continue;
            }
            // Each other item is one of the files, reported where its record lay.
            const auto it = std::find_if(made.offsets.begin(), made.offsets.end(),
                                         [&](std::uint32_t o) { return o == rc.offset; });
            const std::size_t i = static_cast<std::size_t>(it - made.offsets.begin());
            if (rc.verdict == RecoveryVerdict::NoRecord) {
                // Lost bytes start where the first file's record lay when the header went too.
                const std::uint64_t start = i < made.offsets.size() ? made.offsets[i] : 0;
                EXPECT_GT(rc.length, 0u);
                lostBytes.insert(it == made.offsets.end() ? 0 : i);
                EXPECT_EQ(rc.offset, start) << "lost bytes from where a record lay";
                continue;
            }
            ASSERT_NE(it, made.offsets.end()) << "an item reported that is none of the files";
            if (rc.verdict == RecoveryVerdict::WithoutName) {
                nameless.insert(i);
                ASSERT_TRUE(rc.plainSize.has_value());
                EXPECT_EQ(*rc.plainSize, Sources()[i].size);
                continue;
            }
            if (rc.verdict == RecoveryVerdict::NotListed) {
                notListed.insert(i);
                continue;
            }
            // Each lost file is reported under its name, for the reason that lost it.
            ASSERT_TRUE(c.reported.count(i)) << Sources()[i].name << " reported lost";
            EXPECT_EQ(rc.verdict, c.reported.at(i)) << VerdictText(rc.verdict);
            EXPECT_TRUE(rc.textsRead);
            EXPECT_EQ(FileNamePart(rc.record.FileName), Sources()[i].name);
        }
        EXPECT_EQ(duplicates, c.duplicates);
        EXPECT_EQ(older, c.replaced ? 1u : 0u);
        std::set<std::size_t> wantNameless;
        for (const auto& [i, ext] : c.nameless) wantNameless.insert(i);
        EXPECT_EQ(nameless, wantNameless);
        EXPECT_EQ(lostBytes, c.lostBytes);
        EXPECT_EQ(notListed, c.notListed);
        ExpectRecovered(engine, out, made, c);
    }
    EXPECT_EQ(events.ProgressBegun(), events.ProgressEnded());
}

INSTANTIATE_TEST_SUITE_P(AllCipherCodes, Recover,
                         ::testing::Values(85, 88, 96, 98, 101, 104, 112, 114));

// Under a zero IV, ECB and CBC seal a one-block text alike, and so do CFB and OFB: with every
// name, folder and comment one block long and the header lost, only the data can tell which
// mode the bank used, and a wrong guess would give back garbage with a good CRC.
TEST_P(Recover, OnlyTheDataTellsModesApartWhenEveryTextIsOneBlock) {
    ScratchDir dir;
    NullBankEvents quiet;
    BankEngine engine(quiet);
    const std::string path = dir / "short.bnk";
    Bank bank = MakeBank(engine, path, GetParam(), kPassword);
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string source = dir / ("source" + std::to_string(i));
        contents.push_back(RandomBytes(20 + 5000 * i, static_cast<unsigned>(i)));
        WriteAll(source, contents.back());
        ASSERT_TRUE(engine.AddFile(bank, source, ""));
        BankedFileHeader rec;
        engine.GetFileInfo(bank, i + 1, rec);
        rec.FileName = std::to_string(i + 1);
        rec.OriginalDir = "/";
        ASSERT_EQ(engine.SetFileInfo(bank, rec, i + 1), ChangeResult::Done);
    }
    Edit(path, [](Bytes& b) { std::fill_n(b.begin(), kBankHeaderSize, 0); });

    const RecoveryReport report = engine.Recover(path, kPassword, dir / "new.bnk");
    ASSERT_EQ(report.status, RecoverStatus::Written);
    EXPECT_EQ(report.cipherCode, GetParam());
    Bank recovered;
    ASSERT_EQ(engine.OpenBank(recovered, dir / "new.bnk", kPassword).status, OpenStatus::Opened);
    ASSERT_EQ(recovered.header.FileCount, 3);
    for (std::size_t i = 0; i < 3; ++i) {
        Bytes plain;
        EXPECT_EQ(engine.GetFileTo(recovered, i + 1,
                                   [&](const std::uint8_t* d, std::size_t n) {
                                       plain.insert(plain.end(), d, d + n);
                                   }),
                  ExtractOutcome::Written);
        EXPECT_TRUE(plain == contents[i]) << "file " << i + 1;
    }
}

// The CRC of a record's data is taken from one running CRC over the whole file.
TEST(RecordScan, TheCrcOfASpanFollowsFromTheRegisterAtItsEnds) {
    const Bytes data = RandomBytes(100003, 5);
    std::vector<std::uint32_t> at(data.size() + 1);
    std::uint32_t running = 0x12345678u;  // any start: only the two ends matter
    at[0] = running;
    for (std::size_t i = 0; i < data.size(); ++i)
        at[i + 1] = running = CrcUpdate(running, &data[i], 1);
    for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{0, 0},
                               {0, 1},
                               {7, 15},
                               {1000, 33000},
                               {1, data.size()},
                               {0, data.size()}}) {
        const std::uint32_t direct = CrcFinish(CrcUpdate(kCrcStart, data.data() + a, b - a));
        EXPECT_EQ(engine::CrcBetween(at[a], at[b], b - a), direct) << a << ".." << b;
    }
    const Bytes zeros(5000, 0);
    EXPECT_EQ(engine::CrcShift(0xCAFEF00Du, zeros.size()),
              CrcUpdate(0xCAFEF00Du, zeros.data(), zeros.size()));
}

// What throws at a per-chunk call, as the program's Cancel does.
class CancelAfter : public RecordingEvents {
  public:
    explicit CancelAfter(int calls) : m_left(calls) {}
    void ProcessPending() override {
        if (--m_left == 0) throw std::runtime_error("Cancelled by the user");
    }

  private:
    int m_left;
};

// A bank of a few MiB with its header zeroed, so that recovering it takes many chunks.
std::string MakeLargeDamagedBank(const ScratchDir& dir) {
    NullBankEvents quiet;
    BankEngine engine(quiet);
    const std::string path = dir / "large.bnk";
    Bank bank = MakeBank(engine, path, 88, kPassword);
    WriteAll(dir / "big.bin", RandomBytes(3 << 20, 3));
    WriteAll(dir / "small.bin", RandomBytes(1000, 4));
    const std::string sources[] = {dir / "big.bin", dir / "small.bin"};
    EXPECT_TRUE(engine.AddFiles(bank, sources, "\\").added);
    Edit(path, [](Bytes& b) { std::fill_n(b.begin(), kBankHeaderSize, 0); });
    return path;
}

TEST(RecoverControl, ACancelAtAnyChunkLeavesNoNewBank) {
    ScratchDir dir;
    const std::string damaged = MakeLargeDamagedBank(dir);
    const Bytes before = ReadAll(damaged);
    const auto entries = Entries(dir.Path());
    int calls = 0;
    {
        CancelAfter never(-1);
        BankEngine engine(never);
        ASSERT_EQ(engine.Recover(damaged, kPassword, dir / "all.bnk").status,
                  RecoverStatus::Written);
        std::filesystem::remove(dir / "all.bnk");
    }
    {
        // Count the per-chunk calls of a whole run: the scan's and the copy's.
        struct Counting : RecordingEvents {
            int* n;
            explicit Counting(int* count) : n(count) {}
            void ProcessPending() override { ++*n; }
        } counting(&calls);
        BankEngine engine(counting);
        ASSERT_EQ(engine.Recover(damaged, kPassword, dir / "all.bnk").status,
                  RecoverStatus::Written);
        std::filesystem::remove(dir / "all.bnk");
    }
    ASSERT_GE(calls, 6);
    for (const int at : {1, calls / 2, calls}) {
        SCOPED_TRACE("cancelled at call " + std::to_string(at) + " of " + std::to_string(calls));
        CancelAfter cancel(at);
        BankEngine engine(cancel);
        EXPECT_THROW((void)engine.Recover(damaged, kPassword, dir / "new.bnk"), std::runtime_error);
        EXPECT_EQ(Entries(dir.Path()), entries);
        EXPECT_TRUE(ReadAll(damaged) == before);
        EXPECT_EQ(cancel.ProgressBegun(), cancel.ProgressEnded());
    }
}

TEST(RecoverControl, TheDamagedBankIsOnlyReadAndOnlySharedLocked) {
    ScratchDir dir;
    const std::string damaged = MakeLargeDamagedBank(dir);
    FaultyFileSystem fs;
    RecordingEvents events;
    BankEngine engine(events, fs);

    // Another reader does not stand in the way; a writer does.
    const int fd = ::open(damaged.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    EXPECT_EQ(engine.Recover(damaged, kPassword, dir / "one.bnk").status, RecoverStatus::Written);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    try {
        (void)engine.Recover(damaged, kPassword, dir / "two.bnk");
        ADD_FAILURE() << "recovered while another process held the bank for writing";
    } catch (const BankIoError& e) {
        EXPECT_EQ(e.Kind(), IoErrorKind::InUse) << e.OneLine();
        EXPECT_EQ(e.Operation(), "Recovering a damaged bank");
    }
    ::close(fd);
    EXPECT_FALSE(std::filesystem::exists(dir / "two.bnk"));
    for (const std::string& call : fs.Calls()) {
        if (call.starts_with("open ")) continue;
        EXPECT_EQ(call.find(damaged), std::string::npos) << call;
    }
    EXPECT_GT(fs.Count(FaultOp::Rename), 0);  // the new bank went into place by a rename
}

}  // namespace
}  // namespace cofferlane::test
