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

// A record taken into the new bank's order: which scanned record, and under which bank index
// the table named it (0: found by scanning).
struct Use {
    std::size_t id = 0;
    std::uint16_t listedIndex = 0;
};

// One recovery, stage by stage: the damaged bank read as far as it goes, the key found, every
// record judged, and the new bank written.
class Recovery {
  public:
    Recovery(FileSystem& fs, BankEvents& events, const std::string& damagedPath,
             std::string_view passwordUtf8, const std::string& outputPath)
        : m_fs(fs),
          m_events(events),
          m_damagedPath(damagedPath),
          m_password(passwordUtf8),
          m_outputPath(outputPath),
          m_file(OpenLocked(fs, damagedPath, false, kOpRecover)),
          m_length(m_file->Size()),
          m_scan(*m_file, m_length) {}

    RecoveryReport Run() {
        m_events.LogMessage("Bank file opened, filesize: " + std::to_string(m_length));
        ReadHeader();
        if (ObviouslyWrongPassword()) return Refuse(RecoverStatus::WrongPassword);

        ProgressScope progress(m_events, ProgressWindow::Status, "Recovering Files...");
        const std::uint64_t scanBytes = m_length > kBankHeaderSize ? m_length - kBankHeaderSize : 0;
        std::uint64_t total = 2 * scanBytes;  // the copy: corrected once the records are known
        m_scan.Run([&](std::uint64_t done, std::uint64_t) {
            progress.Step(done, total);
            m_events.ProcessPending();
        });
        m_report.scanCut = m_scan.Cut();
        m_events.LogMessage("Records found: " + std::to_string(m_scan.Records().size()));

        const KeyTrial* key = ChooseKey();
        if (!key) {
            const bool tried = !m_sampleEmpty || (m_signature && !m_h.SealedPassword.empty());
            return Refuse(tried ? RecoverStatus::WrongPassword : RecoverStatus::NothingFound);
        }
        m_report.cipherCode = key->code;
        m_report.headerUsed = m_structural && key->primary;
        m_events.LogMessage("The password fits cipher code " + std::to_string(key->code));
        Judge(Order(), *key->seal);
        if (m_taken.empty()) return Refuse(RecoverStatus::NothingFound);

        PrepareHeader(*key);
        total = scanBytes + m_copyBytes;
        Write(progress, scanBytes, total);
        m_report.status = RecoverStatus::Written;
        const std::size_t lost = m_report.Lost();
        m_events.StatusMessage(
            "Recovered " + std::to_string(m_taken.size()) + " file" +
            (m_taken.size() == 1 ? "" : "s") + " into " + S(FileNamePart(m_outputPath)) +
            (lost == 0 ? std::string() : "; " + std::to_string(lost) + " could not be recovered"));
        return std::move(m_report);
    }

  private:
    RecoveryReport Refuse(RecoverStatus status) {
        m_report.status = status;
        m_events.StatusMessage(status == RecoverStatus::WrongPassword
                                   ? "The password does not fit this bank"
                                   : "No banked file could be recovered from that file");
        return std::move(m_report);
    }

    // The header as far as it reads, the cipher codes to try, and the records its offset
    // table names.
    void ReadHeader() {
        HeaderImage img{};
        const std::size_t read = m_file->ReadAt(0, img.data(), img.size());
        DecodeHeader(img, m_h);
        m_signature = HasBankSignature(img, read);
        m_structural = m_signature && read == kBankHeaderSize && m_h.Version >= kBankVersion &&
                       KnownCode(m_h.CipherCode);
        m_events.LogMessage(m_structural ? "The bank header reads"
                                         : "The bank header does not read; scanning for records");

        m_next.SetPassword(m_password);
        {
            std::string converted = Utf8ToWindows1252(m_password);
            m_ansi.assign(converted.data(), converted.size());
            SecureZero(converted.data(), converted.size());
        }
        if (m_structural) AddTrial(m_h.CipherCode, m_h.IvTextValue(), true);
        // The header's own sealed password settles it; otherwise every code is tried, under
        // the header's IV text when it has one and under none.
        m_headerKey = m_structural && m_trials.front().password;
        if (!m_headerKey) {
            for (const std::uint16_t code : kCipherCodes) {
                if (!m_h.IvTextValue().empty()) AddTrial(code, m_h.IvTextValue(), false);
                AddTrial(code, "", false);
            }
        }
        m_tablePlausible = m_structural && m_h.FileCount <= kMaxBankedFiles;
        if (m_tablePlausible)
            for (std::size_t i = 1; i <= m_h.FileCount; ++i)
                m_entries.push_back(m_scan.AddAt(m_h.OffsetOf(i)));
    }

    void AddTrial(std::uint16_t code, std::string_view iv, bool primary) {
        for (const KeyTrial& k : m_trials)
            if (k.code == code && k.iv == iv) return;
        KeyTrial k;
        k.code = code;
        k.iv = S(iv);
        k.primary = primary;
        k.seal = std::make_unique<SealContext>(code, iv, m_next.Key().data());
        const auto unsealed = k.seal->UnsealExact(m_h.SealedPassword);
        k.password = unsealed && std::string_view(unsealed->data(), unsealed->size()) ==
                                     std::string_view(m_ansi.data(), m_ansi.size());
        m_trials.push_back(std::move(k));
    }

