#include "OpenAsFolderCommand.h"

#include "BankSession.h"
#include "FolderMount.h"

namespace cofferlane {

bool OpenAsFolderCommand::Enabled(const CommandState& state) const {
    // The mount's first listing waits for the worker; a running job would hold it up.
    return state.open && !state.busy;
}

void OpenAsFolderCommand::Execute() {
    m_ctx.session.Folder().OpenAsFolder();
}

}  // namespace cofferlane
