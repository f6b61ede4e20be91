#include <charconv>
#include <cstdio>

#include "Cli.h"
#include "cipher/SealContext.h"

namespace cofferlane::cli {

Context::Context(Args a, bool quiet) : args(std::move(a)), events(quiet), engine(events) {
    if (const auto* f = args.Value("--password-file")) password.file = *f;
    password.fromStdin = args.Has("--password-stdin");
}

void Context::Open(Bank& bank, const std::string& path) {
    const SecureString pw = ReadPassword(password, false);
    const OpenResult r = engine.OpenBank(bank, path, std::string_view(pw.data(), pw.size()));
    switch (r.status) {
        case OpenStatus::Opened:
            break;
        case OpenStatus::NotABank:
            throw Refused(path + ": not a Cofferlane bank file");
        case OpenStatus::VersionConflict:
            throw Refused(path + ": made by an older version of Cofferlane");
        case OpenStatus::Damaged:
            throw Refused(path + ": the bank file is damaged");
        case OpenStatus::WrongPassword:
            throw Refused(path + ": wrong password (the attempt has been recorded in the bank)");
    }
    if (r.fullCrcMismatch) {
        events.FlagIntegrity();
        std::fprintf(
            stderr,
            "POSSIBLE SECURITY BREACH: the bank no longer matches its full-file CRC; it may "
            "have been changed outside Cofferlane\n");
    }
}

std::size_t Context::IndexArg(const Bank& bank, const std::string& text) const {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError("not a bank index: " + text);
    if (value < 1 || value > bank.record.FileCount)
        throw Failed("no file with bank index " + text + " (the bank holds " +
                     std::to_string(bank.record.FileCount) + ")");
    return value;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", b);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string CipherName(std::uint16_t code) {
    const CipherSelection s = SelectCipher(code);
    std::string name = s.family == CipherFamily::Blowfish ? "blowfish"
                       : s.family == CipherFamily::DES    ? "des"
                                                          : "none";
    switch (s.mode) {
        case ModeOfOperation::ECB:
            return name + "-ecb";
        case ModeOfOperation::CBC:
            return name + "-cbc";
        case ModeOfOperation::CFB:
            return name + "-cfb";
        case ModeOfOperation::OFB:
            return name + "-ofb";
    }
    return name;
}

}  // namespace cofferlane::cli
