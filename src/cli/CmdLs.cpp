/*
 * Lists a bank's banked files as aligned text or a JSON array. It shows either the files in one
 * folder (the root by default) or, with --all, every file with its folder as a prefix.
 */
#include <cstdio>

#include "Cli.h"
#include "bank/Bank.h"

namespace cofferlane::cli {

int CmdLs(Context& ctx) {
    Bank bank;
    ctx.Open(bank, ctx.args.positional.at(0));
    const bool all = ctx.args.Has("--all");
    const auto* folderArg = ctx.args.Value("--folder");
    if (all && folderArg) throw UsageError("--folder and --all exclude each other");
    // A --folder of / means the root, which the records store as \.
    const std::string folder = folderArg && *folderArg != "/" ? *folderArg : "\\";
    if (folder != "\\") {
        bool known = false;
        for (const auto& f : bank.header.Folders) known = known || f == folder;
        if (!known) throw Failed("no folder named \"" + folder + "\" in the bank");
    }
    const auto entries = ctx.engine.ListFiles(bank);
    const bool json = ctx.args.Has("--json");
    if (json) std::fputs("[", stdout);
    bool first = true;
    // Folder rows, marked by - and <folder>, come first and appear only in the plain text view of
    // the root.
    if (!json && !all && folder == "\\") {
        for (const auto& f : bank.header.Folders)
            if (!f.empty()) std::printf("%5s %12s  %s/\n", "-", "<folder>", Printable(f).c_str());
    }
    for (const auto& e : entries) {
        const auto& h = e.record;
        if (!all && h.Folder != folder) continue;
        const std::string name(FileNamePart(h.FileName));
        if (json) {
            std::printf(
                "%s\n  {\"index\": %u, \"name\": %s, \"path\": %s, \"folder\": %s, \"size\": %u, "
                "\"stored_index\": %u, \"comment\": %s, \"original_dir\": %s, \"crc\": %u}",
                first ? "" : ",", e.bankIndex, JsonString(name).c_str(),
                JsonString(h.FileName).c_str(), JsonString(h.Folder).c_str(), h.Size, h.BankIndex,
                JsonString(h.Comment).c_str(), JsonString(h.OriginalDir).c_str(), h.Crc);
        } else {
            std::printf("%5u %12u  %s%s%s\n", e.bankIndex, h.Size,
                        all && h.Folder != "\\" ? (Printable(h.Folder) + "/").c_str() : "",
                        Printable(name).c_str(),
                        h.Comment.empty() ? "" : ("    # " + Printable(h.Comment)).c_str());
        }
        first = false;
    }
    // An empty list prints [] on one line. Otherwise each object opens on its own line after a
    // comma, and the closing bracket gets its own line.
    if (json) std::fputs(first ? "]\n" : "\n]\n", stdout);
    return ctx.Finish();
}

}  // namespace cofferlane::cli
