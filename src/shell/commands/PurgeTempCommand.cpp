/*
 * Runs the purge of the temporary folder as a worker job, with no completion callback and no
 * relisting. The purge reports through the engine's events.
 */
#include "PurgeTempCommand.h"

#include "BankController.h"
#include "bank/housekeeping/TempFolder.h"

namespace cofferlane {

bool PurgeTempCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void PurgeTempCommand::Execute() {
    // Reports "Temporary Files Purged" itself.
    m_ctx.controller.Run(
        QStringLiteral("Purging temporary files"),
        [](BankEngine& engine, Bank&) { TempFolder(engine.Files()).Purge(engine.Events()); }, {},
        /*relist=*/false);
}

}  // namespace cofferlane
