#include <algorithm>

#include "Cli.h"
#include "GenericIcon.h"

namespace cofferlane::cli {

int CmdAdd(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0), /*change=*/true);
    std::string folder = "\\";
    if (const auto* f = ctx.args.Value("--folder"); f && *f != "\\" && *f != "/") {
        const auto& folders = bank.header.Folders;
        if (std::find(folders.begin(), folders.end(), *f) == folders.end())
            throw Failed("no folder named \"" + *f + "\" in the bank (create it with mkdir)");
        folder = *f;
    }
    const std::vector<std::string> sources(pos.begin() + 1, pos.end());
    // The engine also reports a failed batch as a status line; the failure line says it once.
    ctx.events.HoldStatus();
    const BatchResult r = ctx.engine.AddFiles(
        bank, sources, folder, [](const std::string&) { return GenericDocumentIcon(); });
    if (!r.added) {
        ctx.events.DropStatus();
        throw Failed(r.error + "; nothing was added");
    }
    ctx.events.ReleaseStatus();
    return ctx.Finish();
}

}  // namespace cofferlane::cli
