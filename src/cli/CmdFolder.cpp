#include "Cli.h"

namespace cofferlane::cli {

int CmdMkdir(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0), /*change=*/true);
    const std::string& name = pos.at(1);
    switch (ctx.engine.AddFolder(bank, name)) {
        case FolderResult::Done:
            return ctx.Finish();
        case FolderResult::Exists:
            throw Failed("a folder named \"" + name + "\" already exists");
        case FolderResult::NoFreeSlot:
            throw Failed("the bank already has 100 folders");
        case FolderResult::TooLong:
            throw Failed("the folder name is too long to be stored in the bank");
        case FolderResult::Empty:
            throw UsageError("the folder name is empty");
        default:
            throw Failed("the folder could not be created");
    }
}

int CmdRmdir(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0), /*change=*/true);
    const std::string& name = pos.at(1);
    switch (ctx.engine.RemoveFolder(bank, name, ctx.args.Has("--force"))) {
        case FolderResult::Done:
            return ctx.Finish();
        case FolderResult::NotFound:
            throw Failed("no folder named \"" + name + "\" in the bank");
        case FolderResult::HasFiles:
            throw Failed("the folder \"" + name + "\" still contains files (--force deletes them)");
        default:
            throw Failed("the folder could not be removed");
    }
}

}  // namespace cofferlane::cli
