#include "LockCommand.h"

namespace cofferlane {

bool LockCommand::Enabled(const CommandState& state) const {
    // A running job holds the bank and its key; the lock waits for the user to try again.
    return state.open && !state.busy;
}

void LockCommand::Execute() {
    (void)m_lock();
}

}  // namespace cofferlane
