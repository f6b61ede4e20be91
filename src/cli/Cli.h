#pragma once
// What every cofferlane-cli command shares: its parsed arguments, the engine with the CLI's
// reporting, the password source, and the exit statuses.

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliEvents.h"
#include "Password.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"

namespace cofferlane::cli {

enum ExitStatus {
    kExitDone = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitRefused = 3,    // not a bank, wrong version, damaged, or wrong password
    kExitIntegrity = 4,  // a CRC mismatch; the output is still written
    kExitStale = 5,      // another process changed the bank between listing and acting
};

// Thrown for a command line that does not make sense (exit 2).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown when a bank is refused (exit 3).
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown for a failure with a message for the user (exit 1).
struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Flushes standard output; throws Failed when what was printed could not be written.
void FlushOutput();

// Thrown when a file pinned at the start of a command is no longer the one at its index
// (exit 5); the command has changed nothing for that file.
struct StaleBank : std::runtime_error {
    using std::runtime_error::runtime_error;
};
inline constexpr const char* kStaleText =
    "the bank was changed by another process after it was opened";

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    [[nodiscard]] bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    [[nodiscard]] const std::string* Value(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

class Context {
  public:
    Context(Args args, bool quiet);

    Args args;
    CliEvents events;
    BankEngine engine;
    PasswordSource password;

    // Checks that the file is a bank, then opens it with the password from the password
    // source; throws Refused for a bank that cannot be opened (a wrong password is recorded in
    // the bank first, where it can be). change: the command changes the bank, and a bank that
    // may only be read is refused with the reason (Refused for a damaged header, else Failed).
    void Open(Bank& bank, const std::string& path, bool change = false);
    // Parses a bank index argument (1..FileCount).
    [[nodiscard]] std::size_t IndexArg(const Bank& bank, const std::string& text) const;
    // The files that the index arguments [first, last) name now, each pinned to its record and
    // all read under one lock: whatever another process does afterwards, the command acts on
    // these records or on none. Throws Failed for an index with no valid record, unless
    // `damagedByIndex`: such an index is then passed on unpinned (a record that does not
    // decode has nothing to pin, and deleting it by its index is how it is got rid of).
    [[nodiscard]] std::vector<FileRef> PinFiles(Bank& bank, std::size_t first, std::size_t last,
                                                bool damagedByIndex = false);
    // Throws for anything but Done: StaleBank (exit 5) or Failed naming the index.
    static void Require(ChangeResult result, const std::string& indexText);
    // The exit status for a command that did its work: 4 after an integrity warning.
    [[nodiscard]] int Finish() const {
        return events.IntegrityWarning() ? kExitIntegrity : kExitDone;
    }
};

// Text helpers.
// Bank texts and paths for a terminal: no byte of them can move the cursor, start an escape
// sequence or begin a new line. C0 controls and DEL become \n, \r, \t or \xHH, C1 controls
// \u0080..\u009f, bytes that are not UTF-8 \xHH. A backslash is doubled only where it would
// otherwise read as the start of one of these escapes (before \, n, r, t, x or u), so plain
// names with backslashes print as they are and every output still reads back one way.
[[nodiscard]] std::string Printable(std::string_view s);
// A JSON string literal; besides what JSON requires, DEL and C1 controls are escaped as
// \u00XX and bytes that are not UTF-8 become U+FFFD, so the output is valid UTF-8 that no
// terminal acts on.
[[nodiscard]] std::string JsonString(std::string_view s);
[[nodiscard]] std::string CipherName(std::uint16_t code);
// The cipher code for a cipher ("blowfish", "des") and mode ("ecb", "cbc", "cfb", "ofb");
// throws UsageError for any other name.
[[nodiscard]] std::uint16_t CipherCodeOf(const std::string& cipher, const std::string& mode);

// The commands.
int CmdCreate(Context&);
int CmdAdd(Context&);
int CmdLs(Context&);
int CmdExtract(Context&);
int CmdCat(Context&);
int CmdRm(Context&);
int CmdRename(Context&);
int CmdComment(Context&);
int CmdMkdir(Context&);
int CmdRmdir(Context&);
int CmdMv(Context&);
int CmdReindex(Context&);
int CmdPasswd(Context&);
int CmdCrc(Context&);
int CmdVerify(Context&);
int CmdInfo(Context&);
int CmdWipe(Context&);
int CmdPurge(Context&);
int CmdRecover(Context&);
int CmdMount(Context&);

}  // namespace cofferlane::cli
