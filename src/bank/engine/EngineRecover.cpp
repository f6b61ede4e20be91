// Recovering a damaged bank: every record found through the offset table or by scanning the
// file for record signatures, every stretch of bytes between them looked at, the plan made
// (RecoverPlan), and the new bank written. The damaged bank is only ever read.
//
// The work is split by reason to change: RecoverKey finds the cipher code the password was
// used under, RecoverProbe reads the bytes no record describes, RecoverPlan decides what goes
// where, RecoverReport says it in words. This file reads, and writes the new bank.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/engine/RecordScan.h"
#include "bank/engine/RecoverKey.h"
#include "bank/engine/RecoverPlan.h"
#include "bank/engine/RecoverProbe.h"
#include "bank/format/BankCodec.h"
#include "bank/format/BankCrc.h"
#include "bank/format/Windows1252.h"
#include "bank/storage/LockedBank.h"
#include "bank/storage/Replacement.h"
#include "cipher/SealContext.h"
#include "cipher/SecureMemory.h"

namespace cofferlane {

using namespace engine;

namespace {

// Records the password is tried on under every cipher code: plenty to tell the codes apart,
// few enough that a bank of thousands of records costs nothing noticeable.
constexpr std::size_t kSampleSize = 64;

bool HasBankSignature(const HeaderImage& img, std::size_t readCount) {
    return readCount >= 17 && img[0] == kBankSignature.size() &&
           GetText(std::span<const std::uint8_t>(img), header_offset::Signature, 16) ==
               kBankSignature;
}

// One file of the new bank: its record as it will be written, and where its data lies in the
// damaged bank.
struct Taken {
    RecordImage image{};
    std::uint64_t dataAt = 0;
    std::uint32_t size = 0;
};

// One recovery, stage by stage: the damaged bank read as far as it goes, the key found, every
// record and gap judged, and the new bank written.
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
        // Scanned once, then read again where gaps are looked at and files copied: corrected
        // as each stage learns how much it reads.
        std::uint64_t total = 2 * scanBytes;
        std::uint64_t done = 0;
        m_scan.Run([&](std::uint64_t read, std::uint64_t) {
            done = read;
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

        PlanInput in = Found(*key->seal);
        const std::vector<Span> spans = UnaccountedSpans(in.records, m_length);
        std::uint64_t spanBytes = 0;
        for (const Span& s : spans) spanBytes += s.to - s.from;
        total = scanBytes + spanBytes + scanBytes;
        for (const Span& s : spans) {
            in.spans.push_back(ProbeSpan(*m_file, s, *key->seal, [&](std::uint64_t n) {
                done += n;
                progress.Step(done, total);
                m_events.ProcessPending();
            }));
        }
        const RecoveryPlan plan = PlanRecovery(in);
        m_report.tableUsed = plan.tableUsed;
        m_report.missingEntries = plan.missingEntries;
        m_report.repeatedEntries = plan.repeatedEntries;
        m_report.candidates = plan.items;
        if (plan.taken.empty()) return Refuse(RecoverStatus::NothingFound);

        Take(plan, in, *key->seal);
        PrepareHeader(*key);
        std::uint64_t copyBytes = 0;
        for (const Taken& t : m_taken) copyBytes += t.size;
        total = done + copyBytes;
        Write(progress, done, total);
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
                       IsCipherCode(m_h.CipherCode);
        m_events.LogMessage(m_structural ? "The bank header reads"
                                         : "The bank header does not read; scanning for records");

        m_next.SetPassword(m_password);
        {
            std::string converted = Utf8ToWindows1252(m_password);
            m_ansi.assign(converted.data(), converted.size());
            SecureZero(converted.data(), converted.size());
        }
        m_keys.emplace(m_next.Key().data(), std::string_view(m_ansi.data(), m_ansi.size()), m_h,
                       m_structural);
        m_tablePlausible = m_structural && m_h.FileCount <= kMaxBankedFiles;
        if (m_tablePlausible)
            for (std::size_t i = 1; i <= m_h.FileCount; ++i)
                m_entries.push_back(m_scan.AddAt(m_h.OffsetOf(i)));
    }

    // Records to try the password on: up to kSampleSize, those with sound data first.
    std::vector<KeySample> SampleOf(const std::vector<std::size_t>& ids, bool crcKnown) const {
        std::vector<KeySample> sample;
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

    bool ObviouslyWrongPassword() {
        std::vector<std::size_t> listed;
        for (const auto& e : m_entries)
            if (e) listed.push_back(*e);
        return m_keys->ObviouslyWrong(*m_file, SampleOf(listed, false));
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
        const std::vector<KeySample> sample = SampleOf(preferred, true);
        m_sampleEmpty = sample.empty();
        return m_keys->Choose(*m_file, sample);
    }

    // What the scan found, read under the key: the plan's input but for the gaps.
    PlanInput Found(const SealContext& seal) {
        PlanInput in;
        in.length = m_length;
        in.headerUsed = m_report.headerUsed;
        in.tablePlausible = m_tablePlausible;
        in.fileCount = m_h.FileCount;
        in.needsReIndex = m_h.NeedsReIndex;
        in.entries = m_entries;
        for (std::size_t i = 1; i <= m_entries.size(); ++i)
            in.entryOffsets.push_back(m_h.OffsetOf(i));
        std::multimap<std::uint32_t, std::size_t> byImage;  // CRC of an image -> its record
        for (std::size_t id = 0; id < m_scan.Records().size(); ++id) {
            const ScannedRecord& r = m_scan.Records()[id];
            FoundRecord f;
            f.offset = r.offset;
            f.size = r.size;
            f.data = r.data;
            const RecordImage image = m_scan.Image(id);
            f.textsRead = RecordValid(image) && !CheckTexts(image, seal).bad;
            f.record = DecodeRecord(image, seal);
            if (!f.textsRead) {
                f.record.FileName.clear();
                f.record.Comment.clear();
                f.record.OriginalDir.clear();
            }
            f.sameAs = id;
            const std::uint32_t imageCrc = CrcUpdate(kCrcStart, image.data(), image.size());
            for (auto [it, end] = byImage.equal_range(imageCrc); it != end; ++it) {
                if (m_scan.Image(it->second) == image) {
                    f.sameAs = it->second;
                    break;
                }
            }
            if (f.sameAs == id) byImage.emplace(imageCrc, id);
            in.records.push_back(std::move(f));
        }
        return in;
    }

    // The records of the new bank in its order, each as it will be written: older versions
    // moved to their folder, files without a record given one. Plain sizes for the report.
    void Take(const RecoveryPlan& plan, const PlanInput& in, const SealContext& seal) {
        for (const std::size_t k : plan.taken) {
            RecoveryCandidate& c = m_report.candidates[k];
            const PlanSource& source = plan.sources[k];
            Taken t;
            if (source.isSpan) {
                const SpanProbe& p = in.spans[source.id];
                t.dataAt = p.span.from + kBankedFileHeaderSize;
                t.size = static_cast<std::uint32_t>(c.length - kBankedFileHeaderSize);
                BankedFileHeader rec;
                rec.Signature = S(kBankedFileSignature);
                rec.FileName = c.newName;
                rec.Folder = c.newFolder;
                rec.Size = t.size;
                rec.Crc = p.crc;
                RecordFault fault = RecordFault::None;
                t.image = EncodeRecord(rec, seal, /*sealComment=*/false, fault);
                PutLong(std::span<std::uint8_t>(t.image), record_offset::Size, t.size);
                PutLong(std::span<std::uint8_t>(t.image), record_offset::Crc, p.crc);
                c.record = rec;
                c.textsRead = true;
            } else {
                const FoundRecord& r = in.records[source.id];
                t.image = m_scan.Image(source.id);
                t.dataAt = r.offset + kBankedFileHeaderSize;
                t.size = r.size;
                if (!c.newFolder.empty())
                    PutText(std::span<std::uint8_t>(t.image), record_offset::Folder,
                            record_width::Folder, Utf8ToWindows1252(c.newFolder));
                c.plainSize = PlainSizeOf(*m_file, seal, t.dataAt, t.size);
            }
            m_taken.push_back(t);
        }
    }

    // The new bank's header: the old one's where it reads, else a fresh one; its folder table
    // holds every folder a taken file lies in.
    void PrepareHeader(const KeyTrial& key) {
        BankHeader& nh = m_next.header;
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
                if (CheckText(seal, line, header_width::BankComments) == Fit::Bad) line.clear();
        }
        for (const Taken& t : m_taken) {
            const std::string folder =
                Windows1252ToUtf8(GetText(std::span<const std::uint8_t>(t.image),
                                          record_offset::Folder, record_width::Folder));
            const auto has = [&folder](const auto& list) {
                return std::find(list.begin(), list.end(), folder) != list.end();
            };
            if (folder.empty() || folder == "\\" || has(nh.Folders) || has(m_report.foldersLost))
                continue;
            const auto free = std::find(nh.Folders.begin(), nh.Folders.end(), std::string());
            if (free == nh.Folders.end() ||
                seal.SealedLength(Utf8ToWindows1252(folder).size()) > header_width::Folders) {
                m_report.foldersLost.push_back(folder);
                continue;
            }
            *free = folder;
            m_report.foldersRebuilt.push_back(folder);
        }
    }

    // The new bank, written beside its name and put in place only where that is still free.
    void Write(ProgressScope& progress, std::uint64_t done, std::uint64_t total) {
        BankHeader& nh = m_next.header;
        Replacement out(m_fs, m_events, m_outputPath, NewBankShape(FileNamePart(m_outputPath)),
                        kOpRecover, /*plaintext=*/false);
        File& o = out.file();
        std::uint32_t largest = 0;
        for (const Taken& t : m_taken) largest = std::max(largest, t.size);
        std::vector<std::uint8_t> buf(std::min<std::size_t>(kCopyChunk * 32, largest));
        std::uint64_t pos = kBankHeaderSize;
        std::uint32_t fullCrc = kCrcStart;
        WriteBackPacer pacer(o, pos);
        const auto changed = [&] {
            Damaged(kOpRecover, m_damagedPath,
                    "The damaged bank changed while it was being recovered");
        };
        for (std::size_t k = 0; k < m_taken.size(); ++k) {
            Taken& t = m_taken[k];
            PutWord(std::span<std::uint8_t>(t.image), record_offset::BankIndex,
                    static_cast<std::uint16_t>(k + 1));
            nh.Offsets[k] = static_cast<std::uint32_t>(pos);
            o.WriteAt(pos, t.image.data(), t.image.size());
            fullCrc = CrcUpdate(fullCrc, t.image.data(), t.image.size());
            pos += kBankedFileHeaderSize;
            std::uint64_t from = t.dataAt;
            std::uint64_t left = t.size;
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
            if (CrcFinish(crc) != RecordCrc(t.image)) changed();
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
    std::vector<std::optional<std::size_t>> m_entries;  // the table's records, by bank index
    std::optional<KeySearch> m_keys;
    bool m_sampleEmpty = true;

    Bank m_next;  // the new bank: key, record
    SecureString m_ansi;
    std::vector<Taken> m_taken;  // the new bank's files, in its order
};

}  // namespace

RecoveryReport BankEngine::Recover(const std::string& damagedPath, std::string_view passwordUtf8,
                                   const std::string& outputPath) {
    return StepTagged(m_steps, [&]() -> RecoveryReport {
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
