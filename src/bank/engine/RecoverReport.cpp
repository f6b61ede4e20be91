/*
 * Turns a RecoveryReport into text for the user: a summary of how many files were found, recovered
 * and lost, then one line per candidate and notes on the table, header, folders and scan. Shown
 * escapes control characters in every name taken from the bank, so that each item stays on one
 * line. The verdict helpers sort the candidates: InNewBank for what goes into the new bank, IsLoss
 * for what is gone. Lost also counts damaged table entries that no unlisted recovered file can
 * account for.
 */
#include "bank/engine/RecoverReport.h"

#include <algorithm>
#include <cstdio>

namespace cofferlane {
namespace {

// A name from a damaged bank may hold anything; a control character would break the report's
// one line per item, so it is shown escaped.
std::string Shown(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Only C0 controls and DEL are escaped; bytes at or above 0x80 pass through unchanged, so
        // multi-byte names survive. A tab shows as \x09.
        if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

// Gives "1 file", "0 files" or "3 files".
std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string Bytes(std::uint64_t n) {
    return Plural(static_cast<std::size_t>(n), "byte", "bytes");
}

std::string FolderPart(std::string_view folder) {
    // Nothing is shown for an empty folder or for "\\", so files at the root carry no folder part.
    if (folder.empty() || folder == "\\") return "";
    return " (folder " + Shown(folder) + ")";
}

std::string NameOf(const RecoveryCandidate& c) {
    // Without readable texts the record's fields were never unsealed, so a fixed phrase stands in
    // for the name.
    if (!c.textsRead) return "(a file whose name cannot be read)";
    return Shown(FileNamePart(c.record.FileName)) + FolderPart(c.record.Folder);
}

std::string Where(const RecoveryCandidate& c) {
    std::string where = "record at byte " + std::to_string(c.offset);
    // A listed record leads with its index, as in "bank index 3, record at byte 4096".
    if (c.listedIndex != 0) where = "bank index " + std::to_string(c.listedIndex) + ", " + where;
    return where;
}

// The file's own size where the padding told it, else what the bank stores.
std::string SizeOf(const RecoveryCandidate& c) {
    if (c.plainSize) return Bytes(*c.plainSize);
    // Span items have a default record, so their Size is 0 and without a plainSize they read "size
    // unknown".
    if (c.record.Size != 0) return Bytes(c.record.Size) + " stored";
    return "size unknown";
}

std::string Line(const RecoveryCandidate& c) {
    // newIndex is only meaningful for verdicts that InNewBank accepts, and only those cases use
    // it.
    const std::string as = " as " + std::to_string(c.newIndex);
    switch (c.verdict) {
        case RecoveryVerdict::Recovered:
            return "recovered" + as + ": " + NameOf(c) + ", " + SizeOf(c);
        case RecoveryVerdict::WithoutName: {
            // The range is inclusive: an offset of 1000 with a length of 500 shows as bytes 1000
            // to 1499.
            std::string line = "recovered without a name" + as + ": " + Shown(c.newName) +
                               FolderPart(c.newFolder) + ", " + SizeOf(c) + ", from bytes " +
                               std::to_string(c.offset) + " to " +
                               std::to_string(c.offset + c.length - 1);
            if (c.listedIndex != 0) line += " (bank index " + std::to_string(c.listedIndex) + ")";
            return line +
                   ": its record is lost, so its name is, and there was no CRC to check its "
                   "data against";
        }
        case RecoveryVerdict::OlderVersion:
            return "older version" + as + ": " + NameOf(c) + ", " + SizeOf(c) +
                   ", now in the folder " + Shown(c.newFolder) + " (" + Where(c) +
                   "; the one at byte " + std::to_string(c.newerAt) +
                   " was written later and keeps the name)";
        case RecoveryVerdict::NotListed:
            return "left out: " + NameOf(c) + " (" + Where(c) + "), " + SizeOf(c) +
                   ": the offset table does not list it; it was deleted before the damage";
        case RecoveryVerdict::Duplicate:
            return "duplicate: " + NameOf(c) + " (" + Where(c) +
                   "): the same record as the one at byte " + std::to_string(c.duplicateOf);
        case RecoveryVerdict::NoRecord: {
            std::string line = "lost: " + Bytes(c.length) + " at bytes " +
                               std::to_string(c.offset) + " to " +
                               std::to_string(c.offset + c.length - 1);
            if (c.listedIndex != 0) line += " (bank index " + std::to_string(c.listedIndex) + ")";
            return line + ": no record accounts for them, and " + c.why;
        }
        // These verdicts share the generic "lost" line below, and their reason comes from
        // VerdictText.
        case RecoveryVerdict::CrcMismatch:
        case RecoveryVerdict::PastEnd:
        case RecoveryVerdict::BadSize:
        case RecoveryVerdict::DoesNotUnseal:
        case RecoveryVerdict::NoRoom:
            break;
    }
    return "lost: " + NameOf(c) + " (" + Where(c) + "), " + SizeOf(c) + ": " +
           std::string(VerdictText(c.verdict));
}

}  // namespace

std::string_view VerdictText(RecoveryVerdict verdict) noexcept {
    switch (verdict) {
        case RecoveryVerdict::Recovered:
            return "recovered";
        case RecoveryVerdict::OlderVersion:
            return "recovered as an older version";
        case RecoveryVerdict::WithoutName:
            return "recovered without a name";
        case RecoveryVerdict::NotListed:
            return "not listed in the offset table: deleted before the damage";
        case RecoveryVerdict::CrcMismatch:
            return "its data fails its CRC check";
        case RecoveryVerdict::PastEnd:
            return "it runs past the end of the file";
        case RecoveryVerdict::BadSize:
            return "its size is not one that sealing gives";
        case RecoveryVerdict::DoesNotUnseal:
            return "its name does not unseal with this password";
        case RecoveryVerdict::Duplicate:
            return "a duplicate of another record";
        case RecoveryVerdict::NoRoom:
            return "the new bank is full";
        case RecoveryVerdict::NoRecord:
            return "bytes that no record accounts for and that do not decrypt into a whole file";
    }
    // Reached only for a value outside the enum's named verdicts.
    return "";
}

bool InNewBank(RecoveryVerdict verdict) noexcept {
    // Only these three verdicts get a new index; PlanRecovery builds its taken list from them.
    return verdict == RecoveryVerdict::Recovered || verdict == RecoveryVerdict::OlderVersion ||
           verdict == RecoveryVerdict::WithoutName;
}

bool IsLoss(RecoveryVerdict verdict) noexcept {
    // A duplicate's contents are kept under the record it repeats, and an unlisted record was
    // deleted before the damage, so neither counts as lost.
    return !InNewBank(verdict) && verdict != RecoveryVerdict::Duplicate &&
           verdict != RecoveryVerdict::NotListed;
}

// This count includes older versions and nameless files, since all of them are in the new bank.
std::size_t RecoveryReport::Recovered() const noexcept {
    return static_cast<std::size_t>(std::count_if(
        candidates.begin(), candidates.end(), [](const auto& c) { return InNewBank(c.verdict); }));
}

std::size_t RecoveryReport::Count(RecoveryVerdict verdict) const noexcept {
    return static_cast<std::size_t>(
        std::count_if(candidates.begin(), candidates.end(),
                      [verdict](const auto& c) { return c.verdict == verdict; }));
}

std::size_t RecoveryReport::Lost() const noexcept {
    std::size_t lost = 0;
    std::size_t foundOutside = 0;
    for (const auto& c : candidates) {
        if (IsLoss(c.verdict))
            ++lost;
        else if (InNewBank(c.verdict) && c.listedIndex == 0)
            ++foundOutside;
    }
    // Each damaged entry named a file; one found outside the table may be it.
    const std::size_t damaged = missingEntries.size() + repeatedEntries.size();
    // Only the surplus of damaged entries counts as lost. With 2 missing entries and 1 unlisted
    // recovered file, 1 is added; the clamp keeps the count from wrapping when unlisted finds
    // outnumber the damaged entries.
    return lost + (damaged > foundOutside ? damaged - foundOutside : 0);
}

std::string RecoverySummary(const RecoveryReport& r, std::string_view outputPath) {
    const std::size_t recovered = r.Recovered();
    const std::size_t lost = r.Lost();
    // Duplicates and unlisted records are neither recovered nor lost, so they do not appear in the
    // total.
    std::string text = Plural(recovered + lost, "file", "files") +
                       " found: " + std::to_string(recovered) + " recovered into " +
                       Shown(outputPath) + ", " + std::to_string(lost) + " lost\n";
    const std::size_t nameless = r.Count(RecoveryVerdict::WithoutName);
    const std::size_t older = r.Count(RecoveryVerdict::OlderVersion);
    // The breakdown line appears only when some recovered files had no name or were older
    // versions.
    if (nameless + older != 0) {
        std::string of;
        if (nameless != 0)
            of = std::to_string(nameless) + " without a name (in the folder " +
                 std::string(kNamelessFolder) + ")";
        if (older != 0)
            of += (of.empty() ? "" : ", ") + Plural(older, "older version", "older versions") +
                  " (in the folder " + std::string(kOlderVersionsFolder) + ")";
        text += "Of those recovered: " + of + "\n";
    }
    if (lost != 0)
        text +=
            "Not everything could be recovered: keep the damaged bank, the new one does not "
            "hold all it held\n";
    return text;
}

// Candidate lines come first in report order, then the damaged table entries, then at most one
// note on the header and table.
std::string RecoveryDetails(const RecoveryReport& r) {
    std::string text;
    for (const RecoveryCandidate& c : r.candidates) text += Line(c) + "\n";
    for (const auto index : r.missingEntries)
        text += "missing: bank index " + std::to_string(index) +
                ": its offset entry leads to no record\n";
    for (const auto index : r.repeatedEntries)
        text += "damaged entry: bank index " + std::to_string(index) +
                ": its offset entry names a record an earlier entry names\n";
    // The else-if chain picks only the most basic failure: an unread header is reported before a
    // lost table, and a lost table before damaged entries.
    if (!r.headerUsed)
        text +=
            "The bank header could not be read: the cipher was found by trying the password on "
            "the files and the folders were rebuilt from them; the bank comment and the "
            "wrong-password log are lost.\n";
    else if (!r.tableUsed)
        text +=
            "The offset table lists none of the files found: every file in the bank was taken, "
            "and files deleted before the damage may be among them.\n";
    else if (!r.missingEntries.empty() || !r.repeatedEntries.empty())
        text +=
            "Files found outside the offset table were taken in place of its damaged entries; "
            "files deleted before the damage may be among them.\n";
    for (const auto& folder : r.foldersLost)
        text +=
            "The folder " + Shown(folder) + " could not be put in the new bank's folder table.\n";
    // Set when the scan stopped early at its limit on record signatures, so records beyond it were
    // never considered.
    if (r.scanCut)
        text +=
            "The file holds more record signatures than one recovery examines; the rest were "
            "skipped.\n";
    return text;
}

std::string RecoveryReportText(const RecoveryReport& report, std::string_view outputPath) {
    // A blank line separates the summary from the details.
    return RecoverySummary(report, outputPath) + "\n" + RecoveryDetails(report);
}

}  // namespace cofferlane
