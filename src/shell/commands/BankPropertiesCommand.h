#pragma once
// File > Bank Properties: the open bank's properties, its five-line comment to edit and the
// log of failed password attempts to save or clear. The comment lines are unsealed on the
// worker before the dialog shows; after OK the changed lines and a cleared log go to the bank
// in one header write on the worker. Cancel writes nothing. The dialog's re-index (a double
// click on the bin) runs on the worker too, and the dialog then shows the bank afresh.

#include "Command.h"
#include "dialogs/TBankProperties.h"

namespace cofferlane {

class BankPropertiesCommand : public Command {
    Q_OBJECT
  public:
    BankPropertiesCommand(CommandContext& context, QAction* action, TBankProperties& dialog)
        : Command(context, action), m_dialog(&dialog) {}
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    [[nodiscard]] TBankProperties* Dialog() const { return m_dialog; }

    // The dialog on its Security page, after the user asked to see the failed attempts: the
    // bank's pending-attempts flag is cleared in the header write that follows the dialog,
    // whichever button closes it.
    void ShowAttempts();

  protected:
    void Execute() override;

  private:
    void Show(TBankProperties::Page page, bool attemptsSeen);
    void ShowLoaded(TBankProperties::Page page, bool attemptsSeen,
                    const std::array<QString, TBankProperties::kLines>& comments,
                    std::uint64_t deadSpace);
    // `deadSpace`: bytes no listed file owns, which a re-index wipes.
    [[nodiscard]] BankSummary Summary(std::uint64_t deadSpace) const;
    // The dialog shows the bank afresh after work that rewrote it, and takes input again.
    void ShowAfresh(TBankProperties* dialog);
    void ReIndex(TBankProperties* dialog);
    void SaveLog(TBankProperties* dialog);
    // Asks for the current password again, then the new one (and cipher and mode), and
    // rewrites the bank under it with the re-index progress window and its Cancel.
    void ChangePassword(TBankProperties* dialog);
    void AskNewPassword(TBankProperties* dialog);

    TBankProperties* m_dialog;
};

}  // namespace cofferlane
