/*
 * Prints a bank's header facts as text or, with --json, as one JSON object. Folder names, logged
 * wrong-password attempts and comment lines are gathered first, then printed in either form. Names
 * from the bank pass through JsonString or Printable before they are written.
 */
#include <cstdio>

#include "Cli.h"

namespace cofferlane::cli {

int CmdInfo(Context& ctx) {
    Bank bank;
    const std::string& path = ctx.args.positional.at(0);
    ctx.Open(bank, path);
    const BankHeader& h = bank.header;
    std::vector<std::string> folders, attempts, comments;
    // Unused folder slots are empty and are skipped, so only named folders are counted.
    for (const auto& f : h.Folders)
        if (!f.empty()) folders.push_back(f);
    // AttemptCount can exceed the slots the log holds: with a count of 7 and 5 slots, 5 entries
    // are listed while the total still reads 7.
    for (std::size_t i = 0; i < std::min<std::size_t>(h.AttemptCount, kAttemptSlots); ++i)
        attempts.push_back(h.AttemptLog[i]);
    // Comment lines are numbered from 1; empty ones are kept so the JSON array keeps each line at
    // its position.
    for (std::size_t line = 1; line <= kCommentLines; ++line)
        comments.push_back(ctx.engine.BankComment(bank, line));
    const std::uint64_t size = ctx.engine.Files().Inspect(path).size;
    const std::uint64_t dead = ctx.engine.DeadSpace(bank);
    // Dead space counts as needing a re-index even if the header flag is clear.
    const bool needsReIndex = h.NeedsReIndex || dead > 0;
    // An empty text means the bank is writable: the JSON gives null and the text form leaves out
    // the Read only line.
    const std::string readOnly(ReadOnlyText(bank.readOnly));
    if (ctx.args.Has("--json")) {
        auto list = [](const std::vector<std::string>& v) {
            std::string s = "[";
            for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + JsonString(v[i]);
            return s + "]";
        };
        std::printf(
            "{\"path\": %s, \"size\": %llu, \"version\": %u, \"cipher_code\": %u, \"cipher\": %s, "
            "\"file_count\": %u, \"folders\": %s, \"needs_reindex\": %s, \"dead_bytes\": %llu, "
            "\"read_only\": %s, \"full_crc_valid\": %s, "
            "\"full_crc\": %u, \"attempts_pending\": %s, \"attempt_count\": %u, \"attempts\": %s, "
            "\"comments\": %s}\n",
            JsonString(path).c_str(), static_cast<unsigned long long>(size), h.Version,
            h.CipherCode, JsonString(CipherName(h.CipherCode)).c_str(), h.FileCount,
            list(folders).c_str(), needsReIndex ? "true" : "false",
            static_cast<unsigned long long>(dead),
            readOnly.empty() ? "null" : JsonString(readOnly).c_str(),
            h.FullCrcValid ? "true" : "false", h.FullCrc, h.AttemptsPending ? "true" : "false",
            h.AttemptCount, list(attempts).c_str(), list(comments).c_str());
        return ctx.Finish();
    }
    std::printf(
        "Bank:            %s\nSize:            %llu bytes\nCipher:          %s (code %u)\n"
        "Files:           %u\nFolders:         %zu\nStatus:          %s\n"
        "Dead space:      %llu bytes\n"
        "Full-file CRC:   %s\nWrong passwords: %u%s\n",
        Printable(path).c_str(), static_cast<unsigned long long>(size),
        CipherName(h.CipherCode).c_str(), h.CipherCode, h.FileCount, folders.size(),
        needsReIndex ? "Needs Re-Indexing" : "Ok", static_cast<unsigned long long>(dead),
        h.FullCrcValid ? "stored" : "not stored", h.AttemptCount,
        h.AttemptsPending ? " (not yet acknowledged)" : "");
    if (!readOnly.empty()) std::printf("Read only:       %s\n", Printable(readOnly).c_str());
    for (const auto& f : folders) std::printf("  folder: %s\n", Printable(f).c_str());
    for (const auto& a : attempts) std::printf("  attempt: %s\n", Printable(a).c_str());
    // Text output skips empty comment lines but keeps their numbers, so a lone third line prints
    // as comment 3.
    for (std::size_t i = 0; i < comments.size(); ++i)
        if (!comments[i].empty())
            std::printf("  comment %zu: %s\n", i + 1, Printable(comments[i]).c_str());
    return ctx.Finish();
}

}  // namespace cofferlane::cli
