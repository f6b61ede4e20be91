/*
 * Creates, locks, wipes and sweeps the folders that hold decrypted copies, and keeps a small note
 * beside an opened file's copy. MakeCopyFolder creates a randomly named folder and takes an
 * exclusive flock on it. A process-wide map keeps each folder's locked descriptor until
 * WipeFolderTree or ReleaseCopyFolder closes it. Sweeps first take a folder's lock so that folders
 * a live process holds are skipped, then ask ChangedCopy, which compares the note's digest with a
 * fresh digest of the copy, and wipe only unchanged folders; WipeInside recurses and collects what
 * could not go instead of stopping.
 */
#include "bank/housekeeping/CopyFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "bank/BankIoError.h"
#include "bank/housekeeping/TempFolder.h"
#include "cipher/TSHA.h"

namespace cofferlane {

namespace {

constexpr std::string_view kWipeStep = "Wiping decrypted copies";
// Programs make folders inside their documents' folder (lock files, autosaves), not towers.
constexpr int kMaxDepth = 64;

// The folders this process holds, with the descriptor that carries the lock. Copies are made
// on the bank worker and wiped on either thread.
struct Held {
    std::mutex lock;
    // Keyed by the exact path string, so "t/open-1" and "t/open-1/" would be separate entries; the
    // int is the descriptor whose open file carries the flock.
    std::map<std::string, int> folders;
};

// A function-local static, built on first use and shared by every caller in the process.
Held& Holdings() {
    static Held held;
    return held;
}

// Closing the descriptor is what drops the flock; a folder not in the map is ignored, so letting
// go twice is harmless.
void LetGo(const std::string& folder) {
    Held& held = Holdings();
    const std::lock_guard guard(held.lock);
    if (const auto it = held.folders.find(folder); it != held.folders.end()) {
        ::close(it->second);
        held.folders.erase(it);
    }
}

std::string Reason(const std::exception& e) {
    if (const auto* io = dynamic_cast<const BankIoError*>(&e)) return io->Cause();
    return e.what();
}

// Empties `folder` (not the folder itself) into `out`.
void WipeInside(const std::string& folder, BankEvents& events, FileSystem& fs, int depth,
                WipeOutcome& out) {
    std::vector<std::string> names;
    try {
        names = fs.List(folder, kWipeStep);
    } catch (const std::exception& e) {
        out.left.push_back({folder, "its entries cannot be read: " + Reason(e)});
        // An unreadable folder is recorded once and none of its contents is attempted.
        return;
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        try {
            // A link to a folder lands in the Link case, so what it leads to is never entered or
            // wiped.
            switch (fs.Inspect(path).type) {
                case EntryType::Missing:
                    break;  // gone meanwhile
                case EntryType::File:
                    // WipeFile returns false only when another hard link reaches the bytes, which
                    // then stay untouched.
                    if (WipeFile(path, events, fs))
                        ++out.files;
                    else
                        out.left.push_back({path, "another name (a hard link) reaches its bytes"});
                    break;
                case EntryType::Directory:
                    // Calls at depth 0 through 63 may descend, so folders up to 64 levels below
                    // the top are emptied; one 65 levels down is recorded and not entered.
                    if (depth >= kMaxDepth) {
                        out.left.push_back({path, "folders nested too deep"});
                        break;
                    }
                    WipeInside(path, events, fs, depth + 1, out);
                    // When the folder could not be emptied and this removal throws, the catch
                    // below records it too, so leftovers appear together with the folders holding
                    // them.
                    fs.RemoveDirectory(path, kWipeStep);
                    break;
                case EntryType::Link:
                case EntryType::Other:
                    fs.Remove(path, kWipeStep);  // the link itself, never what it leads to
                    break;
            }
        } catch (const std::exception& e) {
            // One entry's failure is recorded and the loop goes on with the next name.
            out.left.push_back({path, Reason(e)});
        }
    }
}

}  // namespace

bool IsCopyFolderName(std::string_view name) {
    // Only the prefix is checked; the random number after it is not.
    return name.starts_with(kDragFolderPrefix) || name.starts_with(kOpenFolderPrefix);
}

int LockFolder(const std::string& folder) {
    // O_NOFOLLOW fails the open when the last component is a symbolic link, O_DIRECTORY when it is
    // not a folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // LOCK_NB returns at once instead of waiting; since flock locks belong to an open file
    // description, another descriptor of this same process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string MakeCopyFolder(FileSystem& fs, std::string_view prefix, std::string_view operation) {
    const std::string root = TempFolder(fs).Path();
    std::random_device rd;
    // A false return from MakeDirectory is taken as a name clash and retried with a fresh random
    // number, 21 attempts (0 through 20) in all.
    for (int attempt = 0;; ++attempt) {
        const std::string folder = root + "/" + std::string(prefix) + std::to_string(rd());
        if (fs.MakeDirectory(folder, 0700, operation)) {
            // If another process has locked the new folder first, it is refused with Unsafe.
            const int fd = LockFolder(folder);
            if (fd < 0)
                throw BankIoError(IoErrorKind::Unsafe, std::string(operation), folder,
                                  "The new folder could not be held");
            Held& held = Holdings();
            const std::lock_guard guard(held.lock);
            held.folders[folder] = fd;
            return folder;
        }
        if (attempt >= 20)
            throw BankIoError(IoErrorKind::Exists, std::string(operation), folder,
                              "No free folder name for the copies");
    }
}

WipeOutcome WipeFolderTree(const std::string& folder, BankEvents& events, FileSystem& fs) {
    WipeOutcome out;
    // A missing path or a non-folder is not touched, but the lock is still let go below.
    if (fs.Inspect(folder).type == EntryType::Directory) {
        WipeInside(folder, events, fs, 0, out);
        // The top folder is removed only when nothing inside was left.
        if (out.left.empty()) {
            try {
                fs.RemoveDirectory(folder, kWipeStep);
            } catch (const std::exception& e) {
                out.left.push_back({folder, Reason(e)});
            }
        }
    }
    // Runs whether or not the wipe finished, so a folder with leftovers is no longer held and a
    // later sweep by any process may take it.
    LetGo(folder);
    return out;
}

void WipeCopyFolder(const std::string& folder, BankEvents& events, FileSystem& fs) {
    const WipeOutcome out = WipeFolderTree(folder, events, fs);
    if (out.left.empty()) return;
    std::string what;
    for (const LeftEntry& e : out.left)
        what += (what.empty() ? "" : "; ") + e.path + " (" + e.why + ")";
    throw BankIoError(IoErrorKind::Other, std::string(kWipeStep), folder,
                      "Not everything could be wiped; left: " + what);
}

bool TakeCopyFolder(const std::string& folder) {
    // A folder this process already holds is refused without touching its entry or descriptor.
    if (HoldsCopyFolder(folder)) return false;
    const int fd = LockFolder(folder);
    if (fd < 0) return false;  // a running program's copies
    // Held while it is wiped; the wipe lets go of it.
    Held& held = Holdings();
    const std::lock_guard guard(held.lock);
    held.folders[folder] = fd;
    return true;
}

std::size_t SweepCopyFolders(FileSystem& fs, BankEvents& events, bool ours) {
    const TempFolder temp(fs);
    // Checks Location first, so a sweep never creates the temporary folder; Path below still
    // checks owner and permissions and may throw.
    if (fs.Inspect(temp.Location()).type != EntryType::Directory) return 0;
    const std::string root = temp.Path();
    std::size_t wiped = 0;
    std::vector<LeftEntry> left;
    for (const std::string& name : fs.List(root, kWipeStep)) {
        if (!IsCopyFolderName(name)) continue;
        const std::string folder = root + "/" + name;
        if (fs.Inspect(folder).type != EntryType::Directory) continue;
        // With ours, a folder this process holds skips TakeCopyFolder and is wiped; without ours,
        // TakeCopyFolder returns false for it and it is skipped, like one another process holds.
        if (!(ours && HoldsCopyFolder(folder)) && !TakeCopyFolder(folder)) continue;
        if (ChangedCopy(fs, folder)) {
            // This also lets go of a folder this process held before the sweep.
            ReleaseCopyFolder(folder);  // its changes are offered to the bank at the next start
            continue;
        }
        WipeOutcome out = WipeFolderTree(folder, events, fs);
        if (out.left.empty())
            ++wiped;
        else
            left.insert(left.end(), out.left.begin(), out.left.end());
    }
    if (!left.empty()) {
        std::string what;
        for (const LeftEntry& e : left)
            what += (what.empty() ? "" : "; ") + e.path + " (" + e.why + ")";
        throw BankIoError(IoErrorKind::Other, std::string(kWipeStep), root,
                          "Not everything could be wiped; left: " + what);
    }
    return wiped;
}

bool HoldsCopyFolder(const std::string& folder) {
    Held& held = Holdings();
    const std::lock_guard guard(held.lock);
    return held.folders.count(folder) != 0;
}

void ReleaseCopyFolder(const std::string& folder) {
    LetGo(folder);
}

namespace {

constexpr std::string_view kNoteStep = "Keeping a note beside a decrypted copy";
constexpr std::string_view kNoteHeader = "cofferlane-copy 1";

// Paths may hold any byte but NUL, a line break included: the note keeps them in hex.
std::string Hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Lower-case, high nibble first: "/a" becomes "2f61".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::string> Unhex(std::string_view hex) {
    // Accepts only what Hex writes: an odd length or an upper-case digit yields nullopt, so "2F"
    // is refused while "2f" gives "/".
    if (hex.size() % 2 != 0) return std::nullopt;
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]);
        const int lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

}  // namespace

