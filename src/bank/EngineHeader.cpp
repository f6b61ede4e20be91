// Creating and opening banks, the header and the bank comment.

#include <random>

#include "BankEngine.h"
#include "EngineInternal.h"
#include "LockedBank.h"
#include "Replacement.h"
#include "Windows1252.h"
#include "cipher/Sealing.h"
#include "cipher/SecureMemory.h"

namespace cofferlane {

using namespace engine;

// Gives the text shown for a failed header check. Ok maps to an empty string.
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

BankEngine::BankEngine(BankEvents& events, FileSystem& fs) : m_steps(events), m_fs(fs) {}

bool BankEngine::CreateBank(Bank& bank, bool replaceExisting) {
    return Stamped(m_steps, [&]() -> bool {
        m_events.CurrentOperation(kOpCreate);
        m_events.LogMessage("========== CreateBank(" + S(FileNamePart(bank.record.BankPath)) + ")");
        BankHeader& h = bank.record;
        if (h.BankPath.empty()) return false;
        for (auto& f : h.Folders) f.clear();
        h.FullCrcValid = false;
        h.Version = kBankVersion;
        h.NeedsReIndex = false;
        std::random_device rd;
        // Fills every IV byte from index 1 up with fresh random values. Index 0 is left as it is.
        for (std::size_t i = 1; i < h.IvText.size(); ++i)
            h.IvText[i] = static_cast<std::uint8_t>(rd() % 255);
        h.AttemptsPending = false;

        // A bank reached through a link is replaced where the link points.
        const std::string target = m_fs.Resolve(h.BankPath);
        // A bank already there is replaced only if nobody is using it.
        std::unique_ptr<File> old;
        if (m_fs.Inspect(target).type == EntryType::File)
            old = OpenLocked(m_fs, target, false, kOpCreate);

        // The new header goes to a separate file, and Commit puts it in the target's place. An
        // interrupted create leaves the old bank as it was.
        Replacement out(m_fs, m_events, target, NewBankShape(FileNamePart(target)), kOpCreate,
                        /*plaintext=*/false);
        WriteHeaderTo(m_events, out.file(), bank);
        m_events.CurrentOperation(kOpCreate);
        out.Commit(replaceExisting);
        return true;
    });
}

HeaderStatus BankEngine::ReadHeader(Bank& bank) {
    return Stamped(m_steps, [&]() -> HeaderStatus {
        m_events.CurrentOperation(kOpReadHeader);
        // With no path, the bank is reported as not a bank without touching the file system.
        if (bank.record.BankPath.empty()) return HeaderStatus::NotABank;
        LockedBank locked(m_events, m_fs, bank, false, kOpReadHeader);
        return locked.ReadHeader();
    });
}

void BankEngine::WriteHeader(Bank& bank) {
    return Stamped(m_steps, [&]() -> void {
        m_events.CurrentOperation(kOpWriteHeader);
        LockedBank locked(m_events, m_fs, bank, true, kOpWriteHeader);
        // Reloads under the write lock before writing.
        locked.Refresh(kOpWriteHeader);
        locked.WriteHeader();
    });
}

bool BankEngine::CheckBankPassword(Bank& bank, std::string_view passwordUtf8) {
    std::string ansi = Utf8ToWindows1252(passwordUtf8);
    const bool ok = CheckPassword(ansi, bank.record.SealedPassword, bank.record.CipherCode,
                                  bank.record.IvTextValue());
    // The converted password copy is zeroed once it has been checked.
    SecureZero(ansi.data(), ansi.size());
    return ok;
}

OpenResult BankEngine::OpenBank(Bank& bank, std::string_view path, std::string_view passwordUtf8) {
    return Stamped(m_steps, [&]() -> OpenResult {
        // Clears any earlier bank state first, so a failed open leaves nothing of the previous
        // bank.
        bank.Reset();
        bank.SetPassword(passwordUtf8);
        bank.record.BankPath = S(path);
        OpenResult result;
        {
            LockedBank locked(m_events, m_fs, bank, false, kOpReadHeader);
            switch (locked.ReadHeader()) {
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
                if (bank.record.FullCrcValid)
                    result.fullCrcMismatch = locked.FullCrc() != bank.record.FullCrc;
                return result;
            }
        }
        result.status = OpenStatus::WrongPassword;
        try {
            result.attemptRecorded = RecordFailedAttempt(bank, passwordUtf8);
        } catch (const BankIoError& e) {
            // A bank we may read but not write still refuses the password; the attempt just
            // cannot be recorded, and the caller says so.
            if (e.Kind() != IoErrorKind::AccessDenied) throw;
            m_events.LogMessage("The failed attempt could not be recorded: " + e.Cause());
        }
        return result;
    });
}

std::string BankEngine::BankComment(Bank& bank, std::size_t line) {
    // Comment lines are numbered from 1. A line outside the range gives an empty string.
    if (line < 1 || line > kCommentLines) return {};
    const std::string& sealed = bank.record.BankComments[line - 1];
    if (sealed.empty()) return {};
    return Windows1252ToUtf8(bank.Seal().UnsealString(sealed));
}

void BankEngine::SetBankComment(Bank& bank, std::size_t line, std::string_view textUtf8) {
    return Stamped(m_steps, [&]() -> void {
        if (line < 1 || line > kCommentLines) return;
        const std::string ansi = Utf8ToWindows1252(textUtf8);
        // An empty text clears the line instead of sealing an empty string.
        if (ansi.empty()) {
            bank.record.BankComments[line - 1].clear();
            return;
        }
        std::string sealed = bank.Seal().SealString(ansi);
        // The limit applies to the sealed form, which is the width the header field can hold.
        if (sealed.size() > 250)
            throw BankIoError(IoErrorKind::TooLong, S(kOpWriteHeader), bank.record.BankPath,
                              "Comment line " + std::to_string(line) + " is too long to be stored");
        // Only the in-memory record changes here; nothing is written to the bank file.
        bank.record.BankComments[line - 1] = std::move(sealed);
    });
}

}  // namespace cofferlane
