#pragma once
// File > Rename: edits the selected item's caption in place; the edited text is stored for a
// file, and for a folder with every file in it.

#include "Command.h"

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
};

}  // namespace cofferlane
