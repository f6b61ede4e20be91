/*
 * Creates whole-file replacements under unfinished names, and recognizes and sweeps such names
 * left behind. A name is a shape's prefix, a ten-character tag and its suffix: RandomTag makes
 * tags, HasShape matches one shape, and LooksUnfinished tries every shape the engine uses. A
 * Replacement sweeps its folder before it creates and locks its own file. The lock it holds until
 * Commit's rename keeps a later sweep off that file, and the destructor disposes of any file that
 * was never renamed.
 */
#include "bank/storage/Replacement.h"

#include <random>

#include "bank/BankIoError.h"
#include "bank/engine/EngineInternal.h"
#include "bank/housekeeping/TempFolder.h"
#include "bank/storage/Journal.h"

namespace cofferlane {
namespace {

constexpr std::size_t kTagLength = 10;
constexpr std::string_view kTagDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

// Each character comes from one random_device draw reduced modulo the 36 tag digits. For example,
// a draw of 40 gives 40 % 36 = 4, the character '4'.
std::string RandomTag() {
    std::random_device rd;
    std::string s;
    for (std::size_t i = 0; i < kTagLength; ++i) s += kTagDigits[rd() % kTagDigits.size()];
    return s;
}

// The length must match exactly before the tag is examined: for PartShape that is 12 + 10 + 5 = 27
// characters. Any tag character outside [0-9a-z] then rejects the name.
bool HasShape(std::string_view name, const UnfinishedShape& shape) {
    if (name.size() != shape.prefix.size() + kTagLength + shape.suffix.size() ||
        !name.starts_with(shape.prefix) || !name.ends_with(shape.suffix))
        return false;
    const std::string_view tag = name.substr(shape.prefix.size(), kTagLength);
    return tag.find_first_not_of(kTagDigits) == std::string_view::npos;
}

}  // namespace

UnfinishedShape PartShape() {
    return {".cofferlane-", ".part"};
}

UnfinishedShape NewBankShape(std::string_view bankName) {
    return {"." + std::string(bankName) + ".", ".new"};
}

UnfinishedShape ReIndexShape(std::string_view bankName) {
    return {"." + std::string(bankName) + ".", ".reindex"};
}

bool LooksUnfinished(std::string_view name) {
    if (HasShape(name, PartShape())) return true;
    if (engine::LooksLikeJournal(name)) return true;
    // ".<bank name>.<tag>.new" / ".reindex", for any bank name.
    for (const std::string_view suffix : {std::string_view(".new"), std::string_view(".reindex")}) {
        if (!name.starts_with('.') || !name.ends_with(suffix)) continue;
        // The minimum is a leading dot, a dot before the tag, the tag and the suffix. This keeps
        // tagAt at 2 or more, so tagAt - 1 and tagAt - 2 stay in range, and it lets the bank name
        // be empty.
        if (name.size() < 1 + 1 + kTagLength + suffix.size()) continue;
        const std::size_t tagAt = name.size() - suffix.size() - kTagLength;
        if (name[tagAt - 1] != '.') continue;
        // For ".vault.k3j9x0q2ab.new" (21 characters), tagAt = 21 - 4 - 10 = 7 and name[6] is the
        // dot, so the bank name is "vault". HasShape then checks the tag characters.
        const std::string_view bankName = name.substr(1, tagAt - 2);
        if (HasShape(name, {"." + std::string(bankName) + ".", std::string(suffix)})) return true;
    }
    return false;
}

void SweepUnfinished(FileSystem& fs, BankEvents& events, const std::string& dir,
                     const UnfinishedShape& shape, std::string_view operation) {
    std::vector<std::string> names;
    try {
        names = fs.List(dir, operation);
    } catch (const BankIoError&) {
        return;  // an unreadable folder: the write that follows reports it if it matters
    }
    for (const std::string& name : names) {
        if (!HasShape(name, shape)) continue;
        const std::string path = dir + "/" + name;
        const auto leave = [&](std::string_view why) {
            events.LogMessage("Left " + path + ": " + std::string(why));
            events.StatusMessage("Left " + path + " alone: it looks like an unfinished file but " +
                                 std::string(why));
        };
        const EntryInfo info = fs.Inspect(path);
        if (info.type != EntryType::File) {
            leave("it is not a regular file");
            continue;
        }
        if (info.owner != fs.CurrentUser()) {
            leave("it belongs to another user");
            continue;
        }
        // A second link means its bytes are also another file's: wiping would destroy that.
        if (info.links != 1) {
            leave("it has other links");
            continue;
        }
        try {
            // The file is opened with noFollow set and kept only if its identity is the device and
            // inode that Inspect reported; a default FileIdentity is accepted too.
            const auto held = fs.Open(path, OpenMode::ReadWrite, operation, true);
            if (held->Identity() != FileIdentity{info.device, info.inode} &&
                held->Identity() != FileIdentity{}) {
                leave("it changed while it was checked");
                continue;
            }
            // WipeFile runs while this handle still holds the lock; the handle closes only when
            // the try block ends.
            if (!held->TryLock(true)) continue;  // its writer is still at work
            WipeFile(path, events, fs);
        } catch (const BankIoError&) {
            // Vanished or not ours to touch: it is left as it is.
        }
    }
}

Replacement::Replacement(FileSystem& fs, BankEvents& events, std::string target,
                         UnfinishedShape shape, std::string_view operation, bool plaintext)
    : m_fs(fs),
      m_events(events),
      m_target(std::move(target)),
      m_operation(operation),
      m_plaintext(plaintext) {
    const std::string dir = engine::DirectoryOf(m_target);
    SweepUnfinished(fs, events, dir, shape, operation);
    m_path = dir + "/" + shape.prefix + RandomTag() + shape.suffix;
    m_file = fs.Open(m_path, OpenMode::CreateNew, operation, true);
    // Locked for as long as it is open: that marks it as live for a sweep.
    if (!m_file->TryLock(true)) {
        m_file.reset();
        m_fs.Remove(m_path, m_operation);
        throw BankIoError(IoErrorKind::InUse, m_operation, m_path, engine::S(kInUseCause));
    }
}

// Once renamed, m_path no longer names an unfinished file, so nothing is touched. Otherwise the
// file is closed first and then wiped or removed. If that throws, a plain Remove is tried, and
// every error is swallowed.
Replacement::~Replacement() {
    if (m_renamed) return;
    m_file.reset();
    try {
        if (m_plaintext)
            WipeFile(m_path, m_events, m_fs);
        else
            m_fs.Remove(m_path, m_operation);
    } catch (...) {
        try {
            m_fs.Remove(m_path, m_operation);
        } catch (...) {  // the error that stopped the writer is the one reported
        }
    }
}

// The file is synced before the target name points at it. If the rename throws, m_renamed stays
// false and the destructor cleans up. If SyncDirectory throws afterwards, the file already at the
// target is left alone.
void Replacement::Commit(bool replace) {
    m_file->Sync();
    // Renamed while still open: its lock tells a sweep that the file is live until then.
    if (replace)
        m_fs.Rename(m_path, m_target, m_operation);
    else
        m_fs.RenameNoReplace(m_path, m_target, m_operation);
    m_renamed = true;
    m_file.reset();
    m_fs.SyncDirectory(engine::DirectoryOf(m_target), m_operation);
}

}  // namespace cofferlane
