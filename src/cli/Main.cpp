// cofferlane-cli: the bank engine on the command line.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Cli.h"
#include "bank/BankIoError.h"
#include "cipher/ProcessHardening.h"

namespace cofferlane::cli {
namespace {

// One row of the command table: the handler, its positional-argument bounds checked in Run, and
// the value and flag options Parse accepts for this command on top of the password options,
// --quiet and --help.
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    int (*run)(Context&);
    std::size_t minArgs;
    std::size_t maxArgs;  // positional arguments; SIZE_MAX = any
    // Each takes a value either as the next argument or after '=' in the same argument.
    std::vector<std::string> valueOptions;
    std::vector<std::string> flagOptions;
};

// The exit status for an input/output failure. Every kind is named, so that a new one is
// given its status on purpose: a bank whose structure cannot be trusted is refused like one
// that does not open at all; a full table or a bank at its size limit, like any other
// failure, leaves the bank as it was.
int ExitStatusOf(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::Damaged:
            return kExitRefused;
        case IoErrorKind::NotFound:
        case IoErrorKind::InUse:
        case IoErrorKind::NoSpace:
        case IoErrorKind::AccessDenied:
        case IoErrorKind::Unsafe:
        case IoErrorKind::TooLong:
        case IoErrorKind::NoFreeSlot:
        case IoErrorKind::SizeLimit:
        case IoErrorKind::NotRegular:
        case IoErrorKind::Exists:
        case IoErrorKind::Other:
            break;
    }
    // Damaged maps to the refused status; any other kind, including a value outside the named
    // ones, maps to the failed status.
    return kExitFailed;
}

// Accepted by every command on top of its own options; Parse checks both lists.
const std::vector<std::string> kPasswordValues = {"--password-file"};
const std::vector<std::string> kPasswordFlags = {"--password-stdin"};
// The largest size_t, so a count check against it never rejects for too many arguments.
constexpr std::size_t kAny = static_cast<std::size_t>(-1);

