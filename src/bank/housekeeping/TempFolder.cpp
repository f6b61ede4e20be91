/*
 * Finds, creates and checks the private temporary folder, reserves fresh file names in it, and
 * wipes what it holds. Location only computes the path; Path creates the folder when missing,
 * refuses it unless it is a real folder of this user's, and tightens its permissions, and
 * GenerateTempFile and Purge both start from Path. Purge walks the entries, wiping files through
 * WipeFile and copy folders through the copy-folder functions, and reports through a status
 * message and its returned lists. WipeFile overwrites a file twice with random bytes, syncs, then
 * removes it.
 */
#include "bank/housekeeping/TempFolder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>

#include "bank/BankIoError.h"

namespace cofferlane {
namespace {

constexpr std::string_view kTempOperation = "Creating temporary file";
constexpr std::size_t kWipeBlock = 30000;

std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 10; ++i) s += kDigits[rd() % (sizeof(kDigits) - 1)];
    return s;
}

}  // namespace

TempFolder::TempFolder(FileSystem& fs, std::string root) : m_fs(fs), m_root(std::move(root)) {}

std::string TempFolder::Location() const {
    std::string dir = m_root;
    if (dir.empty()) {
        const std::uint32_t uid = m_fs.CurrentUser();
        const char* run = std::getenv("XDG_RUNTIME_DIR");
        // Only a runtime folder that is this user's alone: in a shared one the first user's
        // "cofferlane" would lock every other user out.
        const EntryInfo runInfo = run && *run ? m_fs.Inspect(run) : EntryInfo{};
        // Mode & 022 rejects group or other write bits: a runtime folder of mode 0700 is used, one
        // of 0775 sends the folder under $TMPDIR.
        if (runInfo.type == EntryType::Directory && runInfo.owner == uid &&
            (runInfo.mode & 022) == 0) {
            dir = std::string(run) + "/cofferlane";
        } else {
            const char* tmp = std::getenv("TMPDIR");
            dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/cofferlane-" + std::to_string(uid);
        }
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string TempFolder::Path() const {
    const std::string dir = Location();
    EntryInfo info = m_fs.Inspect(dir);
    if (info.type == EntryType::Missing) {
        (void)m_fs.MakeDirectory(dir, 0700, kTempOperation);
        info = m_fs.Inspect(dir);
    }
    if (info.type != EntryType::Directory)
        throw BankIoError(IoErrorKind::Unsafe, std::string(kTempOperation), dir,
                          "The temporary folder is a link or not a folder");
    // Checked before the repair, so permissions of another user's folder are never changed.
    if (info.owner != m_fs.CurrentUser())
        throw BankIoError(IoErrorKind::Unsafe, std::string(kTempOperation), dir,
                          "The temporary folder belongs to another user");
    // Any group or other bit clears to 0700, e.g. 0755 becomes 0700.
    if ((info.mode & 077) != 0) m_fs.SetPermissions(dir, 0700, kTempOperation);
    return dir;
}

std::string TempFolder::GenerateTempFile() const {
    const std::string dir = Path();
    for (int attempt = 0;; ++attempt) {
        const std::string name = dir + "/BNK" + RandomSuffix() + ".tmp";
        try {
            (void)m_fs.Open(name, OpenMode::CreateNew, kTempOperation, true);
            return name;
        } catch (const BankIoError&) {
            // Retries only while the name exists (a clash), 21 names at most; a failure that left
            // no file, or the last clash, is rethrown.
            if (attempt >= 20 || m_fs.Inspect(name).type == EntryType::Missing) throw;
        }
    }
}

TempFolder::PurgeReport TempFolder::Purge(BankEvents& events) const {
    const std::string dir = Path();
    PurgeReport report;
    // Records a failure under the entry's path, preferring a BankIoError's Cause, and the loop
    // goes on.
    const auto failed = [&](const std::string& path, const std::exception& e) {
        const auto* io = dynamic_cast<const BankIoError*>(&e);
        report.left.push_back({path, io ? io->Cause() : std::string(e.what())});
    };
    for (const std::string& name : m_fs.List(dir, kTempOperation)) {
        const std::string path = dir + "/" + name;
        try {
            switch (m_fs.Inspect(path).type) {
                case EntryType::Missing:
                    break;  // vanished meanwhile
                case EntryType::Link:
                case EntryType::Other:
                    m_fs.Remove(path, kTempOperation);  // the link itself, never its target
                    report.wiped.push_back(path);
                    break;
                case EntryType::File:
                    if (WipeFile(path, events, m_fs))
                        report.wiped.push_back(path);
                    else
                        report.left.push_back(
                            {path, "another name (a hard link) still reaches its bytes"});
                    break;
                case EntryType::Directory: {
                    // Only copy folders are entered; any other folder is left whole and reported.
                    if (!IsCopyFolderName(name)) {
                        report.left.push_back({path, "a folder that Cofferlane did not make"});
                        break;
                    }
                    if (!TakeCopyFolder(path)) {
                        report.left.push_back(
                            {path, "its copies are in use by a running Cofferlane", false});
                        break;
                    }
                    if (ChangedCopy(m_fs, path)) {
                        // Let go at once so the folder stays for the next start to offer its
                        // changes.
                        ReleaseCopyFolder(path);
                        report.left.push_back(
                            {path,
                             "a changed copy that was never saved into its bank; the program "
                             "offers it to the bank at its next start",
                             false});
                        break;
                    }
                    WipeOutcome out = WipeFolderTree(path, events, m_fs);
                    if (out.left.empty()) report.wiped.push_back(path);
                    // Leftovers inside are reported path by path; the folder counts as wiped only
                    // without any.
                    report.left.insert(report.left.end(), out.left.begin(), out.left.end());
                    break;
                }
            }
        } catch (const std::exception& e) {
            failed(path, e);
        }
    }
    if (report.left.empty()) {
        events.StatusMessage("Temporary Files Purged");
    } else {
        std::string what;
        for (const LeftEntry& e : report.left)
            what += (what.empty() ? "" : "; ") + e.path + " (" + e.why + ")";
        // E.g. "Temporary files purged (2 wiped), except: /t/x (why)".
        events.StatusMessage("Temporary files purged (" + std::to_string(report.wiped.size()) +
                             " wiped), except: " + what);
    }
    return report;
}

std::string OtherNamesText(std::uint64_t links) {
    // `links` counts other names: 1 gives the singular text, 3 gives "3 other names (hard links)
    // still reach its bytes".
    return links == 1 ? "another name (a hard link) still reaches its bytes"
                      : std::to_string(links) + " other names (hard links) still reach its bytes";
}

bool WipeFile(const std::string& path, BankEvents& events, FileSystem& fs) {
    if (fs.Inspect(path).type != EntryType::File) return true;
    constexpr std::string_view op = "Wiping file";
    const auto file = fs.Open(path, OpenMode::ReadWrite, op, true);
    // Asked of the open file, not of the name: what is overwritten is what this descriptor
    // reaches, whatever the name points to by now.
    if (const FileMeta meta = file->Meta(); meta.known && meta.links > 1) {
        // links counts every name including this one, so links - 1 others are named.
        events.StatusMessage(path + " was not wiped: " + OtherNamesText(meta.links - 1));
        return false;
    }

    std::array<std::uint8_t, kWipeBlock> block{};
    std::random_device rd;
    std::mt19937 gen(rd());
    // Values 0 to 254, so the block never holds a 255 byte.
    std::uniform_int_distribution<int> below255(0, 254);
    for (auto& b : block) b = static_cast<std::uint8_t>(below255(gen));

    // Only the file's own bytes are overwritten: a write past its end needs room the disk may
    // not have (a full temporary folder is when wiping matters most), and would fail there.
    try {
        const std::uint64_t length = file->Size();
        // Twice: from offset 0, then from offset 1 so the block's seams move.
        for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{1}}) {
            // For 70000 bytes the first pass writes 30000 at 0, 30000 at 30000 and 10000 at 60000;
            // the second 30000 at 1, 30000 at 30001 and 9999 at 60001; an empty file gets no
            // writes.
            for (std::uint64_t at = start; at < length; at += kWipeBlock) {
                const auto n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kWipeBlock, length - at));
                file->WriteAt(at, block.data(), n);
            }
        }
        // The overwrite must reach the disk before the name goes, or it may never be written.
        file->Sync();
    } catch (const BankIoError& e) {
        // The plaintext must not stay under its name: cut it off and remove it all the same.
        file->Truncate(0);
        // Only a BankIoError from the writes or Sync reaches this fallback.
        events.StatusMessage(path + " could not be overwritten (" + e.Cause() +
                             "); it was emptied and removed instead");
    }
    events.ProcessPending();
    // Outside the try, so a failed removal throws to the caller instead of returning true.
    fs.Remove(path, op);
    return true;
}

}  // namespace cofferlane
