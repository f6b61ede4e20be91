#include "OpenFileCommand.h"

#include "Browser.h"
#include "OpenedFiles.h"

namespace cofferlane {

bool OpenFileCommand::Enabled(const CommandState& state) const {
    return !state.busy && state.open && state.filesSelected > 0;
}

void OpenFileCommand::Execute() {
    // One file is opened: the one the double-click or the pop-up was on.
    const std::vector<BankedFileEntry> files = m_ctx.browser.SelectedFiles();
    if (!files.empty()) (void)m_ctx.opened.Open(files.front());
}

}  // namespace cofferlane