// Built once, on first use, as a function-local static; Run finds a command by exact name, and the
// usage text lists synopses in this order. extract and recover take --output, which Parse also
// accepts spelled -o.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"create",
         "create BANK [--cipher blowfish|des] [--mode ecb|cbc|cfb|ofb] [--force]",
         "Creates a new, empty bank. The default is Blowfish in CBC mode. On a terminal the\n"
         "password is asked twice. An existing BANK (file, link or anything else) is left\n"
         "alone and the command fails, unless --force: it is then replaced by the new bank.",
         CmdCreate,
         1,
         1,
         {"--cipher", "--mode"},
         {"--force"}},
        {"add",
         "add BANK FILE... [--folder NAME]",
         "Encrypts the files into the bank, all or nothing: if one cannot be added, none is,\n"
         "and the bank stays as it was. --folder puts them into an existing folder.",
         CmdAdd,
         2,
         kAny,
         {"--folder"},
         {}},
        {"ls",
         "ls BANK [--folder NAME | --all] [--json]",
         "Lists the files of the root folder (and the folders), of one folder, or of the whole\n"
         "bank. Columns: bank index, stored size, name. --json prints an array of objects with\n"
         "index, name, path, folder, size, stored_index, comment, original_dir and crc.",
         CmdLs,
         1,
         1,
         {"--folder"},
         {"--all", "--json"}},
        {"extract",
         "extract BANK INDEX... [-o DIR] [--to-original]",
         "Decrypts the files with these bank indexes into DIR (default: the current folder),\n"
         "or into the folder they came from when it exists (--to-original). DIR may be a link\n"
         "to a folder; a missing DIR is created owner-only (its parent must exist). Prints each\n"
         "path written. When two of the files have the same name, the later ones are written\n"
         "as 'NAME (2).EXT', 'NAME (3).EXT', ... (never over an existing file), with a note on\n"
         "stderr. The bank itself is never a target. A file that fails its CRC check is still\n"
         "written; the status is then 4.",
         CmdExtract,
         2,
         kAny,
         {"--output"},
         {"--to-original"}},
        {"cat",
         "cat BANK INDEX",
         "Decrypts one banked file to standard output.",
         CmdCat,
         2,
         2,
         {},
         {}},
        {"rm",
         "rm BANK INDEX... [--reindex]",
         "Deletes the files with these bank indexes (as listed before the command), all or\n"
         "none. Later files move up. The space is recovered by reindex (--reindex does it at\n"
         "once).",
         CmdRm,
         2,
         kAny,
         {},
         {"--reindex"}},
        {"rename",
         "rename BANK INDEX NEWNAME",
         "Gives a banked file a new name.",
         CmdRename,
         3,
         3,
         {},
         {}},
        {"comment",
         "comment BANK INDEX TEXT",
         "Sets a banked file's comment (\"\" clears it).",
         CmdComment,
         3,
         3,
         {},
         {}},
        {"mkdir",
         "mkdir BANK NAME",
         "Creates a folder (one level; at most 100).",
         CmdMkdir,
         2,
         2,
         {},
         {}},
        {"rmdir",
         "rmdir BANK NAME [--force]",
         "Removes a folder. A folder that holds files needs --force, which deletes them.",
         CmdRmdir,
         2,
         2,
         {},
         {"--force"}},
        {"mv",
         "mv BANK INDEX... FOLDER",
         "Moves the files with these bank indexes into an existing folder (/ or \\ for the\n"
         "root), all or none. Nothing is decrypted; the files keep their bank indexes.",
         CmdMv,
         3,
         kAny,
         {},
         {}},
        {"reindex",
         "reindex BANK",
         "Rewrites the bank without the space left by deleted files. The new bank replaces the\n"
         "old one in one step; the deleted files' bytes are then overwritten.",
         CmdReindex,
         1,
         1,
         {},
         {}},
        {"passwd",
         "passwd BANK [--cipher blowfish|des] [--mode ecb|cbc|cfb|ofb] [--new-password-file F]",
         "Gives the bank a new password and, with --cipher or --mode, a new cipher or mode (each\n"
         "defaults to the bank's own). The current password is read as for every command; the\n"
         "new one from the first line of F, or asked twice on the terminal. Every name, comment\n"
         "and file is re-encrypted into a new bank beside the old one, which replaces it in one\n"
         "step; the old bank's bytes are then overwritten. An empty new password is refused.",
         CmdPasswd,
         1,
         1,
         {"--cipher", "--mode", "--new-password-file"},
         {}},
        {"crc",
         "crc BANK",
         "Computes the full-file CRC and stores it; every later open checks it until the bank\n"
         "changes. Prints the CRC.",
         CmdCrc,
         1,
         1,
         {},
         {}},
        {"verify",
         "verify BANK",
         "Checks every file's CRC, the stored full-file CRC and the header's checksum. Writes\n"
         "nothing. Status 4 when anything fails.",
         CmdVerify,
         1,
         1,
         {},
         {}},
        {"recover",
         "recover DAMAGED --output NEW",
         "Recovers every file that can still be read from a damaged bank into a new bank NEW,\n"
         "under the same password and cipher. DAMAGED is only read, never written (a wrong\n"
         "password is not recorded in it). Every record in the bank is found by scanning it; the\n"
         "offset table, where the header reads, tells which are current (files it does not list\n"
         "stay deleted). Each file keeps its name, folder, comment and icon. Data whose record is\n"
         "lost but which decrypts whole comes back as \"Recovered without a name/file at\n"
         "OFFSET.EXT\"; where the header is lost and records share a folder and a name, the one\n"
         "written last keeps it and the others go to \"Older versions (recovered)\". Prints the\n"
         "totals, then one line per item: recovered, recovered without a name, older version,\n"
         "left out (deleted), duplicate, or lost (a file, or bytes no record accounts for, with\n"
         "their offsets). Status 0 when nothing was lost; 3 when anything was (NEW is still\n"
         "written; keep DAMAGED). Nothing is written when the password fits the bank under no\n"
         "cipher (status 3) or no file can be recovered (status 1). An existing NEW is refused\n"
         "(status 1).",
         CmdRecover,
         1,
         1,
         {"--output"},
         {}},
        {"info",
         "info BANK [--json]",
         "Shows the bank's properties: cipher, files, folders, re-index status, full-file CRC,\n"
         "the wrong-password log and the bank comment.",
         CmdInfo,
         1,
         1,
         {},
         {"--json"}},
        {"wipe",
         "wipe FILE...",
         "Overwrites each file with random bytes, flushes that to the disk and deletes it.\n"
         "There is no confirmation and no way back. Links are not followed. A file that another\n"
         "name (a hard link) also reaches is left as it is, and the status is 1.",
         CmdWipe,
         1,
         kAny,
         {},
         {}},
        {"purge",
         "purge",
         "Wipes every file left in Cofferlane's temporary folder, and every folder of decrypted\n"
         "copies (opened or dragged files) that no running Cofferlane holds, with all it holds.\n"
         "Prints each path wiped ('wiped PATH') and each left ('left PATH: why'); the status is\n"
         "1 when something could not be wiped (copies in use by a running program are left on\n"
         "purpose).",
         CmdPurge,
         0,
         0,
         {},
         {}},
        {"mount",
         "mount BANK MOUNTPOINT [--read-only]",
         "Shows the bank as a folder at MOUNTPOINT (an existing, empty folder) until the folder\n"
         "is unmounted (fusermount3 -u MOUNTPOINT) or the command gets Ctrl+C, SIGTERM or\n"
         "SIGHUP; it then stores what is still open for writing, unmounts and exits 0. The root\n"
         "holds the root files and one folder per bank folder. Every program can read, write,\n"
         "rename and delete files there and make and remove (empty) folders; a file written\n"
         "enters the bank when it is closed, all or nothing. The bank is locked against other\n"
         "processes while mounted. --read-only refuses every change and leaves the bank as it\n"
         "was. A mount left by a mount that was killed is cleared first.",
         CmdMount,
         2,
         2,
         {},
         {"--read-only"}},
    };
    return commands;
}

