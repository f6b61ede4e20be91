// Creating and opening banks, the header and the bank comment.

#include <random>

#include "bank/BankEngine.h"
#include "bank/engine/EngineInternal.h"
#include "bank/format/Windows1252.h"
#include "bank/storage/Journal.h"
#include "bank/storage/LockedBank.h"
#include "bank/storage/Replacement.h"
#include "cipher/Sealing.h"
#include "cipher/SecureMemory.h"

namespace cofferlane {

using namespace engine;

// Ok maps to an empty string, and so does any value outside the four listed.
std::string_view ResultText(HeaderStatus status) noexcept {
    switch (status) {
        case HeaderStatus::Ok:
            return "";
        case HeaderStatus::NotABank:
            return "Not A Real Bank File!!!";
        case HeaderStatus::VersionConflict:
            return "Version Problem";
        case HeaderStatus::Damaged:
            return "Damaged Bank File!!!";
    }
    return "";
}

// No maps to an empty string. The other texts are worded to follow "open for reading only: " in
// OpenBank's status message.
std::string_view ReadOnlyText(ReadOnly why) noexcept {
    switch (why) {
        case ReadOnly::No:
            return "";
        case ReadOnly::FileNotWritable:
            return "the bank file cannot be written (it is read-only)";
        case ReadOnly::FolderNotWritable:
            return "its folder cannot be written, and every change writes a journal beside the "
                   "bank first";
        case ReadOnly::HeaderDamaged:
            return "the bank header is damaged (its checksum does not match)";
    }
    return "";
}

BankEngine::BankEngine(BankEvents& events, FileSystem& fs) : m_steps(events), m_fs(fs) {}

// Resets the caller's header for a fresh bank, builds the file beside its target through
// Replacement, and only then commits it over any old file. An empty path returns false before any
// header field is touched.
bool BankEngine::CreateBank(Bank& bank, Existing existing) {
    return StepTagged(m_steps, [&]() -> bool {
        m_events.CurrentOperation(kOpCreate);
        m_events.LogMessage("========== CreateBank(" + S(FileNamePart(bank.header.BankPath)) + ")");
        BankHeader& h = bank.header;
        if (h.BankPath.empty()) return false;
        for (auto& f : h.Folders) f.clear();
        h.FullCrcValid = false;
        h.Version = kBankVersion;
        h.NeedsReIndex = false;
        std::random_device rd;
        // Index 0 is left as it was. Each other byte is rd() % 255, so it runs from 0 to 254 and
        // is never 255.
        for (std::size_t i = 1; i < h.IvText.size(); ++i)
            h.IvText[i] = static_cast<std::uint8_t>(rd() % 255);
        h.AttemptsPending = false;

        // A bank reached through a link is replaced where the link points.
        const std::string target = m_fs.Resolve(h.BankPath);
        // A bank already there is replaced only if nobody is using it.
        std::unique_ptr<File> old;
        if (m_fs.Inspect(target).type == EntryType::File)
            old = OpenLocked(m_fs, target, false, kOpCreate);
        // Looked at under the lock, just before the rename: a bank that took the name since
        // the caller asked is not lost to an empty one.
        if (old && existing == Existing::ReplaceUnlessBank) {
            HeaderImage image{};
            const std::size_t n = old->ReadAt(0, image.data(), image.size());
            // The header is judged on the bytes actually read. Any verdict other than NotABank,
            // Damaged and VersionConflict included, counts as a bank and stops creation.
            if (CheckHeaderImage(image, n, old->Size()).status != HeaderStatus::NotABank)
                throw BankIoError(IoErrorKind::Exists, S(kOpCreate), target,
                                  "This is a Cofferlane bank: a new bank does not replace it");
        }
        // replace is true for Replace, and true for ReplaceUnlessBank only when an old file was
        // found; otherwise it is false.
        const bool replace =
            existing == Existing::Replace || (existing == Existing::ReplaceUnlessBank && old);

        Replacement out(m_fs, m_events, target, NewBankShape(FileNamePart(target)), kOpCreate,
                        /*plaintext=*/false);
        WriteHeaderTo(m_events, out.file(), bank);
        m_events.CurrentOperation(kOpCreate);
        out.Commit(replace);
        // A journal the replaced bank left means nothing for the new one.
        if (old) {
            const std::string journal = JournalPath(target);
            const EntryInfo info = m_fs.Inspect(journal);
            // Only a regular file with a single link, owned by the current user, is removed;
            // anything else at the journal path is left alone.
            if (info.type == EntryType::File && info.links == 1 && info.owner == m_fs.CurrentUser())
                m_fs.Remove(journal, kOpCreate);
        }
        return true;
    });
}

HeaderStatus BankEngine::ReadHeader(Bank& bank) {
    return StepTagged(m_steps, [&]() -> HeaderStatus {
        m_events.CurrentOperation(kOpReadHeader);
        // An empty path is answered NotABank without touching the file system; otherwise the
        // header is read under a read lock.
        if (bank.header.BankPath.empty()) return HeaderStatus::NotABank;
        LockedBank locked(m_events, m_fs, bank, false, kOpReadHeader);
        return locked.ReadHeader();
    });
}

// change runs after ReadForChange, so it edits the header as it now is on disk rather than a stale
// copy, and the write follows within the same lock.
void BankEngine::ChangeHeader(Bank& bank, const std::function<void(Bank&)>& change) {
    return StepTagged(m_steps, [&]() -> void {
        m_events.CurrentOperation(kOpWriteHeader);
        RefuseReadOnly(bank, kOpWriteHeader);
        LockedBank locked(m_events, m_fs, bank, true, kOpWriteHeader);
        locked.ReadForChange(kOpWriteHeader);
        change(bank);
        locked.WriteHeader();
    });
}

BankFileCheck BankEngine::CheckBankFile(const std::string& path) {
    return StepTagged(m_steps, [&]() -> BankFileCheck {
        m_events.CurrentOperation(kOpReadHeader);
        // A throwaway Bank holds the path, so the caller's bank is never touched.
        Bank probe;
        probe.header.BankPath = path;
        LockedBank locked(m_events, m_fs, probe, false, kOpReadHeader);
        HeaderImage image{};
        const std::size_t n = locked.file().ReadAt(0, image.data(), image.size());
        BankHeader decoded;
        const HeaderCheck check = CheckHeaderImage(image, n, locked.file().Size(), &decoded);
        BankFileCheck result{check.status, check.reason, std::nullopt};
        // fileCount stays empty unless the header checks Ok.
        if (check.status == HeaderStatus::Ok) result.fileCount = decoded.FileCount;
        return result;
    });
}

bool BankEngine::CheckBankPassword(Bank& bank, std::string_view passwordUtf8) {
    std::string ansi = Utf8ToWindows1252(passwordUtf8);
    const bool ok = CheckPassword(ansi, bank.header.SealedPassword, bank.header.CipherCode,
                                  bank.header.IvTextValue());
    // The Windows-1252 copy of the password is zeroed once the check is done.
    SecureZero(ansi.data(), ansi.size());
    return ok;
}

OpenResult BankEngine::OpenBank(Bank& bank, std::string_view path, std::string_view passwordUtf8) {
    return StepTagged(m_steps, [&]() -> OpenResult {
        // The bank is cleared and given the new password and path before anything is read, so a
        // failed open leaves it reset rather than holding the previous bank.
        bank.Reset();
        bank.SetPassword(passwordUtf8);
        bank.header.BankPath = S(path);
        OpenResult result;
        {
            LockedBank locked(m_events, m_fs, bank, false, kOpReadHeader);
            const HeaderStatus header = locked.ReadHeader();
            // The lock's problem text is kept whatever the header status, Ok included.
            result.reason = locked.Problem();
            switch (header) {
                case HeaderStatus::Ok:
                    break;
                case HeaderStatus::NotABank:
                    result.status = OpenStatus::NotABank;
                    return result;
                case HeaderStatus::VersionConflict:
                    result.status = OpenStatus::VersionConflict;
                    return result;
                case HeaderStatus::Damaged:
                    result.status = OpenStatus::Damaged;
                    return result;
            }
            if (CheckBankPassword(bank, passwordUtf8)) {
                result.status = OpenStatus::Opened;
                // The full CRC is compared only when the header says one was stored; otherwise
                // fullCrcMismatch keeps its default.
                if (bank.header.FullCrcValid)
                    result.fullCrcMismatch = locked.FullCrc() != bank.header.FullCrc;
                // Only now, with the folder names unsealed under the right key, can the header's
                // own checksum be taken as its writer took it.
                const std::string target = m_fs.Resolve(bank.header.BankPath);
                // The first reason that holds wins: a damaged header outranks a read-only file,
                // which outranks a read-only folder.
                if (!locked.HeaderCrcHolds())
                    result.readOnly = ReadOnly::HeaderDamaged;
                else if (!m_fs.CanWrite(target))
                    result.readOnly = ReadOnly::FileNotWritable;
                else if (!m_fs.CanWrite(DirectoryOf(target)))
                    result.readOnly = ReadOnly::FolderNotWritable;
                // The reason is kept on the bank, which later calls receive, so it outlives this
                // call.
                bank.readOnly = result.readOnly;
                if (result.readOnly != ReadOnly::No)
                    m_events.StatusMessage("The bank is open for reading only: " +
                                           S(ReadOnlyText(result.readOnly)));
                return result;
            }
        }
        // This is reached only when the password check fails; by then the inner block has already
        // released the read lock.
        result.status = OpenStatus::WrongPassword;
        // An attempt that cannot be written is not tried: the reason is the answer.
        const std::string target = m_fs.Resolve(bank.header.BankPath);
        // The same file-then-folder order as above decides which reason is given.
        if (!m_fs.CanWrite(target)) {
            result.attemptNotRecorded = "the bank is read-only";
        } else if (!m_fs.CanWrite(DirectoryOf(target))) {
            result.attemptNotRecorded = "the bank's folder is read-only";
        } else {
            try {
                result.attemptRecorded = RecordFailedAttempt(bank, passwordUtf8);
                if (!result.attemptRecorded)
                    result.attemptNotRecorded = "the bank header could no longer be read";
            } catch (const BankIoError& e) {
                // A bank we may read but not write still refuses the password; the attempt
                // just cannot be recorded, and the caller says so.
                if (e.Kind() != IoErrorKind::AccessDenied) throw;
                result.attemptNotRecorded = e.Cause();
                m_events.LogMessage("The failed attempt could not be recorded: " + e.Cause());
            }
        }
        return result;
    });
}

// Reads the in-memory header only, with no lock or disk access. Lines run from 1 to kCommentLines,
// and an out-of-range line or an empty field gives an empty string.
std::string BankEngine::BankComment(Bank& bank, std::size_t line) {
    if (line < 1 || line > kCommentLines) return {};
    const std::string& sealed = bank.header.BankComments[line - 1];
    if (sealed.empty()) return {};
    return Windows1252ToUtf8(bank.Seal().UnsealString(sealed));
}

// Changes only the in-memory header; nothing here writes the file. An out-of-range line is ignored
// silently. Text that is empty after conversion clears the field unsealed, and text too long once
// sealed throws TooLong naming the 1-based line.
void BankEngine::SetBankComment(Bank& bank, std::size_t line, std::string_view textUtf8) {
    return StepTagged(m_steps, [&]() -> void {
        if (line < 1 || line > kCommentLines) return;
        const std::string ansi = Utf8ToWindows1252(textUtf8);
        if (ansi.empty()) {
            bank.header.BankComments[line - 1].clear();
            return;
        }
        if (!FitsSealed(bank.Seal(), ansi.size(), header_width::BankComments))
            throw BankIoError(IoErrorKind::TooLong, S(kOpWriteHeader), bank.header.BankPath,
                              "Comment line " + std::to_string(line) + " is too long to be stored");
        bank.header.BankComments[line - 1] = bank.Seal().SealString(ansi);
    });
}

}  // namespace cofferlane
