/*
 * Wipes one file chosen in a dialog after a confirmation, as a controller job that does not relist
 * the bank. When the chosen file is the open bank itself, the bank is reset in the same job after
 * the wipe.
 */
#include "WipeFileCommand.h"

#include <QFileInfo>
#include <filesystem>
#include <memory>

#include "BankController.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "Questions.h"
#include "TStatusLine.h"
#include "bank/housekeeping/TempFolder.h"

namespace cofferlane {

bool WipeFileCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void WipeFileCommand::Execute() {
    const QStringList chosen = m_ctx.ask.OpenFiles(QStringLiteral("Select a file to securely wipe"),
                                                   QStringLiteral("All Files (*)"), false);
    if (chosen.isEmpty()) return;
    const QString path = chosen.first();
    if (!m_ctx.ask.Confirm(
            m_ctx.lang[21],
            DisplayPath(path) +
                QStringLiteral("\n\nThis file will be wiped with no possibility of recovery, "
                               "are you sure?"),
            Questions::Icon::Warning))
        return;
    auto wipedBank = std::make_shared<bool>(false);
    m_ctx.controller.Run(
        QStringLiteral("Wiping file"),
        [target = path.toStdString(), wipedBank](BankEngine& engine, Bank& bank) {
            std::error_code ec;
            // The open bank itself may be chosen: it is closed with it.
            *wipedBank =
                bank.IsOpen() && std::filesystem::equivalent(target, bank.header.BankPath, ec);
            (void)WipeFile(target, engine.Events(), engine.Files());
            if (*wipedBank) bank.Reset();
        },
        [this,
         name = DisplayPath(QFileInfo(path).fileName())](const BankController::Outcome& outcome) {
            if (outcome.Ok()) m_ctx.status.StatusMessage(name + QStringLiteral(" has been wiped"));
        },
        /*relist=*/false);
}

}  // namespace cofferlane
