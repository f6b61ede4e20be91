// Random access to banked files: every cipher code, reads at awkward offsets and lengths equal
// the extracted file, sizes without extracting, the CRC checked when a file is read whole.

#include <random>

#include "TestSupport.h"
#include "bank/storage/ReadCache.h"

namespace cofferlane::test {
namespace {

// Lengths around block, chunk and key stream checkpoint boundaries.
const std::vector<std::size_t> kSizes = {0, 1, 7, 8, 9, 4095, 32000, 70001, 300007};

// Reads the whole file in pieces of `step` bytes from offset 0.
Bytes ReadWhole(BankEngine& engine, Bank& bank, ReadCache& cache, const FileRef& ref,
                std::size_t step, ReadStatus* last = nullptr) {
    Bytes all;
    Bytes buf(step);
    for (std::uint64_t at = 0;;) {
        const ReadAtResult r = engine.ReadFileAt(bank, cache, ref, at, buf);
        if (last) *last = r.status;
        if (r.status != ReadStatus::Done || r.count == 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.count));
        at += r.count;
    }
    return all;
}

class ReadAt : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(ReadAt, AnyOffsetAndLengthEqualsTheExtractedFile) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "r.bnk", GetParam());
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        sources.push_back(dir / ("in" + std::to_string(i)));
        WriteAll(sources.back(), RandomBytes(kSizes[i], static_cast<unsigned>(i + 7)));
    }
    ASSERT_TRUE(engine.AddFiles(bank, sources, "\\").added);
    const auto list = engine.ListFiles(bank);
    ASSERT_EQ(list.size(), kSizes.size());

    ReadCache cache;
    std::vector<FileRef> refs;
    for (const auto& e : list) refs.push_back(e.ref);
    // Largest first, so an OFB bank's later sizes come from checkpoints made on the way.
    std::reverse(refs.begin(), refs.end());
    const auto sizes = engine.PlainSizes(bank, cache, refs);
    std::mt19937 rng(GetParam());
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        const std::size_t k = kSizes.size() - 1 - i;
        ASSERT_TRUE(sizes[i].has_value());
        EXPECT_EQ(*sizes[i], kSizes[k]);
        const std::string out = dir / ("out" + std::to_string(k));
        ASSERT_EQ(engine.GetFile(bank, refs[i], out), ExtractOutcome::Written);
        const Bytes want = ReadAll(out);
        // Whole, in pieces that are not block multiples.
        EXPECT_EQ(ReadWhole(engine, bank, cache, refs[i], 4099), want) << kSizes[k];
        // In pages, as the kernel asks (decrypted in place), with a cache of its own.
        ReadCache paged;
        EXPECT_EQ(ReadWhole(engine, bank, paged, refs[i], 4096), want) << kSizes[k];
        // At random places, in a fresh cache (an OFB bank regenerates its key stream).
        ReadCache fresh;
        for (int n = 0; n < 12 && !want.empty(); ++n) {
            const std::size_t at = rng() % want.size();
            const std::size_t len = 1 + rng() % 20000;
            Bytes buf(len);
            const ReadAtResult r = engine.ReadFileAt(bank, n % 2 ? cache : fresh, refs[i], at, buf);
            ASSERT_EQ(r.status, ReadStatus::Done);
            ASSERT_EQ(r.count, std::min(len, want.size() - at));
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r.count),
                                   want.begin() + static_cast<std::ptrdiff_t>(at)))
                << "size " << kSizes[k] << " at " << at << " len " << len;
        }
        Bytes past(16);
        EXPECT_EQ(engine.ReadFileAt(bank, cache, refs[i], want.size() + 5, past).count, 0u);
    }
    EXPECT_TRUE(ev.Warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(AllCipherCodes, ReadAt,
                         ::testing::Values(85, 88, 96, 98, 101, 104, 112, 114));

TEST(ReadAt, FlippedDataByteFailsOnceReadWholeAndFromThenOn) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank;
    const std::string path = dir.Copy(HostileFixture("flipped-data-byte.bnk"));
    ASSERT_EQ(engine.OpenBank(bank, path, "hostile").status, OpenStatus::Opened);
    const FileRef ref = engine.ListFiles(bank).at(0).ref;
    ReadCache cache;
    // A part read is served: the CRC cannot be known before the whole was seen.
    Bytes part(100);
    EXPECT_EQ(engine.ReadFileAt(bank, cache, ref, 0, part).status, ReadStatus::Done);
    EXPECT_TRUE(ev.Warnings().empty());
    ReadStatus last = ReadStatus::Done;
    (void)ReadWhole(engine, bank, cache, ref, 1000, &last);
    EXPECT_EQ(last, ReadStatus::CrcMismatch);
    ASSERT_EQ(ev.Warnings().size(), 1u);
    EXPECT_EQ(ev.Warnings()[0].caption, "POSSIBLE SECURITY BREACH");
    EXPECT_EQ(engine.ReadFileAt(bank, cache, ref, 0, part).status, ReadStatus::CrcMismatch);
    EXPECT_EQ(ev.Warnings().size(), 1u);
}

