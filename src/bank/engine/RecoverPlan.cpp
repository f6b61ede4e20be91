#include "bank/engine/RecoverPlan.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace cofferlane::engine {
namespace {

struct Use {
    PlanSource source;
    std::uint16_t listedIndex = 0;
};

std::string WhySpanIsLost(SpanProbe::Result result) {
    switch (result) {
        case SpanProbe::Result::TooShort:
            return "too few to hold a record and its data";
        case SpanProbe::Result::NotBlocks:
            return "what follows a record's place is no whole number of cipher blocks";
        case SpanProbe::Result::Zeroed:
            return "part of the data is overwritten with zeros";
        case SpanProbe::Result::BadPadding:
            return "the data does not decrypt into a whole file";
        case SpanProbe::Result::Decrypts:
            break;
    }
    return "";
}

// The stretch that holds `offset`, if any.
std::optional<std::size_t> SpanHolding(const std::vector<SpanProbe>& spans, std::uint64_t offset) {
    for (std::size_t s = 0; s < spans.size(); ++s)
        if (offset >= spans[s].span.from && offset < spans[s].span.to) return s;
    return std::nullopt;
}

// Where records share a folder and a name, one of them is the current file and the others
// older copies. Nothing in a record says when it was written, but its place does: a bank only
// ever grows by appending (an addition, or a file's new contents, whose record goes after
// every other while the old one stays as dead space), and a re-index writes the live files in
// order and leaves no dead space. So of two records of one name, the one further into the file
// was written later. Where the offset table survives, the records it lists are current
// whatever their place.
void MarkOlderVersions(std::vector<RecoveryCandidate>& items) {
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> byName;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const RecoveryCandidate& c = items[k];
        if (c.verdict != RecoveryVerdict::Recovered || !c.textsRead || c.record.FileName.empty())
            continue;
        byName[{c.record.Folder, c.record.FileName}].push_back(k);
    }
    for (const auto& [name, members] : byName) {
        if (members.size() < 2) continue;
        std::uint64_t keeperAt = 0;
        bool anyListed = false;
        for (const std::size_t k : members) anyListed |= items[k].listedIndex != 0;
        for (const std::size_t k : members)
            if (!anyListed || items[k].listedIndex != 0)
                keeperAt = std::max(keeperAt, items[k].offset);
        for (const std::size_t k : members) {
            RecoveryCandidate& c = items[k];
            const bool keeps = anyListed ? c.listedIndex != 0 : c.offset == keeperAt;
            if (keeps) continue;
            c.verdict = RecoveryVerdict::OlderVersion;
            c.newerAt = keeperAt;
            c.newFolder = std::string(kOlderVersionsFolder);
        }
    }
}

}  // namespace

std::string NamelessName(std::uint64_t offset, const std::string& extension) {
    std::string name = "file at " + std::to_string(offset);
    if (!extension.empty()) name += "." + extension;
    return name;
}

