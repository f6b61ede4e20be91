#pragma once
// File > Properties: the selected file's properties, with its comment to edit. A changed
// comment is stored on the worker, in the very record that was shown.

#include "Command.h"

namespace cofferlane {

class TFilePropertiesDlg;

class FilePropertiesCommand : public Command {
    Q_OBJECT
  public:
    FilePropertiesCommand(CommandContext& context, QAction* action, TFilePropertiesDlg& dialog)
        : Command(context, action), m_dialog(&dialog) {}
    [[nodiscard]] bool Enabled(const CommandState& state) const override;
    [[nodiscard]] TFilePropertiesDlg* Dialog() const { return m_dialog; }

  protected:
    void Execute() override;

  private:
    TFilePropertiesDlg* m_dialog;
};

}  // namespace cofferlane
