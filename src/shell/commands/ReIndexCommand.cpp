/*
 * Re-indexes the open bank as a worker job. Start is static, so other code can run it with its own
 * context and follow-up.
 */
#include "ReIndexCommand.h"

#include "BankController.h"
#include "LanguageStrings.h"
#include "TStatusLine.h"

namespace cofferlane {

bool ReIndexCommand::Enabled(const CommandState& state) const {
    return state.Changeable();
}

bool ReIndexCommand::Start(CommandContext& ctx, std::function<void()> then) {
    return ctx.controller.Run(
        QStringLiteral("Re-indexing bank"),
        [](BankEngine& engine, Bank& bank) { engine.ReIndexBank(bank); },
        [&ctx, then = std::move(then)](const BankController::Outcome& outcome) {
            // A cancel is reported as leaving the bank unchanged, and a failure gets no status
            // line here, yet `then` still runs.
            if (outcome.cancelled)
                ctx.status.StatusMessage(
                    QStringLiteral("Re-index cancelled: the bank is unchanged"));
            else if (outcome.Ok())
                ctx.status.StatusMessage(ctx.lang[28]);
            if (then) then();
        });
}

void ReIndexCommand::Execute() {
    (void)Start(m_ctx);
}

}  // namespace cofferlane
