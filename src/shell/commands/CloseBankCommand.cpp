#include "CloseBankCommand.h"

#include "BankController.h"
#include "BankSession.h"
#include "TStatusLine.h"

namespace cofferlane {

bool CloseBankCommand::Enabled(const CommandState& state) const {
    // A running job holds the bank until it ends.
    return state.open && !state.busy;
}

void CloseBankCommand::Execute() {
    m_ctx.session.ReleaseCopies([this] {
        if (!m_ctx.controller.IsOpen() || m_ctx.controller.Busy()) return;
        m_ctx.session.ResetBankState();
        m_ctx.status.StatusMessage(QStringLiteral("Bank closed"));
    });
}

}  // namespace cofferlane
