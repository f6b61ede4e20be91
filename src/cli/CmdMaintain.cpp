/*
 * Maintenance commands: reindex, crc and verify each open one bank, while wipe and purge work on
 * files on disk without opening a bank.
 */
#include <cstdio>

#include "Cli.h"
#include "bank/housekeeping/TempFolder.h"
#include "mount/WorkFolder.h"

namespace cofferlane::cli {

int CmdReindex(Context& ctx) {
    Bank bank;
    ctx.Open(bank, ctx.args.positional.at(0), /*change=*/true);
    ctx.engine.ReIndexBank(bank);
    ctx.events.StatusMessage("Bank re-indexed");
    return ctx.Finish();
}

int CmdCrc(Context& ctx) {
    Bank bank;
    // The bank is opened for change because the computed CRC is stored in the header; it is then
    // printed as eight hex digits.
    ctx.Open(bank, ctx.args.positional.at(0), /*change=*/true);
    ctx.engine.StoreFullFileCrc(bank);
    std::printf("%08x\n", bank.header.FullCrc);
    return ctx.Finish();
}

int CmdVerify(Context& ctx) {
    Bank bank;
    ctx.Open(bank, ctx.args.positional.at(0));
    const VerifyReport r = ctx.engine.VerifyBank(bank);
    for (const auto index : r.badFiles) std::printf("file %u: CRC mismatch\n", index);
    std::printf("%zu files checked, %zu bad; full-file CRC %s; header %s\n", r.files,
                r.badFiles.size(),
                !r.fullCrcChecked ? "not stored"
                : r.fullCrcGood   ? "good"
                                  : "MISMATCH",
                r.headerGood ? "good" : "CHECKSUM MISMATCH");
    // Any bad file, a full-file CRC mismatch or a header mismatch sets the integrity flag, which
    // the events header ties to exit status 4.
    if (!r.badFiles.empty() || !r.fullCrcGood || !r.headerGood) ctx.events.FlagIntegrity();
    return ctx.Finish();
}

int CmdWipe(Context& ctx) {
    int status = kExitDone;
    for (const auto& path : ctx.args.positional) {
        // Anything but a plain file, such as a folder, link or missing path, is skipped with a
        // note. The other paths are still wiped, and the exit status becomes a failure.
        if (ctx.engine.Files().Inspect(path).type != EntryType::File) {
            std::fprintf(stderr, "not a file (nothing wiped): %s\n", Printable(path).c_str());
            status = kExitFailed;
            continue;
        }
        // A file that another name also reaches is left whole; the engine says why.
        if (!WipeFile(path, ctx.events, ctx.engine.Files())) status = kExitFailed;
    }
    return status;
}

int CmdPurge(Context& ctx) {
    const TempFolder::PurgeReport r = TempFolder(ctx.engine.Files()).Purge(ctx.events);
    for (const auto& path : r.wiped) std::printf("wiped %s\n", Printable(path).c_str());
    // What a killed mount left of the files it was writing.
    (void)mount::SweepWorkFolders(ctx.engine.Files(), ctx.events);
    bool failed = false;
    for (const auto& left : r.left) {
        std::printf("left %s: %s\n", Printable(left.path).c_str(), Printable(left.why).c_str());
        // Every leftover is printed, but only those marked as failures make the exit status a
        // failure.
        failed = failed || left.failure;
    }
    return failed ? kExitFailed : kExitDone;
}

}  // namespace cofferlane::cli