void WriteCopyNote(FileSystem& fs, const std::string& folder, const CopyNote& note) {
    // Bank path and name are hex so no value can add a line; each line is a key, one space, then
    // the value.
    const std::string text = std::string(kNoteHeader) + "\nbank " + Hex(note.bank) + "\nstamp " +
                             std::to_string(note.fingerprint) + "\ndigest " + note.digest +
                             "\nname " + Hex(note.name) + "\n";
    const std::string path = folder + "/" + std::string(kCopyNoteName);
    // Written under a side name and renamed over the note, so a reader sees the whole old note or
    // the whole new one.
    const std::string fresh = path + ".new";
    {
        const auto file = fs.Open(fresh, OpenMode::CreateReplace, kNoteStep, true);
        // Cuts off anything an earlier ".new" may still hold past the new text.
        file->Truncate(0);
        file->WriteAt(0, text.data(), text.size());
        // Synced before the rename, so the name never reaches a note whose bytes are not on disk.
        file->Sync();
    }
    fs.Rename(fresh, path, kNoteStep);
}

std::optional<CopyNote> ReadCopyNote(FileSystem& fs, const std::string& folder) {
    try {
        const std::string path = folder + "/" + std::string(kCopyNoteName);
        if (fs.Inspect(path).type != EntryType::File) return std::nullopt;
        const auto file = fs.Open(path, OpenMode::Read, kNoteStep, true);
        // At most 64 KiB is read; later lines of a longer note are ignored.
        std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file->Size(), 65536)),
                         '\0');
        text.resize(file->ReadAt(0, text.data(), text.size()));
        CopyNote note;
        bool header = false;
        bool bank = false;
        bool name = false;
        std::size_t at = 0;
        while (at < text.size()) {
            // The last line needs no newline: npos is clamped to the text's end.
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string_view line(text.data() + at, end - at);
            at = end + 1;
            const std::size_t space = line.find(' ');
            const std::string_view key = line.substr(0, space);
            const std::string_view value =
                space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
            // The header must match the whole line; unknown keys are ignored and a repeated key
            // keeps its last value.
            if (line == kNoteHeader) {
                header = true;
            } else if (key == "bank") {
                const auto v = Unhex(value);
                if (!v) return std::nullopt;
                note.bank = *v;
                bank = true;
            } else if (key == "stamp") {
                // "stamp" is optional and leaves fingerprint 0; a value stoul cannot read throws,
                // and the catch turns that into no note.
                note.fingerprint = static_cast<std::uint32_t>(std::stoul(std::string(value)));
            } else if (key == "digest") {
                note.digest = std::string(value);
            } else if (key == "name") {
                const auto v = Unhex(value);
                // The name must be one plain entry, so folder + "/" + name stays inside the
                // folder.
                if (!v || v->empty() || v->find('/') != std::string::npos || *v == "." ||
                    *v == "..")
                    return std::nullopt;
                note.name = *v;
                name = true;
            }
        }
        if (!header || !bank || !name || note.digest.empty()) return std::nullopt;
        return note;
    } catch (const std::exception&) {
        return std::nullopt;  // a note that cannot be read recognises nothing
    }
}

std::string CopyFileDigest(FileSystem& fs, const std::string& path) {
    try {
        if (fs.Inspect(path).type != EntryType::File) return {};
        const auto file = fs.Open(path, OpenMode::Read, kNoteStep, true);
        TSHA sha;
        // Reads 64 KiB blocks at increasing offsets until a read returns 0, never holding the
        // whole file.
        std::vector<std::uint8_t> block(1 << 16);
        std::uint64_t offset = 0;
        while (true) {
            const std::size_t n = file->ReadAt(offset, block.data(), block.size());
            if (n == 0) break;
            sha.Update(block.data(), n);
            offset += n;
        }
        std::uint8_t digest[TSHA::kDigestSize];
        sha.Final(digest);
        return Hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<CopyNote> ChangedCopy(FileSystem& fs, const std::string& folder) {
    std::optional<CopyNote> note = ReadCopyNote(fs, folder);
    if (!note) return std::nullopt;
    const std::string now = CopyFileDigest(fs, folder + "/" + note->name);
    // A copy that is gone or unreadable gives an empty digest and counts as unchanged, so its
    // folder is wiped.
    if (now.empty() || now == note->digest) return std::nullopt;
    return note;
}

}  // namespace cofferlane
