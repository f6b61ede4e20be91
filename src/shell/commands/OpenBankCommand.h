#pragma once
// File > Open: a bank file, its password, then the bank opened on the worker (the
// full-file CRC check of a large bank included).

#include <functional>

#include "Command.h"

namespace cofferlane {

class BankPropertiesCommand;
class RecoverCommand;

class OpenBankCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    // How an open ended, for a caller that goes on from there.
    enum class End { Opened, Cancelled, WrongPassword, Failed };
    using Ended = std::function<void(End end)>;

    // Opens `path` (a bank named on the command line, or chosen in the dialog). `ended` runs
    // last, on every path.
    void Open(const QString& path, Ended ended = {});
    // Shows the failed attempts when the user asks to see them after an open.
    void SetAttemptsViewer(BankPropertiesCommand* viewer) { m_attemptsViewer = viewer; }
    // Offers to recover the files of a bank refused as damaged.
    void SetRecovery(RecoverCommand* recover) { m_recover = recover; }

  protected:
    void Execute() override;

  private:
    void OpenNow(const QString& path, const Ended& ended);

    BankPropertiesCommand* m_attemptsViewer = nullptr;
    RecoverCommand* m_recover = nullptr;
};

}  // namespace cofferlane
