#include "BankPropertiesCommand.h"

#include <QFileInfo>

#include "BankController.h"
#include "MainView.h"
#include "Questions.h"
#include "SizeText.h"

namespace cofferlane {

bool BankPropertiesCommand::Enabled(const CommandState& state) const {
    return state.open && !state.busy;
}

void BankPropertiesCommand::Execute() {
    const BankHeader& record = m_ctx.bank.Record();
    const QFileInfo file(m_ctx.bank.Path());
    const QString text =
        QStringLiteral("Name: %1\nFolder: %2\nSize: %3 bytes\nFiles: %4\nRe-index: %5\nFailed "
                       "password attempts: %6")
            .arg(file.fileName(), file.absolutePath(),
                 BytesCommas(static_cast<std::int32_t>(file.size())))
            .arg(record.FileCount)
            .arg(record.NeedsReIndex ? QStringLiteral("needed (space of deleted files to recover)")
                                     : QStringLiteral("not needed"))
            .arg(record.AttemptCount);
    m_ctx.view.Ask().Tell(QStringLiteral("Bank Properties"), text, Questions::Icon::Information);
}

}  // namespace cofferlane
