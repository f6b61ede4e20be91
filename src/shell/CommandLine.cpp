/*
 * Reads the command line twice. The raw argv is scanned for help, version and the debugging switch
 * before Qt sees it. What Qt leaves is then turned into the words of a bank name: Qt's known
 * options and their values are skipped, and an unknown double-dash option is refused. The help and
 * version texts are fixed strings.
 */
#include "CommandLine.h"

#include <cstring>

#include "cipher/ProcessHardening.h"

namespace cofferlane {

namespace {

// Qt's options of every platform, with whether they take a value. Qt accepts each with one
// or two dashes, and a value also after "=".
struct QtOption {
    const char* name;
    bool takesValue;
};
// Matching ignores the dashes and any "=value"; a flag listed without a value is not matched when
// one is attached, so "-reverse=1" falls through to the bank words and "--reverse=1" is refused as
// unknown.
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"qwindowopengl", true},
    {"style", true},
    {"stylesheet", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"title", true},
    {"geometry", true},
    {"visual", true},
    {"ncols", true},
    {"im", true},
    {"inputstyle", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
    {"cmap", false},
    {"testability", false},
};

// The Qt option that `arg` is (one or two dashes, a value after "=" or not), or nullptr.
const QtOption* QtOptionOf(const QString& arg, bool& valueAttached) {
    // A lone "-" is too short to be an option. With "--style=x", name becomes "style=x",
    // valueAttached is set and name is cut to "style".
    if (!arg.startsWith(u'-') || arg.size() < 2) return nullptr;
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype eq = name.indexOf(u'=');
    valueAttached = eq >= 0;
    if (valueAttached) name.truncate(eq);
    for (const QtOption& o : kQtOptions)
        if (name == QLatin1String(o.name) && (o.takesValue || !valueAttached)) return &o;
    return nullptr;
}

}  // namespace

EarlyOptions ReadEarlyOptions(int argc, const char* const* argv) {
    EarlyOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Everything after "--" is never read as an option.
        if (std::strcmp(a, "--") == 0) break;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            options.action = EarlyOptions::Action::Help;
        } else if (std::strcmp(a, "--version") == 0) {
            // Version only replaces Run, so Help wins whichever of the two comes first.
            if (options.action == EarlyOptions::Action::Run)
                options.action = EarlyOptions::Action::Version;
        } else if (std::strcmp(a, kAllowDebuggingOption) == 0) {
            options.allowDebugging = true;
        }
    }
    return options;
}

BankWords BankWordsOf(const QStringList& arguments) {
    BankWords result;
    // Starts at 1 to skip the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--")) {
            // Every word after "--" is taken as is, even one that looks like an option.
            result.words << arguments.mid(i + 1);
            break;
        }
        if (a == QLatin1String(kAllowDebuggingOption)) continue;
        bool valueAttached = false;
        if (const QtOption* qt = QtOptionOf(a, valueAttached)) {
            // A Qt option that takes a value but has none after "=" swallows the next argument, so
            // "-display :0" skips ":0"; at the last argument the increment just ends the loop.
            if (qt->takesValue && !valueAttached) ++i;
            continue;
        }
        // A bare "--" is handled above; any other unrecognised double-dash word stops the scan,
        // and the words gathered so far are returned with it.
        if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            result.unknownOption = a;
            return result;
        }
        result.words << a;
    }
    return result;
}

QString HelpText() {
    return QStringLiteral(
        "Usage: cofferlane [OPTION]... [BANK]\n"
        "Cofferlane keeps private files in one password-protected bank file (.bnk).\n"
        "Opens BANK at start when one is given; the words of a path with blanks need no\n"
        "quotes (they are joined with single blanks).\n"
        "\n"
        "Options:\n"
        "  -h, --help           show this help and exit\n"
        "      --version        show the version and exit\n"
        "      --allow-debugging\n"
        "                       keep core dumps and debugger access (for developers; they\n"
        "                       are otherwise off, so that no key or password leaves the\n"
        "                       process); COFFERLANE_ALLOW_DEBUGGING=1 does the same\n"
        "  --                   every later word belongs to BANK\n"
        "Qt's own options (-style NAME, -platform NAME, -display DISPLAY, -reverse, ...) go\n"
        "to Qt and never name a bank.\n"
        "\n"
        "'man cofferlane' tells more; cofferlane-cli works on banks from the command line.\n");
}

QString VersionText() {
    return QStringLiteral("cofferlane " COFFERLANE_VERSION "\n");
}

}  // namespace cofferlane
