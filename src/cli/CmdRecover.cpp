#include <cstdio>

#include "Cli.h"

namespace cofferlane::cli {
namespace {

std::string NameOf(const RecoveryCandidate& c) {
    if (!c.textsRead) return "(a file whose name cannot be read)";
    std::string name = Printable(FileNamePart(c.header.FileName));
    if (!c.header.Folder.empty() && c.header.Folder != "\\")
        name += " (folder " + Printable(c.header.Folder) + ")";
    return name;
}

std::string Where(const RecoveryCandidate& c) {
    std::string where = "record at byte " + std::to_string(c.offset);
    if (c.listedIndex != 0) where = "bank index " + std::to_string(c.listedIndex) + ", " + where;
    return where;
}

}  // namespace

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

    for (const RecoveryCandidate& c : r.candidates) {
        switch (c.verdict) {
            case RecoveryVerdict::Recovered:
                std::printf("recovered as %u: %s\n", static_cast<unsigned>(c.newIndex),
                            NameOf(c).c_str());
                break;
            case RecoveryVerdict::Duplicate:
                std::printf("duplicate: %s (%s): the same record as the one at byte %llu\n",
                            NameOf(c).c_str(), Where(c).c_str(),
                            static_cast<unsigned long long>(c.duplicateOf));
                break;
            default:
                std::printf("lost: %s (%s): %s\n", NameOf(c).c_str(), Where(c).c_str(),
                            std::string(VerdictText(c.verdict)).c_str());
                break;
        }
    }
    for (const auto index : r.missingEntries)
        std::printf("missing: bank index %u: its offset entry leads to no record\n",
                    static_cast<unsigned>(index));
    const std::size_t recovered = r.Recovered();
    const std::size_t lost = r.Lost();
    std::printf("%zu file%s found: %zu recovered into %s, %zu lost\n", recovered + lost,
                recovered + lost == 1 ? "" : "s", recovered, Printable(*output).c_str(), lost);

    ctx.events.ReleaseStatus();
    if (!r.headerUsed)
        ctx.events.StatusMessage(
            "The bank header could not be read: the cipher (" + CipherName(r.cipherCode) +
            ") was found by trying the password on the files and the folders were rebuilt from "
            "them; the bank comment and the wrong-password log are lost");
    else if (!r.tableUsed)
        ctx.events.StatusMessage(
            "The offset table lists none of the files found: every file in the bank was taken, "
            "and files deleted before the damage may be among them");
    else if (!r.missingEntries.empty())
        ctx.events.StatusMessage(
            "Files found outside the offset table were taken in place of its lost entries; files "
            "deleted before the damage may be among them");
    for (const auto& folder : r.foldersLost)
        ctx.events.StatusMessage("The folder " + folder +
                                 " could not be put in the new bank's folder table");
    if (r.scanCut)
        ctx.events.StatusMessage(
            "The file holds more record signatures than one recovery examines; the rest were "
            "skipped");
    return lost == 0 ? kExitDone : kExitRefused;
}

}  // namespace cofferlane::cli
