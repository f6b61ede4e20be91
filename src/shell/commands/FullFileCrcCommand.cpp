/*
 * Runs StoreFullFileCrc on the worker for the open bank; its only message of its own is the status
 * line for a cancel, saying nothing was stored.
 */
#include "FullFileCrcCommand.h"

#include "BankController.h"
#include "TStatusLine.h"

namespace cofferlane {

bool FullFileCrcCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy;
}

void FullFileCrcCommand::Execute() {
    m_ctx.controller.Run(
        QStringLiteral("Generating full file CRC"),
        [](BankEngine& engine, Bank& bank) { engine.StoreFullFileCrc(bank); },
        [this](const BankController::Outcome& outcome) {
            if (outcome.cancelled)
                m_ctx.status.StatusMessage(
                    QStringLiteral("Full file CRC cancelled: nothing was stored"));
        });
}

}  // namespace cofferlane
