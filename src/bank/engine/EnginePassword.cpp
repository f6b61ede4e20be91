// Changing a bank's password (and, with it, its cipher code): every sealed text and every
// file's data is moved from the old key to the new one, into a complete new bank beside the
// old, through the one whole-bank rewrite path.

#include <algorithm>
#include <functional>

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/BankCodec.h"
#include "bank/format/BankCrc.h"
#include "bank/format/Windows1252.h"
#include "bank/storage/BankRewrite.h"
#include "bank/storage/LockedBank.h"
#include "cipher/SecureMemory.h"

namespace cofferlane {

using namespace engine;

namespace {

[[noreturn]] void TooLong(const std::string& path, const std::string& what) {
    throw BankIoError(IoErrorKind::TooLong, S(kOpPassword), path,
                      what + " would not fit its field under the new cipher; nothing was changed");
}

// A sealed text under the new key. An empty field stays empty and unsealed, as it was stored.
// `what` names the text in the refusal.
std::string Reseal(std::string_view sealed, const SealContext& from, const SealContext& to,
                   std::size_t width, const std::string& path,
                   const std::function<std::string()>& what) {
    if (sealed.empty()) return {};
    const SecureString plain = from.UnsealSecret(sealed);
    if (!FitsSealed(to, plain.size(), width)) TooLong(path, what());
    return to.SealString(std::string_view(plain.data(), plain.size()));
}

// A banked file as an error names it: by its name, which the user knows, not its bank index,
// a place in the table that the list does not show.
std::string Named(const RecordImage& image, const SealContext& from) {
    return "\"" + std::string(FileNamePart(DecodeRecord(image, from).FileName)) + "\"";
}

// The record as the new bank stores it: its three sealed texts under the new key and its
// bank index; Size and Crc are filled in once its data is written.
RecordImage ResealRecord(const RecordImage& image, const SealContext& from, const SealContext& to,
                         std::size_t index, const std::string& path) {
    RecordImage out = image;
    const std::span<std::uint8_t> v(out);
    const std::span<const std::uint8_t> in(image);
    const auto what = [&] { return "A text of the banked file " + Named(image, from); };
    for (const auto& [at, width] : kRecordSealedFields)
        PutText(v, at, width, Reseal(GetText(in, at, width), from, to, width, path, what));
    PutWord(v, record_offset::BankIndex, static_cast<std::uint16_t>(index));
    return out;
}

// The header on disk, refused when the fields that hold the key differ from the caller's:
// another process changed the password since the bank was opened, and data moved under a
// stale key would be lost.
BankHeader SameKeyOnDisk(File& file, const BankHeader& h) {
    HeaderImage image{};
    if (file.ReadAt(0, image.data(), image.size()) != image.size())
        Damaged(kOpPassword, h.BankPath, "The bank header is truncated");
    BankHeader disk;
    DecodeHeader(image, disk);
    RefuseChangedKey(h, disk, kOpPassword);
    return disk;
}

// Moves every live file into `out` under the new key, in bank-index order with no gaps, and
// writes `next`'s header last. The old data's CRC and padding are checked as it goes: data
// that fails them would be given a fresh CRC that hides the damage, so the change is refused.
void RekeyOn(LockedBank& locked, const RewritePlan& plan, const std::vector<RecordImage>& images,
             Bank& next, File& out) {
    BankEvents& ev = locked.events();
    File& old = locked.file();
    const BankHeader& h = locked.header();
    const SealContext& from = locked.bank().Seal();
    const SealContext& to = next.Seal();
    locked.Log("========== ChangePassword(" + S(FileNamePart(h.BankPath)) + ")");
    const bool fullCrc = h.FullCrcValid;
    const std::uint64_t total = plan.dataBytes + (fullCrc ? plan.newLength - kBankHeaderSize : 0);
    ProgressScope progress(ev, ProgressWindow::ReIndexing, "Changing Password...");
    // Large runs, as adding does; the plaintext lives only in this buffer, which zeroes itself.
    constexpr std::size_t kRun = kCopyChunk * 32;
    SecureBytes buf(kRun + 8);  // Final may add a block after the last run's plaintext
    std::uint64_t pos = kBankHeaderSize;
    std::uint64_t done = 0;
    WriteBackPacer pacer(out, pos);
    std::array<std::uint32_t, kMaxBankedFiles> offsets{};
    for (std::size_t i = 1; i <= h.FileCount; ++i) {
        const auto damaged = [&](const std::string& why) {
            Damaged(kOpPassword, h.BankPath,
                    "The banked file " + Named(plan.records[i - 1].image, from) + " " + why +
                        "; the password was not changed");
        };
        RecordImage image = images[i - 1];
        const std::uint64_t recordAt = pos;
        offsets[i - 1] = static_cast<std::uint32_t>(recordAt);
        pos += kBankedFileHeaderSize;
        SealStream unseal = from.BeginUnseal();
        SealStream seal = to.BeginSeal();
        std::uint32_t oldCrc = kCrcStart;
        std::uint32_t newCrc = kCrcStart;
        std::uint64_t at = std::uint64_t{h.OffsetOf(i)} + kBankedFileHeaderSize;
        std::uint64_t left = plan.records[i - 1].size();
        while (left > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kRun, left));
            if (old.ReadAt(at, buf.data(), n) != n) damaged("ends early");
            oldCrc = CrcUpdate(oldCrc, buf.data(), n);
            at += n;
            left -= n;
            if (left > 0) {
                unseal.Update(buf.data(), n);
                seal.Update(buf.data(), n);
            } else {
                // The last block carries the padding: its last byte counts 1 to 8 pad bytes.
                // The new padding is made afresh, as adding the plaintext would make it.
                (void)unseal.FinalUnseal(buf.data(), n);
                const std::size_t pad = buf[n - 1];
                if (pad < 1 || pad > 8) damaged("has damaged padding");
                if (seal.Final(buf.data(), n - pad) != n) damaged("has damaged padding");
            }
            newCrc = CrcUpdate(newCrc, buf.data(), n);
            out.WriteAt(pos, buf.data(), n);
            pos += n;
            pacer.Wrote(pos);
            done += n;
            progress.Step(done, total);
            ev.ProcessPending();
        }
        if (CrcFinish(oldCrc) != RecordCrc(plan.records[i - 1].image))
            damaged("fails its CRC check");
        PutLong(std::span<std::uint8_t>(image), record_offset::Crc, CrcFinish(newCrc));
        out.WriteAt(recordAt, image.data(), image.size());
    }
    BankHeader& nh = next.header;
    nh.Offsets = offsets;
    nh.NeedsReIndex = false;
    nh.FullCrcValid = fullCrc;
    if (fullCrc) {
        // A full-file CRC that was good stays good: it is taken over the new file as written.
        std::uint32_t crc = kCrcStart;
        for (std::uint64_t at = kBankHeaderSize; at < pos;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kRun, pos - at));
            if (out.ReadAt(at, buf.data(), want) != want)
                throw BankIoError(IoErrorKind::Other, S(kOpPassword), h.BankPath,
                                  "The new bank could not be read back");
            crc = CrcUpdate(crc, buf.data(), want);
            at += want;
            done += want;
            progress.Step(done, total);
            ev.ProcessPending();
        }
        nh.FullCrc = CrcFinish(crc);
    }
    locked.Log("There are " + std::to_string(h.FileCount) + " file in the bank");
    WriteHeaderTo(ev, out, next);  // also syncs the new file
}

}  // namespace