    // Records to try the password on: up to kSampleSize, those with sound data first.
    std::vector<Sample> SampleOf(const std::vector<std::size_t>& ids, bool crcKnown) const {
        std::vector<Sample> sample;
        for (const bool wantGood : {true, false}) {
            for (const std::size_t id : ids) {
                if (sample.size() >= kSampleSize) break;
                const ScannedRecord& r = m_scan.Records()[id];
                if (r.data == RecordData::PastEnd || r.data == RecordData::BadSize) continue;
                const bool good = crcKnown && r.data == RecordData::Good;
                if (good != wantGood) continue;
                sample.push_back(
                    {m_scan.Image(id), r.offset + kBankedFileHeaderSize, r.size, good});
            }
        }
        return sample;
    }

    // With the header whole and its records where it says, a password that fits neither the
    // header nor a single listed record is wrong: said without reading the whole bank.
    bool ObviouslyWrongPassword() {
        std::vector<std::size_t> listed;
        for (const auto& e : m_entries)
            if (e) listed.push_back(*e);
        if (m_headerKey || listed.empty()) return false;
        const std::vector<Sample> sample = SampleOf(listed, false);
        for (KeyTrial& k : m_trials) {
            Weigh(k, *m_file, sample, false);
            if (k.password || k.fits > 0) return false;
        }
        return true;
    }

    // The cipher code and IV text the evidence favours: the table's records first, then the
    // others in file order.
    const KeyTrial* ChooseKey() {
        std::vector<std::size_t> preferred;
        std::set<std::size_t> seen;
        for (const auto& e : m_entries)
            if (e && seen.insert(*e).second) preferred.push_back(*e);
        for (const std::size_t id : m_scan.InFileOrder())
            if (seen.insert(id).second) preferred.push_back(id);
        const std::vector<Sample> sample = SampleOf(preferred, true);
        m_sampleEmpty = sample.empty();
        for (KeyTrial& k : m_trials) Weigh(k, *m_file, sample, true);
        return Best(m_trials);
    }

    // The records to take, in the new bank's order.
    std::vector<Use> Order() {
        const bool anyListed = std::any_of(m_entries.begin(), m_entries.end(),
                                           [](const auto& e) { return e.has_value(); });
        // The table counts as lost when the header does not read, when it lists nothing though
        // the file holds records and no deletion was recorded, or when no entry leads to one.
        m_report.tableUsed =
            m_report.headerUsed && m_tablePlausible &&
            (m_h.FileCount == 0 ? m_h.NeedsReIndex || m_scan.Records().empty() : anyListed);
        std::vector<Use> uses;
        std::set<std::size_t> named;
        if (m_report.tableUsed) {
            for (std::size_t i = 0; i < m_entries.size(); ++i) {
                const auto index = static_cast<std::uint16_t>(i + 1);
                if (m_entries[i]) {
                    uses.push_back({*m_entries[i], index});
                    named.insert(*m_entries[i]);
                } else {
                    m_report.missingEntries.push_back(index);
                }
            }
        }
        // Without the table every record found is taken; with a table that has lost entries,
        // so are the records it does not name (the lost entries' files among them).
        if (!m_report.tableUsed || !m_report.missingEntries.empty())
            for (const std::size_t id : m_scan.InFileOrder())
                if (!named.count(id)) uses.push_back({id, 0});
        return uses;
    }

