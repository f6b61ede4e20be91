#pragma once
// Tools > De-Vuvazizu: one selected file out to a path the user chooses; several into one
// folder the user chooses, in one job, a name already there asked about (Replace, Keep Both,
// Skip).

#include <memory>
#include <vector>

#include "Command.h"

namespace cofferlane {

class ExtractCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

  protected:
    void Execute() override;

  private:
    struct Extraction;
    // `folder`: where several files go (empty for one file); `notes`: what the status line
    // adds to the count of files written (skipped names, folders left out).
    void Run(std::shared_ptr<std::vector<Extraction>> jobs, QString folder, QString notes);
};

}  // namespace cofferlane
