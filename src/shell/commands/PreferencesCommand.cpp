/*
 * Opens the Preferences dialog, and is offered only while no job runs.
 */
#include "PreferencesCommand.h"

#include "AppPreferences.h"

namespace cofferlane {

bool PreferencesCommand::Enabled(const CommandState& state) const {
    return !state.busy;
}

void PreferencesCommand::Execute() {
    m_ctx.preferences.ShowPreferences();
}

}  // namespace cofferlane
