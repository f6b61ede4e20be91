#include "PreferencesCommand.h"

#include "MainView.h"

namespace cofferlane {

bool PreferencesCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void PreferencesCommand::Execute() {
    m_ctx.view.ShowPreferences();
}

}  // namespace cofferlane
