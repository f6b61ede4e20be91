#include <algorithm>

#include "Cli.h"
#include "bank/BankIoError.h"

namespace cofferlane::cli {

// Each of these resolves its indexes to pinned records right after opening and acts on those
// records only: a second process that deletes or re-indexes in between makes the command fail
// with nothing changed, instead of acting on whatever has moved into that index.

int CmdRm(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0), /*change=*/true);
    std::vector<FileRef> refs = ctx.PinFiles(bank, 1, pos.size(), /*damagedByIndex=*/true);
    std::sort(refs.begin(), refs.end(),
              [](const FileRef& a, const FileRef& b) { return a.index < b.index; });
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    // The engine deletes all of them or none.
    std::string listed;
    for (std::size_t i = 1; i < pos.size(); ++i) listed += (i > 1 ? ", " : "") + pos[i];
    Context::Require(ctx.engine.DelFiles(bank, refs), listed);
    if (ctx.args.Has("--reindex")) {
        try {
            ctx.engine.ReIndexBank(bank);
        } catch (const BankIoError& e) {
            // The deletion stands; only the space is not yet recovered.
            throw Failed("banked file" + std::string(refs.size() == 1 ? " " : "s ") + listed +
                         " deleted, but the re-index failed: " + e.OneLine() +
                         "; their bytes stay in the bank until a re-index succeeds");
        }
    }
    return ctx.Finish();
}

int CmdRename(Context& ctx) {
    const auto& pos = ctx.args.positional;
    if (pos.at(2).empty()) throw UsageError("the new name is empty");
    Bank bank;
    ctx.Open(bank, pos.at(0), /*change=*/true);
    const FileRef ref = ctx.PinFiles(bank, 1, 2).at(0);
    Context::Require(ctx.engine.RenameBankedFile(bank, ref, pos.at(2)), pos.at(1));
    return ctx.Finish();
}

int CmdComment(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0), /*change=*/true);
    const FileRef ref = ctx.PinFiles(bank, 1, 2).at(0);
    Context::Require(ctx.engine.SetFileComment(bank, ref, pos.at(2)), pos.at(1));
    return ctx.Finish();
}

}  // namespace cofferlane::cli