// Goes to stdout when help was asked for and to stderr after a usage error; the synopses come from
// the table, so a new command shows up without editing this text.
void PrintUsage(std::FILE* out) {
    std::fputs(
        "Usage: cofferlane-cli COMMAND ARGS... [--password-file F | --password-stdin] [--quiet]\n\n"
        "Commands:\n",
        out);
    for (const auto& c : Commands()) std::fprintf(out, "  %s\n", c.synopsis);
    std::fputs(
        "\nOptions of every command: --quiet (no status lines or progress bar), --help\n"
        "(describes the command), --allow-debugging (keeps core dumps and debugger access,\n"
        "which are otherwise off so that no key or password leaves the process; also\n"
        "COFFERLANE_ALLOW_DEBUGGING=1).\n"
        "'cofferlane-cli --version' prints the version.\n"
        "\nThe password is asked on the terminal without echo, or read from the first line of\n"
        "--password-file F or of standard input (--password-stdin); never from an argument.\n"
        "F is a file, a pipe from the shell such as <(command), or a terminal. Only the first\n"
        "1024 bytes are read; a longer first line is refused. A wrong password\n"
        "is recorded in the bank's attempt log (its time and length only) when the bank can\n"
        "be written.\n\n"
        "Banked files are named by their bank index. extract, cat, rm, rename, comment and mv\n"
        "take hold of the files those indexes name when the bank is opened; if another process\n"
        "changes the bank before they act, they stop with status 5 and change nothing more.\n\n"
        "Text output escapes control characters: \\n, \\r, \\t, \\xHH (also for bytes\n"
        "that are not UTF-8), \\u0080-\\u009f; a backslash is doubled only before n, r, t, x,\n"
        "u or another backslash.\n\n"
        "Exit status: 0 done; 1 failed; 2 usage; 3 not a bank, wrong version, damaged or wrong\n"
        "password; 4 integrity warning (a CRC mismatch; the output is still written); 5 the\n"
        "bank was changed by another process after it was opened (list it again).\n\n"
        "'cofferlane-cli COMMAND --help' describes one command.\n",
        out);
}

// Linear search; the lists hold a handful of names.
bool Contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s) return true;
    return false;
}

