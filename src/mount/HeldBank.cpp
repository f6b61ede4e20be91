/*
 * Takes a bank file's advisory lock once and keeps it for the object's life, then gives the engine
 * a FileSystem (Seam) that passes every call to the real one. The one exception is an open that
 * reaches the held file: Seam::Open compares each opened file's identity with the held one and
 * wraps a match in HeldFile, whose TryLock answers from the lock already held instead of locking
 * again. Seam and every HeldFile read m_exclusive by reference, so when Share downgrades the lock,
 * what the wrapped files report changes at once.
 */
#include "HeldBank.h"

#include "bank/BankIoError.h"

namespace cofferlane::mount {
namespace {

constexpr std::string_view kOpHold = "Locking the bank for the mount";

// The held bank file as the engine opens it: every call goes to a file of its own (its own
// offset-free reads and writes), but the lock is the one already held.
class HeldFile : public File {
  public:
    HeldFile(std::unique_ptr<File> file, const bool& exclusive)
        : m_file(std::move(file)), m_exclusive(exclusive) {}
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
        return m_file->ReadAt(offset, data, n);
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
        m_file->WriteAt(offset, data, n);
    }
    std::uint64_t Size() override { return m_file->Size(); }
    void Truncate(std::uint64_t length) override { m_file->Truncate(length); }
    void Sync() override { m_file->Sync(); }
    void StartWriteBack(std::uint64_t offset, std::uint64_t length) override {
        m_file->StartWriteBack(offset, length);
    }
    // A shared request always succeeds; an exclusive one succeeds only while the held lock is
    // exclusive, so after Share an engine asking for the write lock is refused.
    bool TryLock(bool exclusive) override { return !exclusive || m_exclusive; }
    const std::string& Path() const override { return m_file->Path(); }
    FileIdentity Identity() override { return m_file->Identity(); }
    FileMeta Meta() override { return m_file->Meta(); }
    bool SetMeta(std::uint32_t mode, std::uint32_t owner, std::uint32_t group) override {
        return m_file->SetMeta(mode, owner, group);
    }

  private:
    std::unique_ptr<File> m_file;
    const bool& m_exclusive;
};

}  // namespace

class HeldBank::Seam : public FileSystem {
  public:
    Seam(FileSystem& fs, FileIdentity held, const bool& exclusive)
        : m_fs(fs), m_held(held), m_exclusive(exclusive) {}

    std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string_view operation,
                               bool noFollow) override {
        auto file = m_fs.Open(path, mode, operation, noFollow);
        // A default FileIdentity means the identity was unknown when the lock was taken; it
        // matches nothing, so every open then passes through unwrapped.
        if (m_held != FileIdentity{} && file->Identity() == m_held)
            return std::make_unique<HeldFile>(std::move(file), m_exclusive);
        return file;
    }
    void Rename(const std::string& from, const std::string& to,
                std::string_view operation) override {
        m_fs.Rename(from, to, operation);
    }
    void RenameNoReplace(const std::string& from, const std::string& to,
                         std::string_view operation) override {
        m_fs.RenameNoReplace(from, to, operation);
    }
    void Remove(const std::string& path, std::string_view operation) override {
        m_fs.Remove(path, operation);
    }
    void RemoveDirectory(const std::string& path, std::string_view operation) override {
        m_fs.RemoveDirectory(path, operation);
    }
    void SyncDirectory(const std::string& dir, std::string_view operation) override {
        m_fs.SyncDirectory(dir, operation);
    }
    bool CanWrite(const std::string& path) override { return m_fs.CanWrite(path); }
    EntryInfo Inspect(const std::string& path) override { return m_fs.Inspect(path); }
    bool MakeDirectory(const std::string& path, std::uint32_t mode,
                       std::string_view operation) override {
        return m_fs.MakeDirectory(path, mode, operation);
    }
    void SetPermissions(const std::string& path, std::uint32_t mode,
                        std::string_view operation) override {
        m_fs.SetPermissions(path, mode, operation);
    }
    std::vector<std::string> List(const std::string& dir, std::string_view operation) override {
        return m_fs.List(dir, operation);
    }
    std::uint32_t CurrentUser() override { return m_fs.CurrentUser(); }
    std::string Resolve(const std::string& path) override { return m_fs.Resolve(path); }

  private:
    FileSystem& m_fs;
    FileIdentity m_held;
    const bool& m_exclusive;
};

HeldBank::HeldBank(FileSystem& fs, const std::string& path, bool exclusive)
    : m_exclusive(exclusive) {
    // The lock must be on the file the path names when it is taken, not on one another
    // process renamed away meanwhile.
    for (int attempt = 0;; ++attempt) {
        // Reassigning m_file releases the previous attempt's file, and the new file is locked only
        // after that.
        m_file = fs.Open(path, OpenMode::Read, kOpHold);
        if (!m_file->TryLock(exclusive))
            throw BankIoError(IoErrorKind::InUse, std::string(kOpHold), path,
                              std::string(kInUseCause));
        const FileIdentity id = m_file->Identity();
        EntryInfo now = fs.Inspect(path);
        // A symbolic link is followed, so the comparison is with the file the link names.
        if (now.type == EntryType::Link) now = fs.Inspect(fs.Resolve(path));
        // The loop ends when the identity is unknown, when the locked file is still the one at the
        // path, or after the fourth open (attempts 0 to 3); in that last case the lock stays on
        // whatever was opened.
        if (id == FileIdentity{} || FileIdentity{now.device, now.inode} == id || attempt >= 3)
            break;
    }
    // The Seam gets the identity of the file that was finally kept.
    m_seam = std::make_unique<Seam>(fs, m_file->Identity(), m_exclusive);
}

HeldBank::~HeldBank() = default;

FileSystem& HeldBank::Files() noexcept {
    return *m_seam;
}

void HeldBank::Share() {
    // Once shared, later calls return at once.
    if (!m_exclusive) return;
    // If the downgrade is refused, the BankIoError leaves m_exclusive true and the wrapped files
    // keep reporting exclusive.
    if (!m_file->TryLock(false))
        throw BankIoError(IoErrorKind::InUse, std::string(kOpHold), m_file->Path(),
                          std::string(kInUseCause));
    m_exclusive = false;
}

}  // namespace cofferlane::mount
