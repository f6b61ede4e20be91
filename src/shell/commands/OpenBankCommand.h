#pragma once
// File > Open: a bank file, checked before its password is asked, its password, then the bank
// opened on the worker (the full-file CRC check of a large bank included).

#include <functional>
#include <optional>

#include "Command.h"
#include "bank/BankEngine.h"

namespace cofferlane {

class BankPropertiesCommand;
class RecoverCommand;

// The status line's words for a bank opened for reading only.
[[nodiscard]] QString ReadOnlyStatus(ReadOnly why);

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
    // As the user opens a bank (File > Open, Recent Banks, a bank named at start): a wrong
    // password is followed by the question again, until the right one or Cancel.
    void OpenAskingAgain(const QString& path);
    // Shows the failed attempts when the user asks to see them after an open.
    void SetAttemptsViewer(BankPropertiesCommand* viewer) { m_attemptsViewer = viewer; }
    // Offers to recover the files of a bank refused as damaged.
    void SetRecovery(RecoverCommand* recover) { m_recover = recover; }

  signals:
    // `path` was opened (File > Recent Banks remembers it).
    void opened(const QString& path);

  protected:
    void Execute() override;

  private:
    // The file is checked first; the password is asked only for a bank.
    void OpenNow(const QString& path, const Ended& ended);
    void AskAndOpen(const QString& path, const Ended& ended);
    // The one way a file that is no bank, or a damaged one, is turned away: with the reason.
    // A file that is no bank, or a damaged one: refused with the reason, or, where its files
    // may still be read, offered for recovery (with the password when one was typed).
    void Refuse(const QString& path, const BankFileCheck& check, const Ended& ended,
                std::optional<SecureString> password = std::nullopt);

    BankPropertiesCommand* m_attemptsViewer = nullptr;
    RecoverCommand* m_recover = nullptr;
};

}  // namespace cofferlane
