// Recovering a damaged bank: every file that can still be read, found through the offset table
// or by scanning the file for record signatures, checked and copied as stored into a new bank.
// The damaged bank is only ever read.

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "BankCodec.h"
#include "BankCrc.h"
#include "BankEngine.h"
#include "EngineInternal.h"
#include "LockedBank.h"
#include "RecordScan.h"
#include "Replacement.h"
#include "Windows1252.h"
#include "cipher/SealContext.h"
#include "cipher/SecureMemory.h"

namespace cofferlane {

using namespace engine;

std::string_view VerdictText(RecoveryVerdict verdict) noexcept {
    switch (verdict) {
        case RecoveryVerdict::Recovered:
            return "recovered";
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
    }
    return "";
}

std::size_t RecoveryReport::Recovered() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(candidates.begin(), candidates.end(),
                      [](const auto& c) { return c.verdict == RecoveryVerdict::Recovered; }));
}

std::size_t RecoveryReport::Lost() const noexcept {
    std::size_t lost = 0;
    std::size_t foundOutside = 0;
    for (const auto& c : candidates) {
        if (c.verdict == RecoveryVerdict::Recovered) {
            if (c.listedIndex == 0) ++foundOutside;
        } else if (c.verdict != RecoveryVerdict::Duplicate) {
            ++lost;
        }
    }
    return lost + (missingEntries.size() > foundOutside ? missingEntries.size() - foundOutside : 0);
}

namespace {

constexpr std::uint16_t kCipherCodes[] = {85, 88, 96, 98, 101, 104, 112, 114};
// Records the password is tried on under every cipher code: plenty to tell the codes apart,
// few enough that a bank of thousands of records costs nothing noticeable.
constexpr std::size_t kSampleSize = 64;
// A sealed text or a data tail that unseals exactly under a wrong key does so about once in
// 256 tries. Three of them, over the 17 cipher codes and IV texts tried, leave a wrong password
// about one chance in a million of passing for the right one.
constexpr std::size_t kEnoughEvidence = 3;
// Under OFB the last block of a file's data needs the key stream from its first block: the
// files used as evidence under one OFB trial share this many bytes of key stream between them.
constexpr std::uint64_t kOfbStreamBudget = 16u << 20;

enum class Fit { Good, Bad, Unknown };

Fit CheckText(const SealContext& seal, std::string_view sealed, std::size_t width) {
    if (sealed.empty()) return Fit::Unknown;
    if (seal.UnsealExact(sealed)) return Fit::Good;
    // A writer that stored sealed forms cut to their field left texts that unseal under no key.
    return sealed.size() == width ? Fit::Unknown : Fit::Bad;
}

struct TextsFit {
    std::size_t good = 0;
    bool bad = false;
};

TextsFit CheckTexts(const RecordImage& image, const SealContext& seal) {
    const std::span<const std::uint8_t> v(image);
    TextsFit fit;
    for (const auto& [at, width] : {std::pair{record_offset::FileName, std::size_t{250}},
                                    std::pair{record_offset::Comment, std::size_t{200}},
                                    std::pair{record_offset::OriginalDir, std::size_t{250}}}) {
        switch (CheckText(seal, GetText(v, at, width), width)) {
            case Fit::Good:
                ++fit.good;
                break;
            case Fit::Bad:
                fit.bad = true;
                break;
            case Fit::Unknown:
                break;
        }
    }
    return fit;
}

bool PaddingIntact(const std::uint8_t* block) {
    const std::uint8_t pad = block[7];
    if (pad < 1 || pad > 8) return false;
    return std::all_of(block + 8 - pad, block + 8, [pad](std::uint8_t b) { return b == pad; });
}

// Whether the last block of a file's data holds the padding that sealing writes, under `seal`.
// `ofbBudget`: the key stream an OFB trial may still spend.
Fit CheckDataTail(File& f, const SealContext& seal, std::uint64_t dataAt, std::uint32_t size,
                  std::uint64_t& ofbBudget) {
    if (size < 8 || size % 8 != 0) return Fit::Unknown;
    SealStream stream = seal.BeginUnseal();
    std::uint8_t tail[16];
    if (size == 8) {
        if (f.ReadAt(dataAt, tail, 8) != 8) return Fit::Unknown;
        stream.Update(tail, 8);
        return PaddingIntact(tail) ? Fit::Good : Fit::Bad;
    }
    if (seal.Selection().mode == ModeOfOperation::OFB) {
        if (size > ofbBudget) return Fit::Unknown;
        ofbBudget -= size;
        // The key stream does not depend on the data: run it over zeros up to the last block.
        SecureBytes zeros(std::min<std::uint32_t>(size - 8, 1u << 16));
        for (std::uint64_t left = size - 8; left > 0;) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), left));
            std::fill_n(zeros.begin(), n, 0);
            stream.Update(zeros.data(), n);
            left -= n;
        }
        if (f.ReadAt(dataAt + size - 8, tail, 8) != 8) return Fit::Unknown;
        stream.Update(tail, 8);
        return PaddingIntact(tail) ? Fit::Good : Fit::Bad;
    }
    // ECB, CBC and CFB: a block's plaintext depends only on it and the block before it.
    if (f.ReadAt(dataAt + size - 16, tail, 16) != 16) return Fit::Unknown;
    stream.Update(tail, 16);
    return PaddingIntact(tail + 8) ? Fit::Good : Fit::Bad;
}

