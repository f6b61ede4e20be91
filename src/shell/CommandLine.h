#pragma once
// The program's command line. What is not an option names the bank to open: its words are
// joined with single blanks (by the main window), so that an unquoted path with blanks still
// opens.
//
// Options: --help (-h) and --version are answered before the application object is made, so
// they need no display; --allow-debugging keeps core dumps and debugger access; after "--"
// every word belongs to the bank's name. Qt takes the options it knows (-style NAME,
// -platform NAME, ...) out of the arguments when the application is made, but leaves those
// that only another platform knows (-display under Wayland or offscreen) and one whose value
// is missing: those are dropped here too, never taken for a bank. Any other "--name" is
// refused as unknown; a word with one dash is a word of the name.

#include <QString>
#include <QStringList>

namespace cofferlane {

struct EarlyOptions {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    bool allowDebugging = false;
};

// Reads the raw arguments (argv[0] included) before Qt sees them.
[[nodiscard]] EarlyOptions ReadEarlyOptions(int argc, const char* const* argv);

struct BankWords {
    QStringList words;      // the bank's name, word by word; empty for none
    QString unknownOption;  // set when a "--name" means nothing here
};

// The bank named by what Qt left of the arguments (the program's name first).
[[nodiscard]] BankWords BankWordsOf(const QStringList& arguments);

[[nodiscard]] QString HelpText();
[[nodiscard]] QString VersionText();

}  // namespace cofferlane
