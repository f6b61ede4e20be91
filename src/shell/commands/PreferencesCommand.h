#pragma once
// Tools > Preferences...: the Preferences dialog. Not while a job runs: the job took the
// settings it needs when it started, and a change half-way through (the re-index policy, the
// thumbnails) would apply to only part of it.

#include "Command.h"

namespace cofferlane {

class PreferencesCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;
};

}  // namespace cofferlane