// Walks argv from first: plain words become positional, --name=value and --name value fill the
// value map, known flags go into the flag set, and anything else is a usage error.
Args Parse(const Command& cmd, int argc, char** argv, int first) {
    Args args;
    bool optionsDone = false;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // A lone '-', anything not starting with '-' and everything after "--" is positional; "-5"
        // counts as an option and so is refused as unknown.
        if (optionsDone || a.size() < 2 || a[0] != '-') {
            args.positional.push_back(a);
            continue;
        }
        // The "--" itself is not kept as an argument.
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        // Only the exact "-o" is renamed, so for extract "-o A --output B" counts as --output
        // given twice; "-o=DIR" is not split below and is refused as an unknown option.
        if (a == "-o") a = "--output";
        std::string value;
        bool hasValue = false;
        // Only long options split, at the first '=': "--folder=a=b" gives option --folder with
        // value "a=b".
        if (const auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        // The next argument is taken as the value even when it looks like an option: "--folder
        // --json" names a folder "--json".
        if (Contains(cmd.valueOptions, a) || Contains(kPasswordValues, a)) {
            if (!hasValue) {
                // A value option last on the line has nothing to take.
                if (i + 1 >= argc) throw UsageError(a + " needs a value");
                value = argv[++i];
            }
            // Which one was meant cannot be told: the last is not taken silently.
            if (!args.values.emplace(a, value).second) throw UsageError(a + " given twice");
        } else if (!hasValue && (Contains(cmd.flagOptions, a) || Contains(kPasswordFlags, a) ||
                                 a == "--quiet" || a == "--help" || a == "-h")) {
            // A flag given a value, such as "--force=yes", skips this branch and is refused as
            // unknown; -h is stored as --help so one lookup serves both.
            args.flags.insert(a == "-h" ? "--help" : a);
        } else {
            throw UsageError("unknown option " + a + " for " + cmd.name);
        }
    }
    // Checked after the walk, so the two are refused in whichever order they stand.
    if (args.Value("--password-file") && args.Has("--password-stdin"))
        throw UsageError("--password-file and --password-stdin exclude each other");
    return args;
}

