#include "RefreshCommand.h"

#include "BankController.h"

namespace cofferlane {

bool RefreshCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy;
}

void RefreshCommand::Execute() {
    // The header and the files are read again after every job.
    m_ctx.controller.Run(QStringLiteral("Reading the bank"), [](BankEngine&, Bank&) {});
}

}  // namespace cofferlane
