#pragma once
// Tools > Vuvazizu: the chosen files go into the shown folder as one batch: all of them, or
// none and the bank unchanged. A name the folder already holds is asked about first: Replace
// gives that file the new contents (its comment, folder and bank index kept), Keep Both adds
// the new one under a numbered name, Skip leaves it out.

#include <QStringList>
#include <functional>

#include "Command.h"

namespace cofferlane {

class AddCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    // The batch itself, for files chosen in the dialog or dropped on the window. `after` runs
    // on the GUI thread once the batch is over, whatever its outcome.
    void Add(const QStringList& files, std::function<void()> after = {});

  protected:
    void Execute() override;
};

}  // namespace cofferlane