// Returns an exit status instead of throwing: each exception type caught below is mapped to its
// status and printed on stderr with the command's name.
int Run(int argc, char** argv) {
    // No command at all is a usage error, shown with the full usage on stderr.
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    // --version and the help forms are recognised only as the first argument, before any command
    // lookup.
    if (name == "--version") {
        std::printf("cofferlane-cli %s\n", COFFERLANE_VERSION);
        return kExitDone;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        // "help rm" prints that command's help; an unknown name after help falls back to the full
        // usage, still with the done status.
        if (argc > 2) {
            for (const auto& c : Commands())
                if (c.name == std::string(argv[2])) {
                    std::printf("Usage: cofferlane-cli %s\n\n%s\n", c.synopsis, c.help);
                    return kExitDone;
                }
        }
        PrintUsage(stdout);
        return kExitDone;
    }
    const Command* cmd = nullptr;
    // The names in the table are distinct, so keeping the last match finds the only one.
    for (const auto& c : Commands())
        if (c.name == name) cmd = &c;
    if (!cmd) {
        // The name comes straight from argv, so it is escaped before it reaches the terminal.
        std::fprintf(stderr, "cofferlane-cli: unknown command '%s'\n", Printable(name).c_str());
        PrintUsage(stderr);
        return kExitUsage;
    }
    // The step that was running, for failures that carry none of their own.
    std::string operation = name;
    // Both the command name and the message are escaped, so text from files or arguments cannot
    // put control characters on the terminal.
    const auto fail = [&name](int status, std::string_view message) {
        std::fprintf(stderr, "cofferlane-cli %s: %s\n", Printable(name).c_str(),
                     Printable(message).c_str());
        return status;
    };
    try {
        // Parsing starts after the program name and the command name.
        Args args = Parse(*cmd, argc, argv, 2);
        // --help is honoured before the argument count, so "rm --help" works without BANK or
        // INDEX; options are still parsed first, so an unknown option beside --help is a usage
        // error.
        if (args.Has("--help")) {
            std::printf("Usage: cofferlane-cli %s\n\n%s\n", cmd->synopsis, cmd->help);
            // wipe and purge, the two commands whose synopses take no BANK, get no password line;
            // their handlers are compared by address.
            if (cmd->run != CmdWipe && cmd->run != CmdPurge)
                std::puts(
                    "\nPassword: --password-file F, --password-stdin, or asked on the terminal.");
            return kExitDone;
        }
        const std::size_t n = args.positional.size();
        // With kAny as maxArgs only the lower bound can fail: "add BANK" has one positional
        // against a minimum of two.
        if (n < cmd->minArgs || n > cmd->maxArgs)
            throw UsageError(std::string("wrong number of arguments; usage: cofferlane-cli ") +
                             cmd->synopsis);
        // Read before args is moved into the Context.
        const bool quiet = args.Has("--quiet");
        Context ctx(std::move(args), quiet);
        // ctx lives only inside this block, so the step its events last named is copied out before
        // the exception goes on to the handlers below.
        try {
            return cmd->run(ctx);
        } catch (...) {
            // An empty step name keeps the command name as the fallback.
            if (!ctx.events.Operation().empty()) operation = ctx.events.Operation();
            throw;
        }
    } catch (const UsageError& e) {
        return fail(kExitUsage, e.what());
    } catch (const Refused& e) {
        return fail(kExitRefused, e.what());
    } catch (const StaleBank& e) {
        return fail(kExitStale, e.what());
    } catch (const Failed& e) {
        return fail(kExitFailed, e.what());
    } catch (const PasswordError& e) {
        // A password that cannot be read is an ordinary failure, not a refusal.
        return fail(kExitFailed, e.what());
    } catch (const BankIoError& e) {
        // The engine names the step that failed on the error itself (a failed header write
        // of rm is not "Reading Bank Header").
        return fail(ExitStatusOf(e.Kind()), e.OneLine());
    } catch (const std::exception& e) {
        // Anything else derived from std::exception is reported with the step that was running,
        // such as "Error whilst ls: ..." when the events named none.
        return fail(kExitFailed, "Error whilst " + operation + ": " + e.what());
    }
}

}  // namespace

// Every command that prints checks that what it printed reached its output: a listing cut
// short by a full disk is not a success.
int Main(int argc, char** argv) {
    // Run's own status stands unless standard output turns out not to have taken everything
    // printed.
    int status = Run(argc, argv);
    // errno is cleared so that a failure found only through ferror, without a fresh errno, is not
    // reported with a stale cause.
    errno = 0;
    // ferror also catches a write that failed earlier, even when this last flush succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno;
        const std::string name = argc >= 2 ? argv[1] : "";
        std::fprintf(stderr, "cofferlane-cli %s: cannot write standard output: %s\n",
                     Printable(name).c_str(), err != 0 ? std::strerror(err) : "write error");
        // This overrides any status, success included.
        status = kExitFailed;
    }
    return status;
}

}  // namespace cofferlane::cli

// Strips --allow-debugging from argv before anything else runs, hardens the process with the
// result and hands the shortened argv to Main.
int main(int argc, char** argv) {
    // Before anything is read: no core file and no other process may see a key or password.
    // The option is taken out here, wherever it stands before "--".
    bool allowDebugging = false;
    // argv[0] stays in place; kept counts the arguments passed on.
    int kept = 1;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // "--" is passed on, since Parse needs it too; an --allow-debugging after it stays as an
        // ordinary argument.
        if (a == "--") optionsDone = true;
        if (!optionsDone && a == cofferlane::kAllowDebuggingOption) {
            allowDebugging = true;
            continue;
        }
        argv[kept++] = argv[i];
    }
    // kept never exceeds argc, and argv[argc] is the terminating null the C++ standard guarantees,
    // so this write stays within the array.
    argv[kept] = nullptr;
    // Hardening comes before Main, so it is in force before any password or bank is read.
    cofferlane::HardenProcess(allowDebugging);
    return cofferlane::cli::Main(kept, argv);
}