TEST(ReadAt, SoundFileIsCheckedWhenReadWholeEvenOutOfOrderOrEmpty) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "c.bnk", 98);
    WriteAll(dir / "a", RandomBytes(100000, 3));
    WriteAll(dir / "e", {});
    ASSERT_TRUE(engine.AddFiles(bank, std::vector<std::string>{dir / "a", dir / "e"}, "\\").added);
    const auto list = engine.ListFiles(bank);
    ReadCache cache;
    // Readahead may arrive slightly out of order: the gap is read for the CRC.
    Bytes buf(40000);
    EXPECT_EQ(engine.ReadFileAt(bank, cache, list[0].ref, 40000, buf).count, 40000u);
    EXPECT_EQ(engine.ReadFileAt(bank, cache, list[0].ref, 0, buf).count, 40000u);
    EXPECT_EQ(engine.ReadFileAt(bank, cache, list[0].ref, 80000, buf).count, 20000u);
    const auto* st = cache.Find(list[0].ref.offset, list[0].ref.fingerprint);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(st->verified);
    EXPECT_EQ(engine.ReadFileAt(bank, cache, list[1].ref, 0, buf).count, 0u);
    st = cache.Find(list[1].ref.offset, list[1].ref.fingerprint);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(st->verified);
    EXPECT_TRUE(ev.Warnings().empty());
}

TEST(ReadAt, ChangedOrMissingFileIsRefused) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "c.bnk");
    WriteAll(dir / "a", RandomBytes(100, 1));
    WriteAll(dir / "b", RandomBytes(200, 2));
    ASSERT_TRUE(engine.AddFiles(bank, std::vector<std::string>{dir / "a", dir / "b"}, "\\").added);
    const auto list = engine.ListFiles(bank);
    ASSERT_EQ(engine.DelFile(bank, list[0].ref), ChangeResult::Done);
    ReadCache cache;
    Bytes buf(10);
    // b is index 1 now: the pinned reference of a no longer matches, nor does b's old index.
    EXPECT_EQ(engine.ReadFileAt(bank, cache, list[0].ref, 0, buf).status, ReadStatus::Stale);
    EXPECT_EQ(engine.ReadFileAt(bank, cache, list[1].ref, 0, buf).status, ReadStatus::Stale);
    EXPECT_EQ(engine.ReadFileAt(bank, cache, FileRef(2), 0, buf).status, ReadStatus::NoRecord);
    const auto sizes = engine.PlainSizes(bank, cache, std::vector<FileRef>{list[1].ref, 1});
    EXPECT_FALSE(sizes[0].has_value());
    EXPECT_EQ(sizes[1], 200u);
}

TEST(AddFileAs, StoresTheGivenNameAndPinsTheNewFile) {
    ScratchDir dir;
    RecordingEvents ev;
    BankEngine engine(ev);
    Bank bank = MakeBank(engine, dir / "c.bnk", 104);
    ASSERT_EQ(engine.AddFolder(bank, "docs"), FolderResult::Done);
    WriteAll(dir / "tmp123", RandomBytes(5000, 1));
    const FileRef added = engine.AddFileAs(bank, dir / "tmp123", "Résumé.txt", "docs");
    const auto entry = engine.FindFile(bank, 1);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->ref, added);
    EXPECT_EQ(entry->record.FileName, "Résumé.txt");
    EXPECT_EQ(entry->record.OriginalDir, "");
    EXPECT_EQ(entry->record.Folder, "docs");
    // A name that cannot be stored is refused and the bank stays as it was.
    const auto before = ReadAll(dir / "c.bnk");
    EXPECT_THROW((void)engine.AddFileAs(bank, dir / "tmp123", std::string(250, 'n'), "\\"),
                 BankIoError);
    EXPECT_EQ(ReadAll(dir / "c.bnk"), before);
}

}  // namespace
}  // namespace cofferlane::test
