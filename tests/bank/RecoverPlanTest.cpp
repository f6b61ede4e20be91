// The plan of a recovery as a pure function of what the scan found: records laid out in a
// file, the offset table where it survives, and what the bytes between records gave. Each case
// is one kind of damage put as data; the real banks of RecoverTest show the same rules end to
// end under every cipher code.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bank/engine/RecoverPlan.h"

namespace cofferlane::engine {
namespace {

using Result = SpanProbe::Result;
using V = RecoveryVerdict;

// Short aliases for the header and record sizes so that offsets read as sums.
constexpr std::uint64_t H = kBankHeaderSize;
constexpr std::uint64_t R = kBankedFileHeaderSize;

// One record as the scan found it: its offset, its data size, its texts, how its data checked,
// and, through sameAs, the index of an earlier record it matches byte for byte.
struct Rec {
    std::uint64_t at;
    std::uint32_t size = 16;
    std::string name = "a.txt";
    std::string folder = "\\";
    RecordData data = RecordData::Good;
    std::optional<std::size_t> sameAs = std::nullopt;  // byte for byte another record
    // When false, InputOf gives the record an empty FileName, as for a record whose texts could
    // not be read.
    bool textsRead = true;
};

// One expected plan entry, in file order; listedIndex 0 means no table entry names it, and
// newIndex 0 means it gets no place in the new bank.
struct Item {
    V verdict;
    std::uint64_t offset;
    std::uint16_t listedIndex = 0;
    std::uint16_t newIndex = 0;
    std::uint64_t other = 0;  // newerAt, duplicateOf
    std::string newName = "";
};

// One kind of damage: what the scan found, the file length, and the plan and losses it must
// produce.
struct PlanCase {
    const char* name;
    std::vector<Rec> records;
    std::uint64_t length;
    std::vector<Result> spans = {};  // what each unaccounted stretch gave, in file order
    std::optional<std::vector<std::uint64_t>> table = std::nullopt;  // surviving entry offsets
    std::vector<Item> items = {};
    std::size_t lost = 0;
    // Table entry numbers counted from 1: with table {A, B, A + 100}, the entry leading nowhere is
    // number 3.
    std::vector<std::uint16_t> missing = {};
    std::vector<std::uint16_t> repeated = {};
    // Lowering this lets a case fill the new bank.
    std::size_t maxFiles = kMaxBankedFiles;
};

// Two small files back to back, the first at the header's end.
constexpr std::uint64_t A = H;
// B lies right after A's record and its 16 bytes of data, and End right after B's.
constexpr std::uint64_t B = H + R + 16;
constexpr std::uint64_t End = B + R + 16;
// A third place: with no record at B, the stretch from B to it is accounted for by nothing.
constexpr std::uint64_t C = End + R + 64;

// Built once on first call.
const std::vector<PlanCase>& Cases() {
    // New indexes count 1, 2, ... over only the items that go into the new bank; in the zeroed
    // case, the lost stretch at B gets 0, so C becomes 2.
    static const std::vector<PlanCase> cases = {
        {.name = "the header lost, records whole",
         .records = {{A, 16, "a.txt"}, {B, 16, "b.txt"}},
         .length = End,
         .items = {{V::Recovered, A, 0, 1}, {V::Recovered, B, 0, 2}}},
        {.name = "a lost record whose data decrypts",
         .records = {{A}, {C, 16, "c.txt"}},
         .length = C + R + 16,
         .spans = {Result::Decrypts},
         .items = {{V::Recovered, A, 0, 1},
                   {V::WithoutName, B, 0, 2, 0, "file at " + std::to_string(B) + ".pdf"},
                   {V::Recovered, C, 0, 3}}},
        {.name = "a lost record whose data is zeroed",
         .records = {{A}, {C, 16, "c.txt"}},
         .length = C + R + 16,
         .spans = {Result::Zeroed},
         .items = {{V::Recovered, A, 0, 1}, {V::NoRecord, B}, {V::Recovered, C, 0, 2}},
         .lost = 1},
        {.name = "a few stray bytes at the end",
         .records = {{A}},
         .length = B + 5,
         .spans = {Result::TooShort},
         .items = {{V::Recovered, A, 0, 1}, {V::NoRecord, B}},
         .lost = 1},
        {.name = "the header lost, an older copy before the current one",
         .records = {{A, 16, "notes.txt"}, {B, 16, "notes.txt"}},
         .length = End,
         .items = {{V::OlderVersion, A, 0, 1, B}, {V::Recovered, B, 0, 2}}},
        {.name = "the same name in two folders is two files",
         .records = {{A, 16, "notes.txt", "Work"}, {B, 16, "notes.txt"}},
         .length = End,
         .items = {{V::Recovered, A, 0, 1}, {V::Recovered, B, 0, 2}}},
        {.name = "the table intact, a deleted record it does not list",
         .records = {{A, 16, "gone.txt"}, {B}},
         .length = End,
         .table = std::vector<std::uint64_t>{B},
         .items = {{V::Recovered, B, 1, 1}, {V::NotListed, A}}},
        {.name = "the table lists the earlier copy: it is current",
         .records = {{A, 16, "notes.txt"}, {B, 16, "other.txt"}, {End, 16, "notes.txt"}},
         .length = End + R + 16,
         .table = std::vector<std::uint64_t>{A, A},
         .items = {{V::Recovered, A, 1, 1},
                   {V::Recovered, B, 0, 2},
                   {V::OlderVersion, End, 0, 3, A}},
         .repeated = {2}},
        {.name = "an entry repeating another's, the file found outside the table",
         .records = {{A}, {B, 16, "b.txt"}},
         .length = End,
         .table = std::vector<std::uint64_t>{A, A},
         .items = {{V::Recovered, A, 1, 1}, {V::Recovered, B, 0, 2}},
         .repeated = {2}},
        {.name = "an entry into bytes no record accounts for",
         .records = {{A}, {C, 16, "c.txt"}},
         .length = C + R + 16,
         .spans = {Result::BadPadding},
         .table = std::vector<std::uint64_t>{A, End, C},
         .items = {{V::Recovered, A, 1, 1}, {V::NoRecord, B, 2}, {V::Recovered, C, 3, 2}},
         .lost = 1},
        {.name = "an entry leading nowhere, nothing found in its place",
         .records = {{A}, {B, 16, "b.txt"}},
         .length = End,
         .table = std::vector<std::uint64_t>{A, B, A + 100},
         .items = {{V::Recovered, A, 1, 1}, {V::Recovered, B, 2, 2}},
         .lost = 1,
         .missing = {3}},
        {.name = "the same record twice",
         .records = {{A}, {B, 16, "a.txt", "\\", RecordData::Good, 0}},
         .length = End,
         .items = {{V::Recovered, A, 0, 1}, {V::Duplicate, B, 0, 0, A}}},
        {.name = "damaged records are lost, and their bytes accounted for",
         .records = {{A, 16, "a.txt", "\\", RecordData::CrcMismatch},
                     {B, 16, "b.txt", "\\", RecordData::Good, std::nullopt, false},
                     {End, 16, "c.txt", "\\", RecordData::PastEnd}},
         .length = End + 100,
         .items = {{V::CrcMismatch, A}, {V::DoesNotUnseal, B}, {V::PastEnd, End}},
         .lost = 3},
        {.name = "a size no sealing gives reaches the next record",
         .records = {{A, 3, "a.txt", "\\", RecordData::BadSize}, {C, 16, "c.txt"}},
         .length = C + R + 16,
         .items = {{V::BadSize, A}, {V::Recovered, C, 0, 1}},
         .lost = 1},
        {.name = "the new bank is full",
         .records = {{A}, {B, 16, "b.txt"}},
         .length = End,
         .items = {{V::Recovered, A, 0, 1}, {V::NoRoom, B}},
         .lost = 1,
         .maxFiles = 1},
    };
    return cases;
}

// Turns a case into the input PlanRecovery takes, running the real UnaccountedSpans on the records
// to find the stretches that the case's spans then describe.
PlanInput InputOf(const PlanCase& c) {
    PlanInput in;
    in.length = c.length;
    in.maxFiles = c.maxFiles;
    for (std::size_t id = 0; id < c.records.size(); ++id) {
        const Rec& r = c.records[id];
        FoundRecord f;
        f.offset = r.at;
        f.size = r.size;
        f.data = r.data;
        f.textsRead = r.textsRead;
        f.record.Signature = std::string(kBankedFileSignature);
        // The stored name is a full path when the texts were read, as a scanned record holds it.
        f.record.FileName = r.textsRead ? "/home/me/" + r.name : "";
        f.record.Folder = r.folder;
        f.record.Size = r.size;
        // A record with no sameAs points to itself, which marks it as unique.
        f.sameAs = r.sameAs.value_or(id);
        in.records.push_back(f);
    }
    const std::vector<Span> spans = UnaccountedSpans(in.records, c.length);
    // Checks that the case names as many stretches as the scan finds, so a miscounted case fails
    // here.
    EXPECT_EQ(spans.size(), c.spans.size()) << "unaccounted stretches";
    // Bounded by both counts so that a mismatch cannot index past either vector.
    for (std::size_t s = 0; s < spans.size() && s < c.spans.size(); ++s) {
        SpanProbe p;
        p.span = spans[s];
        p.result = c.spans[s];
        if (p.result == Result::Decrypts) {
            // For the decrypting case, the stretch runs from B to C, which is 2R + 80 bytes, so
            // plainSize is R + 77.
            p.plainSize = spans[s].to - spans[s].from - R - 3;
            p.extension = "pdf";
        }
        in.spans.push_back(p);
    }
    // Cases without a table leave headerUsed false, so the plan must work from the records alone.
    if (c.table) {
        in.headerUsed = true;
        in.tablePlausible = true;
        in.fileCount = static_cast<std::uint16_t>(c.table->size());
        for (const std::uint64_t at : *c.table) {
            in.entryOffsets.push_back(at);
            std::optional<std::size_t> id;
            // Each entry offset is mapped to the record at that offset; an entry like A + 100
            // matches no record and stays empty.
            for (std::size_t k = 0; k < c.records.size(); ++k)
                if (c.records[k].at == at) id = k;
            in.entries.push_back(id);
        }
    }
    return in;
}

// Each case runs under its own name, so a failure shows which kind of damage went wrong.
TEST(RecoverPlan, EachDamageIsPlannedAsItShouldBe) {
    for (const PlanCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const RecoveryPlan plan = PlanRecovery(InputOf(c));
        EXPECT_EQ(plan.tableUsed, c.table.has_value());
        EXPECT_EQ(plan.missingEntries, c.missing);
        EXPECT_EQ(plan.repeatedEntries, c.repeated);
        ASSERT_EQ(plan.items.size(), c.items.size());
        std::vector<std::size_t> taken;
        for (std::size_t k = 0; k < c.items.size(); ++k) {
            const RecoveryCandidate& got = plan.items[k];
            const Item& want = c.items[k];
            SCOPED_TRACE("item " + std::to_string(k));
            EXPECT_EQ(got.verdict, want.verdict) << VerdictText(got.verdict);
            EXPECT_EQ(got.offset, want.offset);
            EXPECT_EQ(got.listedIndex, want.listedIndex);
            EXPECT_EQ(got.newIndex, want.newIndex);
            // The extra fields are checked only for the verdicts that set them.
            if (want.verdict == V::OlderVersion) {
                EXPECT_EQ(got.newerAt, want.other);
                EXPECT_EQ(got.newFolder, kOlderVersionsFolder);
            }
            if (want.verdict == V::Duplicate) {
                EXPECT_EQ(got.duplicateOf, want.other);
            }
            if (want.verdict == V::WithoutName) {
                EXPECT_EQ(got.newName, want.newName);
                EXPECT_EQ(got.newFolder, kNamelessFolder);
            }
            // plan.taken must list exactly the items whose verdicts place them in the new bank.
            if (InNewBank(want.verdict)) taken.push_back(k);
        }
        EXPECT_EQ(plan.taken, taken);
        // The report is built from the plan alone, so Lost counts only what the plan decided.
        RecoveryReport report;
        report.candidates = plan.items;
        report.missingEntries = plan.missingEntries;
        report.repeatedEntries = plan.repeatedEntries;
        EXPECT_EQ(report.Lost(), c.lost);
    }
}

// The name is built from the offset alone, with a dot and the extension added only when an
// extension was found.
TEST(RecoverPlan, NamelessFilesAreNamedByPlaceAndKind) {
    EXPECT_EQ(NamelessName(32936, "mkv"), "file at 32936.mkv");
    EXPECT_EQ(NamelessName(40000, ""), "file at 40000");
}

}  // namespace
}  // namespace cofferlane::engine
