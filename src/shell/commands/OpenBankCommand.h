#pragma once
// File > Open: a bank file, its password, then the bank opened on the worker (the
// full-file CRC check of a large bank included).

#include "Command.h"

namespace cofferlane {

class OpenBankCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    // Opens `path` (a bank named on the command line, or chosen in the dialog).
    void Open(const QString& path);
  protected:
    void Execute() override;
};

}  // namespace cofferlane
