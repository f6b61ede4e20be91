/*
 * Folder commands: mkdir and rmdir open the bank for change and turn each FolderResult into an
 * error line, while mv pins the listed banked files and moves them into one folder. Each returns
 * ctx.Finish() only on success and throws otherwise.
 */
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
    // With --force the engine may remove a folder that still holds files; without it that case
    // comes back as HasFiles.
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

int CmdMv(Context& ctx) {
    const auto& pos = ctx.args.positional;
    // The last argument is the target folder and those between it and the bank are indexes: for
    // "mv b.bnk 3 5 docs" the indexes are 3 and 5 and listed reads "3, 5".
    const std::string& folder = pos.back();
    const bool root = folder == "/" || folder == "\\";
    if (folder.empty()) throw UsageError("the folder name is empty (/ is the root)");
    Bank bank;
    ctx.Open(bank, pos.at(0), /*change=*/true);
    // The files are pinned right after opening; the engine moves all of them or none.
    const std::vector<FileRef> refs = ctx.PinFiles(bank, 1, pos.size() - 1);
    std::string listed;
    for (std::size_t i = 1; i + 1 < pos.size(); ++i) listed += (i > 1 ? ", " : "") + pos[i];
    switch (ctx.engine.MoveFiles(bank, refs, root ? "\\" : folder)) {
        case MoveResult::Done:
            return ctx.Finish();
        case MoveResult::NoFolder:
            throw Failed("no folder named \"" + folder + "\" in the bank (create it with mkdir)");
        case MoveResult::Stale:
            // Should Require return for Stale or NoRecord, the throw after the switch still stops
            // the command.
            Context::Require(ChangeResult::Stale, listed);
            break;
        case MoveResult::NoRecord:
            Context::Require(ChangeResult::NoRecord, listed);
            break;
    }
    throw Failed("the files could not be moved");
}

}  // namespace cofferlane::cli
