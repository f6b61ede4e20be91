#include <cstdio>

#include "Cli.h"

namespace cofferlane::cli {

int CmdCreate(Context& ctx) {
    const std::string& path = ctx.args.positional.at(0);
    const auto* cipher = ctx.args.Value("--cipher");
    const auto* mode = ctx.args.Value("--mode");
    const std::uint16_t code = CipherCodeOf(cipher ? *cipher : "blowfish", mode ? *mode : "cbc");
    // A new bank replaces whatever has that name; a typo must not turn a full bank into an
    // empty one. Checked before the password is asked for.
    if (ctx.engine.Files().Inspect(path).type != EntryType::Missing && !ctx.args.Has("--force"))
        throw Failed(path +
                     " already exists; nothing was changed (--force replaces it with "
                     "a new, empty bank)");
    const SecureString pw = ReadPassword(ctx.password, /*confirm=*/true);
    if (pw.empty()) throw Failed("the password is empty");
    Bank bank;
    bank.InitNew(path, code, std::string_view(pw.data(), pw.size()));
    // The name is checked again as the bank is put in place: one made meanwhile is kept.
    if (!ctx.engine.CreateBank(bank, ctx.args.Has("--force")))
        throw Failed("An error occurred whilst creating the new bank file!");
    ctx.events.StatusMessage("A new Cofferlane Bank file has just been created.");
    return kExitDone;
}

}  // namespace cofferlane::cli
