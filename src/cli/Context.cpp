/*
 * Links the parsed command line to the bank engine and formats text for output. A Context holds
 * the Args, the password source, an event sink and an engine built over that sink. Open checks the
 * file's header before any password is read, then opens the bank and turns each outcome into an
 * exception or an integrity flag. IndexArg, PinFiles and Require turn bank-index text and change
 * results into refs or exceptions. Printable and JsonString escape text, both decoding through
 * Utf8At, and the last two functions map cipher and mode names to codes and back.
 */
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Cli.h"
#include "cipher/SealContext.h"

namespace cofferlane::cli {
namespace {

// The length of the well-formed UTF-8 sequence at s[i] (shortest form, no surrogates, at most
// U+10FFFF) and its code point; 0 when the byte there does not start one.
std::size_t Utf8At(std::string_view s, std::size_t i, char32_t& cp) {
    // Bytes are read as unsigned, so the range tests below hold whether or not char is signed;
    // b(0) needs i < s.size(), which every caller keeps.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = b(0);
    std::size_t len;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        // For C3 A9 the value goes 0x03, then (0x03 << 6) | 0x29 = 0xE9, two bytes and at least
        // 0x80, so it is accepted.
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past U+10FFFF that F4 can
    // still start, and surrogates (ED A0 80 gives 0xD800).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void AppendHex(std::string& out, const char* format, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

}  // namespace

// Parse has already refused --password-file together with --password-stdin, so at most one source
// is set here.
Context::Context(Args a, bool quiet) : args(std::move(a)), events(quiet), engine(events) {
    if (const auto* f = args.Value("--password-file")) password.file = *f;
    password.fromStdin = args.Has("--password-stdin");
}

void FlushOutput() {
    // errno is saved before clearerr and strerror can change it; clearing the stream's error state
    // keeps Main's closing ferror check from reporting the same failure again.
    if (std::fflush(stdout) == 0) return;
    const int err = errno;
    std::clearerr(stdout);  // said here, once
    throw Failed(std::string("cannot write standard output: ") + std::strerror(err));
}

void Context::Open(Bank& bank, const std::string& path, bool change) {
    // What the file is, before anyone is asked for a password.
    const BankFileCheck check = engine.CheckBankFile(path);
    // The header is checked first, so a file that is not a usable bank is refused without a
    // password prompt.
    if (check.status != HeaderStatus::Ok) throw Refused(path + ": " + check.reason);
    const SecureString pw = ReadPassword(password, false);
    const OpenResult r = engine.OpenBank(bank, path, std::string_view(pw.data(), pw.size()));
    switch (r.status) {
        case OpenStatus::Opened:
            break;
        case OpenStatus::NotABank:
        case OpenStatus::VersionConflict:
        case OpenStatus::Damaged:
            throw Refused(path + ": " + r.reason);
        case OpenStatus::WrongPassword:
            if (r.attemptRecorded)
                throw Refused(path +
                              ": wrong password (the attempt has been recorded in the bank)");
            // Never claim a record that is not there.
            throw Refused(path + ": wrong password (the attempt could not be recorded: " +
                          (r.attemptNotRecorded.empty() ? std::string("unknown cause")
                                                        : r.attemptNotRecorded) +
                          ")");
    }
    // A full-file CRC mismatch does not stop the command: it is flagged on the events, warned
    // about on stderr, and the command goes on.
    if (r.fullCrcMismatch) {
        events.FlagIntegrity();
        std::fprintf(
            stderr,
            "POSSIBLE SECURITY BREACH: the bank no longer matches its full-file CRC; it may "
            "have been changed outside Cofferlane\n");
    }
    if (r.readOnly == ReadOnly::No) return;
    const std::string why(ReadOnlyText(r.readOnly));
    // A damaged header is an integrity finding like a failed CRC; the output is still given.
    if (r.readOnly == ReadOnly::HeaderDamaged) {
        events.FlagIntegrity();
        if (change) throw Refused(path + ": not changed: " + why + "; it can only be read");
        std::fprintf(stderr, "%s\n",
                     Printable(path + ": " + why + "; opened for reading only").c_str());
        return;
    }
    if (change) throw Failed(path + ": not changed: " + why);
}

std::size_t Context::IndexArg(const Bank& bank, const std::string& text) const {
    std::size_t value = 0;
    // from_chars takes plain decimal digits only: "+3", " 3", "3x" and a value too large for
    // size_t are usage errors; "0" or one above FileCount is a Failed.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError("not a bank index: " + text);
    if (value < 1 || value > bank.header.FileCount)
        throw Failed("no file with bank index " + text + " (the bank holds " +
                     std::to_string(bank.header.FileCount) + ")");
    return value;
}

std::vector<FileRef> Context::PinFiles(Bank& bank, std::size_t first, std::size_t last,
                                       bool damagedByIndex) {
    const auto& pos = args.positional;
    std::vector<std::size_t> indexes;
    // Every index is checked before the bank is listed, so one bad argument fails the command
    // before any ref is taken.
    for (std::size_t i = first; i < last; ++i) indexes.push_back(IndexArg(bank, pos.at(i)));
    // One listing, so every ref comes from the same state of the bank.
    std::vector<std::optional<FileRef>> listed;
    for (const auto& e : engine.ListFiles(bank)) {
        if (e.bankIndex >= listed.size()) listed.resize(e.bankIndex + 1);
        listed[e.bankIndex] = e.ref;
    }
    std::vector<FileRef> pinned;
    for (std::size_t k = 0; k < indexes.size(); ++k) {
        const std::size_t index = indexes[k];
        // With FileCount 5 and a listing of 1, 2, 4 and 5, index 3 has no ref: damagedByIndex pins
        // it by its bare index; otherwise the command fails, naming the argument as it was typed.
        if (index < listed.size() && listed[index])
            pinned.push_back(*listed[index]);
        else if (damagedByIndex && index <= bank.header.FileCount)
            pinned.emplace_back(index);
        else
            throw Failed("banked file " + pos[first + k] + " has no valid record");
    }
    return pinned;
}

void Context::Require(ChangeResult result, const std::string& indexText) {
    // Done returns, Stale becomes a StaleBank, and NoRecord, like any value outside the
    // enumerators, reaches the Failed after the switch.
    switch (result) {
        case ChangeResult::Done:
            return;
        case ChangeResult::Stale:
            throw StaleBank(kStaleText + std::string("; nothing was changed; list it again"));
        case ChangeResult::NoRecord:
            break;
    }
    throw Failed("banked file " + indexText + " has no valid record");
}

std::string Printable(std::string_view s) {
    // The terminal form of the character at s[i]; `len` is how many bytes it covers.
    const auto piece = [&s](std::size_t i, std::size_t& len) -> std::string {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        len = Utf8At(s, i, cp);
        std::string out;
        // A byte that starts no valid sequence is shown as \xHH and skipped alone, so decoding
        // picks up again at the next byte.
        if (len == 0) {
            len = 1;
            AppendHex(out, "\\x%02x", b);
        } else if (len == 1) {
            if (b == '\n')
                out = "\\n";
            else if (b == '\r')
                out = "\\r";
            else if (b == '\t')
                out = "\\t";
            else if (b < 0x20 || b == 0x7F)
                AppendHex(out, "\\x%02x", b);
            else
                out = static_cast<char>(b);
        } else if (cp <= 0x9F) {
            AppendHex(out, "\\u%04x", static_cast<unsigned>(cp));
        } else {
            out = s.substr(i, len);
        }
        return out;
    };
    std::string out;
    out.reserve(s.size());
    std::size_t len = 0;
    for (std::size_t i = 0; i < s.size(); i += len) {
        const std::string here = piece(i, len);
        if (here != "\\") {
            out += here;
            continue;
        }
        // A literal backslash is doubled only when what is printed after it could be read
        // together with it as an escape.
        std::size_t nextLen = 0;
        // A backslash before 'n' prints as two backslashes and n; one before a real newline
        // doubles too, since the newline prints starting with a backslash; one before 'z' stays
        // single.
        const std::string next = i + 1 < s.size() ? piece(i + 1, nextLen) : std::string();
        const bool ambiguous =
            !next.empty() && std::string_view("\\nrtxu").find(next[0]) != std::string_view::npos;
        out += ambiguous ? "\\\\" : "\\";
    }
    return out;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t len = Utf8At(s, i, cp);
        if (len == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (len > 1) {
            if (cp <= 0x9F)
                AppendHex(out, "\\u%04x", static_cast<unsigned>(cp));
            else
                out.append(s.substr(i, len));
            i += len;
            continue;
        }
        const char c = s[i++];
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
                if (b < 0x20 || b == 0x7F) {
                    AppendHex(out, "\\u%04x", b);
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// The mode is checked before the cipher, so with both wrong the mode error is the one reported;
// names match in lower case only.
std::uint16_t CipherCodeOf(const std::string& cipher, const std::string& mode) {
    ModeOfOperation m = ModeOfOperation::ECB;
    if (mode == "ecb")
        m = ModeOfOperation::ECB;
    else if (mode == "cbc")
        m = ModeOfOperation::CBC;
    else if (mode == "cfb")
        m = ModeOfOperation::CFB;
    else if (mode == "ofb")
        m = ModeOfOperation::OFB;
    else
        throw UsageError("unknown mode: " + mode + " (ecb, cbc, cfb or ofb)");
    if (cipher == "blowfish") return CipherCodeFor(CipherFamily::Blowfish, m);
    if (cipher == "des") return CipherCodeFor(CipherFamily::DES, m);
    throw UsageError("unknown cipher: " + cipher + " (blowfish or des)");
}

// A family other than the two known ones is named none, and a mode outside the four returns the
// family alone; Blowfish in CBC gives blowfish-cbc.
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