void BankEngine::ChangePassword(Bank& bank, std::string_view newPasswordUtf8,
                                std::optional<std::uint16_t> newCipherCode) {
    return StepTagged(m_steps, [&]() -> void {
        m_events.CurrentOperation(kOpPassword);
        const std::uint16_t code = newCipherCode.value_or(bank.header.CipherCode);
        if (!IsCipherCode(code))
            throw BankIoError(IoErrorKind::Other, S(kOpPassword), bank.header.BankPath,
                              "Unknown cipher code " + std::to_string(code));
        RefuseReadOnly(bank, kOpPassword);
        BankRewrite rewrite(m_fs, m_events, bank, kOpPassword);
        LockedBank& locked = rewrite.Locked();
        const BankHeader disk = SameKeyOnDisk(locked.file(), bank.header);
        const RewritePlan plan = PlanRewrite(locked, kOpPassword, "given a new password");

        // The bank under its new key, built beside the caller's, which stays as it is until
        // the new file is in place. Every text is resealed before anything is written, so a
        // text the new cipher cannot hold refuses the change at once.
        Bank next;
        next.header = bank.header;
        next.header.CipherCode = code;
        // The attempt log as the file has it: attempts recorded since the bank was opened stay.
        next.header.AttemptsPending = disk.AttemptsPending;
        next.header.AttemptCount = disk.AttemptCount;
        next.header.AttemptLog = disk.AttemptLog;
        next.SealPassword(newPasswordUtf8, kOpPassword);
        const SealContext& from = bank.Seal();
        const SealContext& to = next.Seal();
        const std::string& path = bank.header.BankPath;
        for (std::size_t line = 0; line < kCommentLines; ++line)
            next.header.BankComments[line] =
                Reseal(bank.header.BankComments[line], from, to, header_width::BankComments, path,
                       [line] { return "Bank comment line " + std::to_string(line + 1); });
        for (const std::string& folder : next.header.Folders) {
            const std::size_t plain = Utf8ToWindows1252(folder).size();
            if (!folder.empty() && !FitsSealed(to, plain, header_width::Folders))
                TooLong(path, "Folder " + folder);
        }
        std::vector<RecordImage> images;
        images.reserve(plan.records.size());
        for (std::size_t i = 1; i <= plan.records.size(); ++i)
            images.push_back(ResealRecord(plan.records[i - 1].image, from, to, i, path));

        RekeyOn(locked, plan, images, next, rewrite.Beside());
        // The caller holds the new key the moment the new bank is in place, so that nothing
        // after this point (a failed folder sync, a cancel from the events) can part them.
        try {
            rewrite.Commit();
        } catch (...) {
            if (rewrite.InPlace()) bank = std::move(next);
            throw;
        }
        bank = std::move(next);
        m_events.StatusMessage("The bank's password was changed");
        // Everything in the old file was sealed under the old key: none of it is left behind.
        rewrite.OverwriteOld(0, {});
    });
}

}  // namespace cofferlane
