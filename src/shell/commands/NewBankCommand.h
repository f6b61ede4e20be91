#pragma once
// File > New: a name, the cipher and password, then a new empty bank in its place. A bank
// already there is never replaced; another file only after a question that names it.

#include <functional>

#include "Command.h"
#include "Questions.h"
#include "bank/BankEngine.h"

namespace cofferlane {

class NewBankCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    // The questions and the job; `then` runs on the GUI thread with whether a bank was made
    // (false on a cancelled question too).
    void Create(std::function<void(bool created)> then);

  protected:
    void Execute() override;

  private:
    void AskOptions(const QString& path, BankEngine::Existing existing,
                    const std::function<void(bool created)>& then);
    void CreateNow(const QString& path, BankEngine::Existing existing,
                   Questions::NewBankChoice choice, const std::function<void(bool created)>& then);
};

}  // namespace cofferlane