// One record the password is tried on.
struct Sample {
    RecordImage image{};
    std::uint64_t dataAt = 0;
    std::uint32_t size = 0;
    bool crcGood = false;
};

// A cipher code and IV text the password may have been used under, and what speaks for it.
struct KeyTrial {
    std::uint16_t code = 0;
    std::string iv;
    bool primary = false;  // the header's own
    std::unique_ptr<SealContext> seal;
    bool password = false;  // the header's sealed password unseals to the password
    std::size_t fits = 0;   // records whose texts (and data tail) unseal
    std::size_t units = 0;  // texts and data tails that unseal exactly, over those records

    [[nodiscard]] bool Confident() const { return password || units >= kEnoughEvidence; }
};

void Weigh(KeyTrial& k, File& f, const std::vector<Sample>& sample, bool withData) {
    k.fits = 0;
    k.units = 0;
    std::uint64_t ofbBudget = kOfbStreamBudget;
    for (const Sample& s : sample) {
        const TextsFit t = CheckTexts(s.image, *k.seal);
        if (t.bad) continue;
        std::size_t units = t.good;
        // Only data known to be as written says anything about the key.
        if (withData && s.crcGood) {
            const Fit d = CheckDataTail(f, *k.seal, s.dataAt, s.size, ofbBudget);
            if (d == Fit::Bad) continue;
            if (d == Fit::Good) ++units;
        }
        if (units == 0) continue;
        ++k.fits;
        k.units += units;
    }
}

// The trial that the evidence favours, or none that is confident. Ties go to the header's own
// code, then to the order tried: under a zero IV, ECB and CBC (and CFB and OFB) seal one block
// alike, and data too short to tell them apart decrypts the same under either.
const KeyTrial* Best(const std::vector<KeyTrial>& trials) {
    const KeyTrial* best = nullptr;
    for (const KeyTrial& k : trials) {
        if (!k.Confident()) continue;
        if (!best || std::tie(k.fits, k.units, k.password, k.primary) >
                         std::tie(best->fits, best->units, best->password, best->primary))
            best = &k;
    }
    return best;
}

bool HasBankSignature(const HeaderImage& img, std::size_t readCount) {
    return readCount >= 17 && img[0] == kBankSignature.size() &&
           GetText(std::span<const std::uint8_t>(img), header_offset::Signature, 16) ==
               kBankSignature;
}

bool KnownCode(std::uint16_t code) {
    return std::find(std::begin(kCipherCodes), std::end(kCipherCodes), code) !=
           std::end(kCipherCodes);
}

