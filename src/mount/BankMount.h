#pragma once
// A bank shown as a folder through FUSE: its root files and one folder per bank folder, read
// at any offset and written through the engine's own all-or-nothing operations.
//
// How it keeps the bank safe and never hangs:
//  1. Every engine call goes through the caller's MountExecutor, one at a time; the mount
//     holds no lock of its own on the bank (the caller holds it for the mount's life).
//  2. A file written through the mount waits in a private work folder (WorkFolder) and
//     enters the bank when it is closed (each close, and again at release if written after),
//     by AddFileAs or ReplaceFileData: all or nothing, so a crash or a kill at any moment
//     leaves the bank as it was before that file or with the whole file in it. The close
//     reports a failure (EIO, ENOSPC, EFBIG...) to the program that wrote; from then on the
//     folder shows what the bank holds and NotStored names the file.
//  3. A file removed or replaced while a program holds it open stays readable and writable
//     through that descriptor until its last close, and never reaches the bank.
//  4. Requests are served one at a time on the thread that runs Serve. Every request is
//     answered; what the engine cannot do fails with an errno. Stop wakes Serve from any
//     thread or a signal handler; it then stores what is still open for writing, unmounts
//     (lazily, so a program still inside the folder cannot hold it up) and returns.
//  5. Format limits give errors, never damage: a folder in a folder (EPERM), a name that
//     cannot be stored (ENAMETOOLONG), 2000 files or 100 folders (ENOSPC), 2 GiB (EFBIG), a
//     folder that holds files (ENOTEMPTY), a name that would not be shown as given (EINVAL).
//     A read-only mount refuses every change (EROFS).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MountExecutor.h"
#include "MountPoint.h"

namespace cofferlane::mount {

struct MountOptions {
    std::string mountPoint;
    bool readOnly = false;
    // Where files being written wait (a folder is made in it); empty: the temporary folder.
    std::string workRoot;
    // The icon stored with a new file.
    IconProvider icons;
    // The bank file, for the times shown (its modification time) and the 2 GiB check.
    std::string bankPath;
    // Hears of failures and notes for the user (one line each); may be empty.
    std::function<void(std::string_view line)> report;
};

class BankMount {
  public:
    BankMount(MountExecutor& executor, MountOptions options);
    ~BankMount();  // Stop, and unmount if Serve did not
    BankMount(const BankMount&) = delete;
    BankMount& operator=(const BankMount&) = delete;

    // Lists the bank and mounts it. Throws MountError (or BankIoError from the listing).
    void Mount();
    // Serves requests until the folder is unmounted from outside or Stop is called; then
    // stores the files still open for writing, unmounts and returns.
    void Serve();
    // Makes Serve finish. Any thread; safe in a signal handler.
    void Stop() noexcept;
    // The bank was changed by someone else than the mount (the window's own commands): the
    // next request lists it again. Any thread.
    void BankChangedElsewhere() noexcept;
    // The files programs hold open for writing through the folder now (as shown, e.g.
    // "/notes.txt"): what an unmount would store as it stands. Any thread.
    [[nodiscard]] std::vector<std::string> OpenForWriting() const;
    // The files written through the folder that could not be stored in the bank (as shown,
    // e.g. "/big.bin"), in the order they failed: what the unmount must tell the user of.
    // Any thread.
    [[nodiscard]] std::vector<std::string> NotStored() const;

    [[nodiscard]] const std::string& MountPoint() const noexcept;

    class Impl;  // the file system's requests (BankMount.cpp)

  private:
    std::unique_ptr<Impl> m;
};

}  // namespace cofferlane::mount