std::vector<Span> UnaccountedSpans(const std::vector<FoundRecord>& records, std::uint64_t length) {
    std::vector<std::uint64_t> starts;
    for (const FoundRecord& r : records) starts.push_back(r.offset);
    std::sort(starts.begin(), starts.end());
    std::vector<Span> extents;
    for (const FoundRecord& r : records) {
        std::uint64_t to = length;
        if (r.data == RecordData::BadSize) {
            const auto next = std::upper_bound(starts.begin(), starts.end(), r.offset);
            if (next != starts.end()) to = *next;
        } else if (r.data != RecordData::PastEnd) {
            to = r.offset + kBankedFileHeaderSize + std::uint64_t{r.size};
        }
        extents.push_back({r.offset, std::max(r.offset, std::min(to, length))});
    }
    std::sort(extents.begin(), extents.end(),
              [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> gaps;
    std::uint64_t cursor = kBankHeaderSize;
    for (const Span& e : extents) {
        if (e.from > cursor) gaps.push_back({cursor, e.from});
        cursor = std::max(cursor, e.to);
    }
    if (cursor < length) gaps.push_back({cursor, length});
    return gaps;
}

RecoveryPlan PlanRecovery(const PlanInput& in) {
    RecoveryPlan plan;
    const bool anyListed = std::any_of(in.entries.begin(), in.entries.end(),
                                       [](const auto& e) { return e.has_value(); });
    // The table counts as lost when the header does not read, when it lists nothing though the
    // file holds records and no deletion was recorded, or when no entry leads to one.
    plan.tableUsed = in.headerUsed && in.tablePlausible &&
                     (in.fileCount == 0 ? in.needsReIndex || in.records.empty() : anyListed);

    std::vector<Use> uses;
    std::set<std::size_t> namedRecords;
    std::set<std::size_t> namedSpans;
    if (plan.tableUsed) {
        for (std::size_t i = 0; i < in.entries.size(); ++i) {
            const auto index = static_cast<std::uint16_t>(i + 1);
            if (const auto& id = in.entries[i]) {
                if (namedRecords.insert(*id).second)
                    uses.push_back({{false, *id}, index});
                else
                    plan.repeatedEntries.push_back(index);
                continue;
            }
            // An entry that leads into bytes no record accounts for: its record was lost there,
            // and whatever those bytes give is that file.
            const std::uint64_t at = i < in.entryOffsets.size() ? in.entryOffsets[i] : 0;
            const auto span = SpanHolding(in.spans, at);
            if (span && namedSpans.insert(*span).second)
                uses.push_back({{true, *span}, index});
            else
                plan.missingEntries.push_back(index);
        }
    }
    // Without the table every record found is taken; with a table that has damaged entries,
    // so are the records it does not name (the damaged entries' files among them). Otherwise
    // the records it does not list are files deleted before the damage. Bytes that no record
    // accounts for are always looked at: the table cannot account for them.
    const bool takeUnlisted =
        !plan.tableUsed || !plan.missingEntries.empty() || !plan.repeatedEntries.empty();
    std::vector<std::pair<std::uint64_t, PlanSource>> rest;
    for (std::size_t id = 0; id < in.records.size(); ++id)
        if (!namedRecords.count(id)) rest.push_back({in.records[id].offset, {false, id}});
    for (std::size_t s = 0; s < in.spans.size(); ++s)
        if (!namedSpans.count(s)) rest.push_back({in.spans[s].span.from, {true, s}});
    std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.isSpan) < std::tie(b.first, b.second.isSpan);
    });
    for (const auto& [at, source] : rest) uses.push_back({source, 0});

    std::map<std::size_t, std::uint64_t> takenImage;  // sameAs of a taken record -> its offset
    std::uint64_t newLength = kBankHeaderSize;
    std::size_t newFiles = 0;
    const auto room = [&](std::uint64_t stored) {
        return newFiles < in.maxFiles && newLength + kBankedFileHeaderSize + stored <= in.maxLength;
    };
    const auto take = [&](RecoveryCandidate& c, std::uint64_t stored) {
        ++newFiles;
        newLength += kBankedFileHeaderSize + stored;
        c.newIndex = static_cast<std::uint16_t>(newFiles);
    };
    for (const Use& use : uses) {
        RecoveryCandidate c;
        c.listedIndex = use.listedIndex;
        if (use.source.isSpan) {
            const SpanProbe& p = in.spans[use.source.id];
            c.offset = p.span.from;
            c.length = p.span.to - p.span.from;
            const std::uint64_t stored = c.length - kBankedFileHeaderSize;
            if (p.result != SpanProbe::Result::Decrypts) {
                c.verdict = RecoveryVerdict::NoRecord;
                c.why = WhySpanIsLost(p.result);
            } else if (!room(stored)) {
                c.verdict = RecoveryVerdict::NoRoom;
            } else {
                c.verdict = RecoveryVerdict::WithoutName;
                c.plainSize = p.plainSize;
                c.newFolder = std::string(kNamelessFolder);
                c.newName = NamelessName(p.span.from, p.extension);
                take(c, stored);
            }
        } else {
            const FoundRecord& r = in.records[use.source.id];
            c.offset = r.offset;
            c.record = r.record;
            c.textsRead = r.textsRead;
            c.length = r.data == RecordData::PastEnd
                           ? (in.length > r.offset ? in.length - r.offset : 0)
                           : kBankedFileHeaderSize + std::uint64_t{r.size};
            const auto same = takenImage.find(r.sameAs);
            if (use.listedIndex == 0 && !takeUnlisted) {
                c.verdict = RecoveryVerdict::NotListed;
            } else if (r.data == RecordData::PastEnd) {
                c.verdict = RecoveryVerdict::PastEnd;
            } else if (r.data == RecordData::BadSize) {
                c.verdict = RecoveryVerdict::BadSize;
            } else if (!r.textsRead) {
                c.verdict = RecoveryVerdict::DoesNotUnseal;
            } else if (r.data != RecordData::Good) {
                c.verdict = RecoveryVerdict::CrcMismatch;
            } else if (same != takenImage.end()) {
                // The same record twice (a block written twice, a file deleted and added again
                // with the same index): its bytes, down to the bank index, equal a taken one's.
                c.verdict = RecoveryVerdict::Duplicate;
                c.duplicateOf = same->second;
            } else if (!room(r.size)) {
                c.verdict = RecoveryVerdict::NoRoom;
            } else {
                c.verdict = RecoveryVerdict::Recovered;
                takenImage.emplace(r.sameAs, r.offset);
                take(c, r.size);
            }
        }
        plan.items.push_back(std::move(c));
        plan.sources.push_back(use.source);
    }
    MarkOlderVersions(plan.items);
    for (std::size_t k = 0; k < plan.items.size(); ++k)
        if (InNewBank(plan.items[k].verdict)) plan.taken.push_back(k);
    return plan;
}

}  // namespace cofferlane::engine
