#include <unistd.h>

#include <cstdio>

#include "Cli.h"
#include "bank/BankIoError.h"
#include "bank/SafeName.h"

namespace cofferlane::cli {

int CmdExtract(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0));
    std::vector<std::size_t> indexes;
    for (std::size_t i = 1; i < pos.size(); ++i) indexes.push_back(ctx.IndexArg(bank, pos[i]));
    const auto* out = ctx.args.Value("--output");
    std::string dir = out ? *out : ".";
    if (ctx.engine.Files().Inspect(dir).type != EntryType::Directory)
        throw Failed("not a folder: " + dir);
    for (const std::size_t index : indexes) {
        BankedFileHeader rec;
        ctx.engine.GetFileInfo(bank, index, rec);
        if (!rec.IsValid())
            throw Failed("banked file " + std::to_string(index) + " has no valid record");
        const std::string name = SafeFileName(rec.FileName);
        std::string target = dir + "/" + name;
        if (ctx.args.Has("--to-original") && !rec.OriginalDir.empty() &&
            rec.OriginalDir.find("..") == std::string::npos &&
            ctx.engine.Files().Inspect(rec.OriginalDir).type == EntryType::Directory)
            target = rec.OriginalDir + (rec.OriginalDir.back() == '/' ? "" : "/") + name;
        if (ctx.engine.GetFile(bank, index, target) == ExtractOutcome::NoRecord)
            throw Failed("banked file " + std::to_string(index) + " has no valid record");
        std::printf("%s\n", target.c_str());
    }
    return ctx.Finish();
}

int CmdCat(Context& ctx) {
    const auto& pos = ctx.args.positional;
    Bank bank;
    ctx.Open(bank, pos.at(0));
    const std::size_t index = ctx.IndexArg(bank, pos.at(1));
    const auto outcome =
        ctx.engine.GetFileTo(bank, index, [](const std::uint8_t* data, std::size_t n) {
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
    if (outcome == ExtractOutcome::NoRecord)
        throw Failed("banked file " + pos.at(1) + " has no valid record");
    return ctx.Finish();
}

}  // namespace cofferlane::cli
