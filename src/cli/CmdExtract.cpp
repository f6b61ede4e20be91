#include <unistd.h>

#include <cstdio>
#include <set>
#include <utility>

#include "Cli.h"
#include "bank/BankIoError.h"
#include "bank/format/SafeName.h"

namespace cofferlane::cli {
namespace {

constexpr std::string_view kOpOutputFolder = "Creating the output folder";

// The folder the files go to: a link to a folder is followed; a missing folder is created,
// owner-only since what lands in it is plaintext. Only the last component is created: a
// mistyped parent is reported rather than built.
std::string OutputFolder(FileSystem& fs, const std::string* option) {
    if (!option) return ".";
    std::string dir = *option;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    EntryInfo info = fs.Inspect(dir);
    if (info.type == EntryType::Missing) {
        if (fs.MakeDirectory(dir, 0700, kOpOutputFolder)) return dir;
        info = fs.Inspect(dir);  // made by someone else meanwhile
    }
    if (info.type == EntryType::Link) info = fs.Inspect(fs.Resolve(dir));
    if (info.type != EntryType::Directory) throw Failed("not a folder: " + dir);
    return dir;
}

}  // namespace

int CmdExtract(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0));
    const std::vector<FileRef> refs = ctx.PinFiles(bank, 1, pos.size());
    FileSystem& fs = ctx.engine.Files();
    const std::string dir = OutputFolder(fs, ctx.args.Value("--output"));
    const bool toOriginal = ctx.args.Has("--to-original");

    // Every file this run has written, by identity, so that two banked files of one name (or
    // one banked file asked for twice) never overwrite each other, however the folder is
    // spelled.
    std::set<std::pair<std::uint64_t, std::uint64_t>> outputs;
    const auto ours = [&](const std::string& path) {
        const EntryInfo e = fs.Inspect(path);
        return e.type != EntryType::Missing && outputs.count({e.device, e.inode}) != 0;
    };
    for (std::size_t k = 0; k < refs.size(); ++k) {
        const std::string& indexText = pos[k + 1];
        std::string wanted;  // the name the record asks for, when another had to be chosen
        std::string target;
        // Runs under the extraction's lock, on the very record that is extracted.
        const auto choose = [&](const BankedFileHeader& rec) {
            const std::string name = SafeFileName(rec.FileName);
            std::string folder = dir;
            if (toOriginal && !rec.OriginalDir.empty() &&
                rec.OriginalDir.find("..") == std::string::npos &&
                fs.Inspect(rec.OriginalDir).type == EntryType::Directory)
                folder = rec.OriginalDir;
            const std::string base = folder + (folder.back() == '/' ? "" : "/");
            target = base + name;
            wanted.clear();
            if (ours(target)) {
                wanted = target;
                for (unsigned n = 2;; ++n) {
                    target = base + NumberedFileName(name, n);
                    if (fs.Inspect(target).type == EntryType::Missing) break;
                }
            }
            // A name picked because it was free must still be free when the file arrives.
            return ExtractTarget(target, /*replaceExisting=*/wanted.empty());
        };
        switch (ctx.engine.GetFile(bank, refs[k], choose)) {
            case ExtractOutcome::Written:
            case ExtractOutcome::CrcMismatch:
                break;
            case ExtractOutcome::NoRecord:
                throw Failed("banked file " + indexText + " has no valid record");
            case ExtractOutcome::Stale:
                throw StaleBank(kStaleText + ("; banked file " + indexText) +
                                " was not written; list it again");
            case ExtractOutcome::TargetIsBank:
                throw Failed(target + " is the bank itself; banked file " + indexText +
                             " was not written");
        }
        if (const EntryInfo e = fs.Inspect(target); e.type != EntryType::Missing)
            outputs.insert({e.device, e.inode});
        if (!wanted.empty())
            std::fprintf(stderr,
                         "cofferlane-cli extract: %s was already written by this command; "
                         "banked file %s was written as %s\n",
                         Printable(wanted).c_str(), Printable(indexText).c_str(),
                         Printable(target).c_str());
        std::printf("%s\n", Printable(target).c_str());
        // Each path as it is written; a report that cannot be given stops the command.
        FlushOutput();
    }
    return ctx.Finish();
}

int CmdCat(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0));
    const FileRef ref = ctx.PinFiles(bank, 1, 2).at(0);
    const auto outcome =
        ctx.engine.GetFileTo(bank, ref, [](const std::uint8_t* data, std::size_t n) {
            std::size_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(STDOUT_FILENO, data + done, n - done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throw BankIoError::FromErrno(errno, "Writing standard output", "-");
                }
                done += static_cast<std::size_t>(w);
            }
        });
    switch (outcome) {
        case ExtractOutcome::Written:
        case ExtractOutcome::CrcMismatch:
            return ctx.Finish();
        case ExtractOutcome::Stale:
            throw StaleBank(kStaleText + std::string("; nothing was written; list it again"));
        default:
            throw Failed("banked file " + pos.at(1) + " has no valid record");
    }
}

}  // namespace cofferlane::cli
