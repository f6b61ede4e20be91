#include <QStringList>
#include <cstdio>

#include "CofferlaneApplication.h"
#include "CommandLine.h"
#include "StartSequence.h"
#include "cipher/ProcessHardening.h"

int main(int argc, char** argv) {
    using namespace cofferlane;
    const EarlyOptions early = ReadEarlyOptions(argc, argv);
    if (early.action != EarlyOptions::Action::Run) {
        const QString text =
            early.action == EarlyOptions::Action::Help ? HelpText() : VersionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Before Qt starts and long before a password is typed.
    HardenProcess(early.allowDebugging);
    CofferlaneApplication app(argc, argv);
    const BankWords bank = BankWordsOf(QCoreApplication::arguments());
    if (!bank.unknownOption.isEmpty()) {
        std::fprintf(stderr, "cofferlane: unknown option %s\nTry 'cofferlane --help'.\n",
                     bank.unknownOption.toLocal8Bit().constData());
        return 2;
    }
    return RunStartSequence(app, bank.words);
}