    // The verdict on each record; the sound ones are taken.
    void Judge(const std::vector<Use>& uses, const SealContext& seal) {
        std::set<std::size_t> usedIds;
        std::multimap<std::uint32_t, std::size_t> byImage;  // CRC of a taken image -> its place
        std::uint64_t newLength = kBankHeaderSize;
        for (const Use& use : uses) {
            const ScannedRecord& r = m_scan.Records()[use.id];
            RecoveryCandidate c;
            c.offset = r.offset;
            c.listedIndex = use.listedIndex;
            const RecordImage image = m_scan.Image(use.id);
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
                if (m_images[it->second] == image) same = it->second;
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
                c.duplicateOf = m_scan.Records()[m_taken[*same]].offset;
            } else if (m_taken.size() >= kMaxBankedFiles ||
                       newLength + kBankedFileHeaderSize + r.size > kMaxBankLength) {
                c.verdict = RecoveryVerdict::NoRoom;
            } else {
                c.verdict = RecoveryVerdict::Recovered;
                byImage.emplace(imageCrc, m_images.size());
                m_taken.push_back(use.id);
                m_images.push_back(image);
                c.newIndex = static_cast<std::uint16_t>(m_taken.size());
                newLength += kBankedFileHeaderSize + std::uint64_t{r.size};
                m_copyBytes += r.size;
            }
            m_report.candidates.push_back(std::move(c));
        }
    }

    // The new bank's header: the old one's where it reads, else a fresh one; its folder table
    // holds every folder a taken file lies in.
    void PrepareHeader(const KeyTrial& key) {
        BankHeader& nh = m_next.record;
        if (m_report.headerUsed) {
            nh = m_h;
            nh.Offsets.fill(0);
        } else {
            nh = BankHeader{};
            nh.CipherCode = key.code;
            if (!key.iv.empty()) {
                nh.IvText = m_h.IvText;
            } else {
                std::random_device rd;  // as a new bank: positions filled, the text empty
                for (std::size_t i = 1; i < nh.IvText.size(); ++i)
                    nh.IvText[i] = static_cast<std::uint8_t>(rd() % 255);
            }
        }
        nh.BankPath = m_outputPath;
        m_next.SealPassword(m_password, kOpRecover);
        const SealContext& seal = m_next.Seal();
        if (m_report.headerUsed) {
            // Only names and lines that unseal exactly are kept; a damaged folder name comes
            // back from the files that lie in it.
            for (std::size_t i = 0; i < kFolderSlots; ++i) {
                nh.Folders[i].clear();
                if (const auto plain = seal.UnsealExact(m_h.StoredFolders[i]))
                    nh.Folders[i] =
                        Windows1252ToUtf8(std::string_view(plain->data(), plain->size()));
            }
            for (std::string& line : nh.BankComments)
                if (CheckText(seal, line, 250) == Fit::Bad) line.clear();
        }
        for (const RecordImage& image : m_images) {
            const std::string folder = Windows1252ToUtf8(
                GetText(std::span<const std::uint8_t>(image), record_offset::Folder, 250));
            const auto has = [&folder](const auto& list) {
                return std::find(list.begin(), list.end(), folder) != list.end();
            };
            if (folder.empty() || folder == "\\" || has(nh.Folders) || has(m_report.foldersLost))
                continue;
            const auto free = std::find(nh.Folders.begin(), nh.Folders.end(), std::string());
            if (free == nh.Folders.end() ||
                seal.SealedLength(Utf8ToWindows1252(folder).size()) > 200) {
                m_report.foldersLost.push_back(folder);
                continue;
            }
            *free = folder;
            m_report.foldersRebuilt.push_back(folder);
        }
    }

    // The new bank, written beside its name and put in place only where that is still free.
    void Write(ProgressScope& progress, std::uint64_t done, std::uint64_t total) {
        BankHeader& nh = m_next.record;
        Replacement out(m_fs, m_events, m_outputPath, NewBankShape(FileNamePart(m_outputPath)),
                        kOpRecover, /*plaintext=*/false);
        File& o = out.file();
        std::uint32_t largest = 0;
        for (const std::size_t id : m_taken) largest = std::max(largest, m_scan.Records()[id].size);
        std::vector<std::uint8_t> buf(std::min<std::size_t>(kCopyChunk * 32, largest));
        std::uint64_t pos = kBankHeaderSize;
        std::uint32_t fullCrc = kCrcStart;
        WriteBackPacer pacer(o, pos);
        const auto changed = [&] {
            Damaged(kOpRecover, m_damagedPath,
                    "The damaged bank changed while it was being recovered");
        };
        for (std::size_t k = 0; k < m_taken.size(); ++k) {
            const ScannedRecord& r = m_scan.Records()[m_taken[k]];
            RecordImage& image = m_images[k];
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
                if (m_file->ReadAt(from, buf.data(), n) != n) changed();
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
            if (CrcFinish(crc) != RecordCrc(image)) changed();
        }
        nh.FileCount = static_cast<std::uint16_t>(m_taken.size());
        nh.NeedsReIndex = false;
        nh.FullCrc = CrcFinish(fullCrc);
        nh.FullCrcValid = true;
        WriteHeaderTo(m_events, o, m_next);  // also syncs the new file
        m_events.CurrentOperation(kOpRecover);
        out.Commit(/*replace=*/false);
    }

    FileSystem& m_fs;
    BankEvents& m_events;
    const std::string& m_damagedPath;
    std::string_view m_password;
    const std::string& m_outputPath;
    const std::unique_ptr<File> m_file;  // the damaged bank, read-only under a shared lock
    const std::uint64_t m_length;
    RecordScan m_scan;
    RecoveryReport m_report;

    BankHeader m_h;  // as decoded from whatever lies where the header belongs
    bool m_signature = false;
    bool m_structural = false;  // signature, length, version and cipher code as a bank's
    bool m_tablePlausible = false;
    bool m_headerKey = false;                           // the header's sealed password fits
    std::vector<std::optional<std::size_t>> m_entries;  // the table's records, by bank index
    std::vector<KeyTrial> m_trials;
    bool m_sampleEmpty = true;

    Bank m_next;  // the new bank: key, record
    SecureString m_ansi;
    std::vector<std::size_t> m_taken;   // scan ids of the records taken, in new-bank order
    std::vector<RecordImage> m_images;  // their record bytes
    std::uint64_t m_copyBytes = 0;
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
        return Recovery(m_fs, m_events, damagedPath, passwordUtf8, outputPath).Run();
    });
}

}  // namespace cofferlane
