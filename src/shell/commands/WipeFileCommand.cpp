#include "WipeFileCommand.h"

#include <QFileInfo>
#include <filesystem>
#include <memory>

#include "BankController.h"
#include "LanguageStrings.h"
#include "MainView.h"
#include "Questions.h"
#include "bank/TempFolder.h"

namespace cofferlane {

bool WipeFileCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void WipeFileCommand::Execute() {
    const QStringList chosen = m_ctx.view.Ask().OpenFiles(
        QStringLiteral("Select a file to securely wipe"), QStringLiteral("All Files (*)"), false);
    if (chosen.isEmpty()) return;
    const QString path = chosen.first();
    if (!m_ctx.view.Ask().AskYesNo(
            m_ctx.view.Lang()[21],
            path + QStringLiteral("\n\nThis file will be wiped with no possibility of recovery, "
                                  "are you sure?"),
            Questions::Icon::Warning))
        return;
    auto wipedBank = std::make_shared<bool>(false);
    m_ctx.bank.Run(
        QStringLiteral("Wiping file"),
        [target = path.toStdString(), wipedBank](BankEngine& engine, Bank& bank) {
            std::error_code ec;
            // The open bank itself may be chosen: it is closed with it.
            *wipedBank =
                bank.IsOpen() && std::filesystem::equivalent(target, bank.record.BankPath, ec);
            (void)WipeFile(target, engine.Events(), engine.Files());
            if (*wipedBank) bank.Reset();
        },
        [this, name = QFileInfo(path).fileName(),
         wipedBank](const BankController::Outcome& outcome) {
            if (*wipedBank) m_ctx.view.BankOpened(false);
            if (outcome.Ok()) m_ctx.view.StatusMessage(name + QStringLiteral(" has been wiped"));
        },
        /*relist=*/false);
}

}  // namespace cofferlane