// A used record: which scanned record, and under which bank index the table named it.
struct Use {
    std::size_t id = 0;
    std::uint16_t listedIndex = 0;
};

}  // namespace

RecoveryReport BankEngine::Recover(const std::string& damagedPath, std::string_view passwordUtf8,
                                   const std::string& outputPath) {
    return Stamped(m_steps, [&]() -> RecoveryReport {
        m_events.CurrentOperation(kOpRecover);
        m_events.LogMessage("========== Recover(" + S(FileNamePart(damagedPath)) + "," +
                            S(FileNamePart(outputPath)) + ")");
        if (outputPath.empty())
            throw BankIoError(IoErrorKind::NotFound, S(kOpRecover), outputPath,
                              "No name was given for the new bank");
        // Refused before any work; the rename that puts the new bank in place refuses it again.
        if (m_fs.Inspect(outputPath).type != EntryType::Missing)
            throw BankIoError(IoErrorKind::Exists, S(kOpRecover), outputPath,
                              "File exists; a recovered bank never replaces a file");

        RecoveryReport report;
        const std::unique_ptr<File> damaged = OpenLocked(m_fs, damagedPath, false, kOpRecover);
        File& f = *damaged;
        const std::uint64_t length = f.Size();
        m_events.LogMessage("Bank file opened, filesize: " + std::to_string(length));

        // ---- the header, as far as it reads
        HeaderImage img{};
        const std::size_t headerBytes = f.ReadAt(0, img.data(), img.size());
        BankHeader h;
        DecodeHeader(img, h);
        const bool signature = HasBankSignature(img, headerBytes);
        const bool structural = signature && headerBytes == kBankHeaderSize &&
                                h.Version >= kBankVersion && KnownCode(h.CipherCode);
        const bool tablePlausible = structural && h.FileCount <= kMaxBankedFiles;
        m_events.LogMessage(structural ? "The bank header reads"
                                       : "The bank header does not read; scanning for records");

        Bank next;
        next.SetPassword(passwordUtf8);
        SecureString ansi;
        {
            std::string converted = Utf8ToWindows1252(passwordUtf8);
            ansi.assign(converted.data(), converted.size());
            SecureZero(converted.data(), converted.size());
        }

        // Every cipher code, under the header's IV text when it has one and under none.
        std::vector<KeyTrial> trials;
        const auto addTrial = [&](std::uint16_t code, std::string_view iv, bool primary) {
            for (const KeyTrial& k : trials)
                if (k.code == code && k.iv == iv) return;
            KeyTrial k;
            k.code = code;
            k.iv = S(iv);
            k.primary = primary;
            k.seal = std::make_unique<SealContext>(code, iv, next.Key().data());
            const auto unsealed = k.seal->UnsealExact(h.SealedPassword);
            k.password = unsealed && std::string_view(unsealed->data(), unsealed->size()) ==
                                         std::string_view(ansi.data(), ansi.size());
            trials.push_back(std::move(k));
        };
        if (structural) addTrial(h.CipherCode, h.IvTextValue(), true);
        // The header's own sealed password settles it; otherwise every code is tried.
        const bool headerKey = structural && trials.front().password;
        if (!headerKey) {
            for (const std::uint16_t code : kCipherCodes) {
                if (!h.IvTextValue().empty()) addTrial(code, h.IvTextValue(), false);
                addTrial(code, "", false);
            }
        }

        // ---- the offset table's entries
        RecordScan scan(f, length);
        std::vector<std::optional<std::size_t>> entries;
        if (tablePlausible)
            for (std::size_t i = 1; i <= h.FileCount; ++i)
                entries.push_back(scan.AddAt(h.OffsetOf(i)));
        const auto sampleOf = [&](const std::vector<std::size_t>& ids, bool withCrc) {
            std::vector<Sample> sample;
            for (const bool wantGood : {true, false}) {
                for (const std::size_t id : ids) {
                    if (sample.size() >= kSampleSize) break;
                    const ScannedRecord& r = scan.Records()[id];
                    if (r.data == RecordData::PastEnd || r.data == RecordData::BadSize) continue;
                    const bool good = withCrc && r.data == RecordData::Good;
                    if (good != wantGood) continue;
                    sample.push_back(
                        {scan.Image(id), r.offset + kBankedFileHeaderSize, r.size, good});
                }
            }
            return sample;
        };
        // With the header whole and its records where it says, a password that fits neither the
        // header nor a single listed record is wrong: say so without reading the whole bank.
        {
            std::vector<std::size_t> listed;
            for (const auto& e : entries)
                if (e) listed.push_back(*e);
            if (!headerKey && !listed.empty()) {
                const std::vector<Sample> sample = sampleOf(listed, false);
                bool any = false;
                for (KeyTrial& k : trials) {
                    Weigh(k, f, sample, false);
                    any = any || k.password || k.fits > 0;
                }
                if (!any) {
                    report.status = RecoverStatus::WrongPassword;
                    m_events.StatusMessage("The password does not fit this bank");
                    return report;
                }
            }
        }

        // ---- one read of the whole file: every record signature, every record's data CRC
        ProgressScope progress(m_events, ProgressWindow::Status, "Recovering Files...");
        const std::uint64_t scanBytes = length > kBankHeaderSize ? length - kBankHeaderSize : 0;
        std::uint64_t total = 2 * scanBytes;  // the copy: corrected once the records are known
        scan.Run([&](std::uint64_t done, std::uint64_t) {
            progress.Step(done, total);
            m_events.ProcessPending();
        });
        report.scanCut = scan.Cut();
        m_events.LogMessage("Records found: " + std::to_string(scan.Records().size()));

        // ---- which cipher code (and IV text) the password fits
        std::vector<std::size_t> preferred;  // the table's records first, then the rest
        {
            std::set<std::size_t> seen;
            for (const auto& e : entries)
                if (e && seen.insert(*e).second) preferred.push_back(*e);
            for (const std::size_t id : scan.InFileOrder())
                if (seen.insert(id).second) preferred.push_back(id);
        }
        const std::vector<Sample> sample = sampleOf(preferred, true);
        for (KeyTrial& k : trials) Weigh(k, f, sample, true);
        const KeyTrial* key = Best(trials);
        if (!key) {
            report.status = !sample.empty() || (signature && !h.SealedPassword.empty())
                                ? RecoverStatus::WrongPassword
                                : RecoverStatus::NothingFound;
            m_events.StatusMessage(report.status == RecoverStatus::WrongPassword
                                       ? "The password does not fit this bank"
                                       : "No banked file was found in that file");
            return report;
        }
        report.cipherCode = key->code;
        report.headerUsed = structural && key->primary;
        const SealContext& seal = *key->seal;
        m_events.LogMessage("The password fits cipher code " + std::to_string(key->code));

        // ---- the records to take, in the new bank's order
        const bool anyListed = std::any_of(entries.begin(), entries.end(),
                                           [](const auto& e) { return e.has_value(); });
        report.tableUsed =
            report.headerUsed && tablePlausible &&
            (h.FileCount == 0 ? h.NeedsReIndex || scan.Records().empty() : anyListed);
        std::vector<Use> uses;
        {
            std::set<std::size_t> named;
            if (report.tableUsed) {
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const auto index = static_cast<std::uint16_t>(i + 1);
                    if (entries[i]) {
                        uses.push_back({*entries[i], index});
                        named.insert(*entries[i]);
                    } else {
                        report.missingEntries.push_back(index);
                    }
                }
            }
            // Without the table every record found is taken; with a table that has lost
            // entries, so are the records it does not name (the lost entries' files among them).
            if (!report.tableUsed || !report.missingEntries.empty())
                for (const std::size_t id : scan.InFileOrder())
                    if (!named.count(id)) uses.push_back({id, 0});
        }

        // ---- the verdict on each
        std::vector<RecordImage> images;  // of the recovered records, in new-bank order
        std::vector<std::size_t> taken;   // their scan ids
        std::set<std::size_t> usedIds;
        std::multimap<std::uint32_t, std::size_t> byImage;  // CRC of a taken image -> its place
        std::uint64_t newLength = kBankHeaderSize;
        std::uint64_t copyBytes = 0;
        for (const Use& use : uses) {
            const ScannedRecord& r = scan.Records()[use.id];
            RecoveryCandidate c;
            c.offset = r.offset;
            c.listedIndex = use.listedIndex;
            const RecordImage image = scan.Image(use.id);
            const bool texts = RecordValid(image) && !CheckTexts(image, seal).bad;
            c.header = DecodeRecord(image, seal);
            c.textsRead = texts;
            if (!texts) {
                c.header.FileName.clear();
                c.header.Comment.clear();
                c.header.OriginalDir.clear();
            }
            // The same record twice (a block written twice, a file deleted and added again
            // with the same index): its bytes, down to the bank index, equal a taken one's.
            std::optional<std::size_t> same;
            const std::uint32_t imageCrc = CrcUpdate(kCrcStart, image.data(), image.size());
            for (auto [it, end] = byImage.equal_range(imageCrc); it != end && !same; ++it)
                if (images[it->second] == image) same = it->second;
            if (!usedIds.insert(use.id).second) {
                c.verdict = RecoveryVerdict::Duplicate;
                c.duplicateOf = r.offset;
            } else if (r.data == RecordData::PastEnd) {
                c.verdict = RecoveryVerdict::PastEnd;
            } else if (r.data == RecordData::BadSize) {
                c.verdict = RecoveryVerdict::BadSize;
            } else if (!texts) {
                c.verdict = RecoveryVerdict::DoesNotUnseal;
            } else if (r.data != RecordData::Good) {
                c.verdict = RecoveryVerdict::CrcMismatch;
            } else if (same) {
                c.verdict = RecoveryVerdict::Duplicate;
                c.duplicateOf = scan.Records()[taken[*same]].offset;
            } else if (taken.size() >= kMaxBankedFiles ||
                       newLength + kBankedFileHeaderSize + r.size > kMaxBankLength) {
                c.verdict = RecoveryVerdict::NoRoom;
            } else {
                c.verdict = RecoveryVerdict::Recovered;
                byImage.emplace(imageCrc, images.size());
                taken.push_back(use.id);
                images.push_back(image);
                c.newIndex = static_cast<std::uint16_t>(taken.size());
                newLength += kBankedFileHeaderSize + std::uint64_t{r.size};
                copyBytes += r.size;
            }
            report.candidates.push_back(std::move(c));
        }
        if (taken.empty()) {
            report.status = RecoverStatus::NothingFound;
            m_events.StatusMessage("No banked file could be recovered from that file");
            return report;
        }

        // ---- the new bank's header: the old one's where it reads, else a fresh one
        BankHeader& nh = next.record;
        if (report.headerUsed) {
            nh = h;
            nh.Offsets.fill(0);
        } else {
            nh = BankHeader{};
            nh.CipherCode = key->code;
            if (!key->iv.empty()) {
                nh.IvText = h.IvText;
            } else {
                std::random_device rd;  // as a new bank: positions filled, the text empty
                for (std::size_t i = 1; i < nh.IvText.size(); ++i)
                    nh.IvText[i] = static_cast<std::uint8_t>(rd() % 255);
            }
        }
        nh.BankPath = outputPath;
        next.SealPassword(passwordUtf8, kOpRecover);
        const SealContext& newSeal = next.Seal();
        if (report.headerUsed) {
            // Only names and lines that unseal exactly are kept; a damaged folder name comes
            // back from the files that lie in it.
            for (std::size_t i = 0; i < kFolderSlots; ++i) {
                nh.Folders[i].clear();
                if (const auto plain = newSeal.UnsealExact(h.StoredFolders[i]))
                    nh.Folders[i] =
                        Windows1252ToUtf8(std::string_view(plain->data(), plain->size()));
            }
            for (std::string& line : nh.BankComments)
                if (CheckText(newSeal, line, 250) == Fit::Bad) line.clear();
        }
        for (std::size_t k = 0; k < taken.size(); ++k) {
            const std::string folder = Windows1252ToUtf8(
                GetText(std::span<const std::uint8_t>(images[k]), record_offset::Folder, 250));
            if (folder.empty() || folder == "\\" ||
                std::find(nh.Folders.begin(), nh.Folders.end(), folder) != nh.Folders.end())
                continue;
            if (std::find(report.foldersLost.begin(), report.foldersLost.end(), folder) !=
                report.foldersLost.end())
                continue;
            const auto free = std::find(nh.Folders.begin(), nh.Folders.end(), std::string());
            if (free == nh.Folders.end() ||
                newSeal.SealedLength(Utf8ToWindows1252(folder).size()) > 200) {
                report.foldersLost.push_back(folder);
                continue;
            }
            *free = folder;
            report.foldersRebuilt.push_back(folder);
        }

        // ---- the new bank, written beside its name and put in place only if it is still free
        total = scanBytes + copyBytes;
        std::uint64_t done = scanBytes;
        Replacement out(m_fs, m_events, outputPath, NewBankShape(FileNamePart(outputPath)),
                        kOpRecover, /*plaintext=*/false);
        File& o = out.file();
        std::uint32_t largest = 0;
        for (const std::size_t id : taken) largest = std::max(largest, scan.Records()[id].size);
        std::vector<std::uint8_t> buf(std::min<std::size_t>(kCopyChunk * 32, largest));
        std::uint64_t pos = kBankHeaderSize;
        std::uint32_t fullCrc = kCrcStart;
        WriteBackPacer pacer(o, pos);
        for (std::size_t k = 0; k < taken.size(); ++k) {
            const ScannedRecord& r = scan.Records()[taken[k]];
            RecordImage& image = images[k];
            PutWord(std::span<std::uint8_t>(image), record_offset::BankIndex,
                    static_cast<std::uint16_t>(k + 1));
            nh.Offsets[k] = static_cast<std::uint32_t>(pos);
            o.WriteAt(pos, image.data(), image.size());
            fullCrc = CrcUpdate(fullCrc, image.data(), image.size());
            pos += kBankedFileHeaderSize;
            std::uint64_t from = r.offset + kBankedFileHeaderSize;
            std::uint64_t left = r.size;
            std::uint32_t crc = kCrcStart;
            while (left > 0) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), left));
                // Checked again as it is copied: the new bank never holds data its CRC denies.
                if (f.ReadAt(from, buf.data(), n) != n)
                    Damaged(kOpRecover, damagedPath,
                            "The damaged bank changed while it was being recovered");
                crc = CrcUpdate(crc, buf.data(), n);
                fullCrc = CrcUpdate(fullCrc, buf.data(), n);
                o.WriteAt(pos, buf.data(), n);
                from += n;
                pos += n;
                left -= n;
                pacer.Wrote(pos);
                done += n;
                progress.Step(done, total);
                m_events.ProcessPending();
            }
            if (CrcFinish(crc) != RecordCrc(image))
                Damaged(kOpRecover, damagedPath,
                        "The damaged bank changed while it was being recovered");
        }
        nh.FileCount = static_cast<std::uint16_t>(taken.size());
        nh.NeedsReIndex = false;
        nh.FullCrc = CrcFinish(fullCrc);
        nh.FullCrcValid = true;
        WriteHeaderTo(m_events, o, next);  // also syncs the new file
        m_events.CurrentOperation(kOpRecover);
        out.Commit(/*replace=*/false);

        report.status = RecoverStatus::Written;
        const std::size_t lost = report.Lost();
        m_events.StatusMessage(
            "Recovered " + std::to_string(taken.size()) + " file" + (taken.size() == 1 ? "" : "s") +
            " into " + S(FileNamePart(outputPath)) +
            (lost == 0 ? std::string() : "; " + std::to_string(lost) + " could not be recovered"));
        return report;
    });
}

}  // namespace cofferlane
