#include "Cli.h"

namespace cofferlane::cli {

int CmdRm(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0));
    std::vector<std::size_t> indexes;
    for (std::size_t i = 1; i < pos.size(); ++i) indexes.push_back(ctx.IndexArg(bank, pos[i]));
    ctx.engine.DelFiles(bank, indexes);
    if (ctx.args.Has("--reindex")) ctx.engine.ReIndexBank(bank);
    return ctx.Finish();
}

int CmdRename(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0));
    const std::size_t index = ctx.IndexArg(bank, pos.at(1));
    if (pos.at(2).empty()) throw UsageError("the new name is empty");
    ctx.engine.RenameBankedFile(bank, index, pos.at(2));
    return ctx.Finish();
}

int CmdComment(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0));
    const std::size_t index = ctx.IndexArg(bank, pos.at(1));
    BankedFileHeader rec;
    ctx.engine.GetFileInfo(bank, index, rec);
    if (!rec.IsValid()) throw Failed("banked file " + pos.at(1) + " has no valid record");
    rec.Comment = pos.at(2);
    if (!ctx.engine.SetFileInfo(bank, rec, index))
        throw Failed("banked file " + pos.at(1) + " has no valid record");
    return ctx.Finish();
}

}  // namespace cofferlane::cli
