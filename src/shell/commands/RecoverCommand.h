#pragma once
// Tools > Recover Files From a Damaged Bank, and the same offered when a bank cannot be opened
// because it is damaged: every file that can still be read is written into a new bank beside
// it (the damaged bank is only read), the report of what came back and what was lost is
// shown, and the new bank is opened.

#include <QString>
#include <optional>

#include "Command.h"
#include "bank/BankEngine.h"
#include "cipher/SecureMemory.h"

namespace cofferlane {

class RecoverCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

    // An open refused `path` as damaged for `reason`: offers to recover its files. `password`
    // is the one typed for that open; none when the file was refused before one was asked.
    void OfferAfterFailedOpen(const QString& path, const QString& reason,
                              std::optional<SecureString> password);
    // Asks for the new bank's name (and the password when not given), then recovers.
    void Recover(const QString& damaged, std::optional<SecureString> password);

    // Whether an open that ended in `result` offers recovery: a file refused as damaged, as no
    // bank or as another version (a bank whose header was overwritten is "no bank") that is
    // long enough to hold a header and a file. A wrong password is no damage.
    [[nodiscard]] static bool Offered(const OpenResult& result, const QString& path);
    // The same for a file refused before any password was asked.
    [[nodiscard]] static bool Offered(HeaderStatus status, const QString& path);

    // A name beside `damaged` that no file has yet: "<name> (recovered).bnk", then
    // "<name> (recovered 2).bnk" and so on.
    [[nodiscard]] static QString ProposedName(const QString& damaged);

  protected:
    void Execute() override;

  private:
    void Run(const QString& damaged, const QString& target, SecureString password);
    void OpenRecovered(const QString& target, const std::shared_ptr<SecureString>& password);
};

}  // namespace cofferlane
