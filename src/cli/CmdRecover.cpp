#include <cstdio>

#include "Cli.h"
#include "bank/engine/RecoverReport.h"

namespace cofferlane::cli {

int CmdRecover(Context& ctx) {
    const std::string& damaged = ctx.args.positional.at(0);
    const std::string* output = ctx.args.Value("--output");
    if (!output || output->empty()) throw UsageError("recover needs --output NEW.bnk");
    // Checked before the password is asked for; the engine checks again as it puts the new
    // bank in place.
    if (ctx.engine.Files().Inspect(*output).type != EntryType::Missing)
        throw Failed(*output + " already exists; nothing was written (a recovered bank is always " +
                     "a new file)");
    const SecureString pw = ReadPassword(ctx.password, false);
    // A refusal is said once, by this command, not also by the engine's status line.
    ctx.events.HoldStatus();
    const RecoveryReport r =
        ctx.engine.Recover(damaged, std::string_view(pw.data(), pw.size()), *output);
    if (r.status != RecoverStatus::Written) ctx.events.DropStatus();
    switch (r.status) {
        case RecoverStatus::Written:
            break;
        case RecoverStatus::WrongPassword:
            throw Refused(damaged +
                          ": the password fits this bank under no cipher; nothing was written");
        case RecoverStatus::NothingFound:
            throw Failed(damaged + ": no banked file could be recovered; nothing was written");
    }
    // The same text the program shows and saves.
    const std::string report = RecoveryReportText(r, *output);
    std::fwrite(report.data(), 1, report.size(), stdout);
    ctx.events.ReleaseStatus();
    return r.Lost() == 0 ? kExitDone : kExitRefused;
}

}  // namespace cofferlane::cli
