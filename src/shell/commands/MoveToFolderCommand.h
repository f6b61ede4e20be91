#pragma once
// File > Move to Folder (Ctrl+M), and files of the list dropped on one of its folder items:
// the banked files go to another folder of the bank, all or none, without being decrypted.
// The move runs on the worker; the list shows the outcome, and a refusal says why nothing
// moved.

#include <QString>
#include <vector>

#include "Command.h"
#include "bank/BankEngine.h"

namespace cofferlane {

class MoveToFolderCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;

    // Files dragged out of the list of the bank at `bankPath` and dropped on `folder` ("\" for
    // the root). The move starts after the drop event has returned; a drag from another bank,
    // or a bank that cannot be changed now, moves nothing.
    void MoveDropped(const QString& bankPath, const std::vector<FileRef>& files,
                     const QString& folder);

  protected:
    void Execute() override;

  private:
    void Move(const std::vector<FileRef>& files, const QString& folder);
};

}  // namespace cofferlane
