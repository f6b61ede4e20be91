#include <cstdio>

#include "Cli.h"
#include "bank/TempFolder.h"
#include "mount/WorkFolder.h"

namespace cofferlane::cli {

int CmdReindex(Context& ctx) {
    Bank bank;
    ctx.Open(bank, ctx.args.positional.at(0));
    ctx.engine.ReIndexBank(bank);
    ctx.events.StatusMessage("Bank re-indexed");
    return ctx.Finish();
}

int CmdCrc(Context& ctx) {
    Bank bank;
    ctx.Open(bank, ctx.args.positional.at(0));
    ctx.engine.StoreFullFileCrc(bank);
    std::printf("%08x\n", bank.record.FullCrc);
    return ctx.Finish();
}

int CmdVerify(Context& ctx) {
    Bank bank;
    ctx.Open(bank, ctx.args.positional.at(0));
    const VerifyReport r = ctx.engine.VerifyBank(bank);
    for (const auto index : r.badFiles) std::printf("file %u: CRC mismatch\n", index);
    std::printf("%zu files checked, %zu bad; full-file CRC %s\n", r.files, r.badFiles.size(),
                !r.fullCrcChecked ? "not stored"
                : r.fullCrcGood   ? "good"
                                  : "MISMATCH");
    if (!r.badFiles.empty() || !r.fullCrcGood) ctx.events.FlagIntegrity();
    return ctx.Finish();
}

int CmdWipe(Context& ctx) {
    int status = kExitDone;
    for (const auto& path : ctx.args.positional) {
        if (ctx.engine.Files().Inspect(path).type != EntryType::File) {
            std::fprintf(stderr, "not a file (nothing wiped): %s\n", path.c_str());
            status = kExitFailed;
            continue;
        }
        WipeFile(path, ctx.events, ctx.engine.Files());
    }
    return status;
}

int CmdPurge(Context& ctx) {
    TempFolder(ctx.engine.Files()).Purge(ctx.events);
    // What a killed mount left of the files it was writing.
    (void)mount::SweepWorkFolders(ctx.engine.Files(), ctx.events);
    return kExitDone;
}

}  // namespace cofferlane::cli
