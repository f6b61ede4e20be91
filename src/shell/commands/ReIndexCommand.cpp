#include "ReIndexCommand.h"

#include "BankController.h"
#include "LanguageStrings.h"
#include "MainView.h"

namespace cofferlane {

bool ReIndexCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy;
}

void ReIndexCommand::Execute() {
    m_ctx.bank.Run(
        QStringLiteral("Re-indexing bank"),
        [](BankEngine& engine, Bank& bank) { engine.ReIndexBank(bank); },
        [this](const BankController::Outcome& outcome) {
            if (outcome.cancelled)
                m_ctx.view.StatusMessage(QStringLiteral("Re-index cancelled: the bank is unchanged"));
            else if (outcome.Ok())
                m_ctx.view.StatusMessage(m_ctx.view.Lang()[28]);
        });
}

}  // namespace cofferlane
