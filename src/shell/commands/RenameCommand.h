#pragma once
// File > Rename: edits the selected item's caption in place; the edited text is stored for a
// file, and for a folder with every file in it. A file given a name that another file of its
// folder has is asked about: Replace renames it and then deletes the other (re-indexing when
// "ReIndexNow" asks, as a delete does), Keep Both gives it the numbered name ("b (2).txt"),
// Skip leaves both as they were.

#include "Command.h"
#include "bank/BankEngine.h"

namespace cofferlane {

class RenameCommand : public Command {
    Q_OBJECT
  public:
    using Command::Command;
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    // The caption editor closed with `text` for the item whose data word is `data` (0: a
    // folder, whose caption was `oldCaption`).
    void Edited(quint32 data, const QString& oldCaption, const QString& text);

  protected:
    void Execute() override;

  private:
    void RenameFile(BankedFileEntry file, const QString& name);
};

}  // namespace cofferlane
