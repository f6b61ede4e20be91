/*
 * Moves banked files to another folder of the open bank, either from the menu through Execute or
 * from a drop through MoveDropped; both end in Move. Execute offers every folder but the current
 * one and asks for one. MoveDropped waits one turn of the event loop, then checks that the same
 * bank is still open and can be changed. Move runs MoveFiles on the worker with the result shared
 * by pointer, and the finishing callback reports according to it.
 */
#include "MoveToFolderCommand.h"

#include <QTimer>
#include <memory>

#include "BankController.h"
#include "Browser.h"
#include "Guarded.h"
#include "QtText.h"
#include "Questions.h"
#include "TStatusLine.h"

namespace cofferlane {

namespace {

const QString kCaption = QStringLiteral("Move to Folder");
const QString kRoot = QStringLiteral("\\");

}  // namespace

bool MoveToFolderCommand::Enabled(const CommandState& state) const {
    return state.Changeable() && state.filesSelected > 0;
}

void MoveToFolderCommand::Execute() {
    const std::vector<BankedFileEntry> selected = m_ctx.browser.SelectedFiles();
    if (selected.empty()) return;
    // Every folder but the one the files are in now.
    const QString current = m_ctx.browser.CurrentFolder();
    QStringList folders;
    // The root is offered unless it is current, and header folders are added except empty names,
    // the current one and repeats. For example, with current folder A and header folders A, B, B,
    // the list is root, B.
    if (current != kRoot) folders << kRoot;
    for (const std::string& folder : m_ctx.controller.Header().Folders)
        if (const QString name = FromStd(folder);
            !name.isEmpty() && name != current && !folders.contains(name))
            folders << name;
    // Empty only when the root is current and the header names no other folder.
    if (folders.isEmpty()) {
        m_ctx.ask.Tell(kCaption,
                       QStringLiteral("The bank has no other folder to move the files to. Make "
                                      "one with New Folder first."),
                       Questions::Icon::Information);
        return;
    }
    const std::optional<QString> folder = m_ctx.ask.BankFolder(kCaption, folders);
    // A cancelled choice, or the current folder, moves nothing.
    if (!folder || *folder == current) return;
    std::vector<FileRef> files;
    for (const BankedFileEntry& entry : selected) files.push_back(entry.ref);
    Move(files, *folder);
}

void MoveToFolderCommand::MoveDropped(const QString& bankPath, const std::vector<FileRef>& files,
                                      const QString& folder) {
    // Not from inside the drop event: a question must not keep the drag waiting.
    QTimer::singleShot(
        0, this, Guarded([this, bankPath, files, folder] {
            // A drop from another bank's list, or one arriving after the bank was closed or
            // another one opened, moves nothing.
            if (files.empty() || !m_ctx.controller.IsOpen() || bankPath != m_ctx.controller.Path())
                return;
            // A drop involves no selection, so the state is built from the controller and the
            // dropped count and put to the same Enabled test as the menu.
            CommandState state;
            state.open = true;
            state.busy = m_ctx.controller.Busy();
            state.readOnly = m_ctx.controller.ReadOnlyReason() != ReadOnly::No;
            state.filesSelected = static_cast<int>(files.size());
            if (!Enabled(state)) {
                m_ctx.status.StatusMessage(
                    QStringLiteral("The bank cannot be changed now; nothing "
                                   "was moved"));
                return;
            }
            Move(files, folder);
        }));
}

void MoveToFolderCommand::Move(const std::vector<FileRef>& files, const QString& folder) {
    auto result = std::make_shared<MoveResult>(MoveResult::Done);
    // Counted before the job, so the Done message gives the number of files handed in.
    const auto count = static_cast<int>(files.size());
    m_ctx.controller.Run(
        QStringLiteral("Moving files to a folder"),
        [files, target = folder.toStdString(), result](BankEngine& engine, Bank& bank) {
            *result = engine.MoveFiles(bank, files, target);
        },
        [this, result, folder, count](const BankController::Outcome& outcome) {
            if (!outcome.Ok()) return;  // an error is reported by the error window
            switch (*result) {
                case MoveResult::Done:
                    m_ctx.status.StatusMessage(
                        QStringLiteral("%1 file(s) moved to %2").arg(count).arg(folder));
                    return;
                case MoveResult::NoFolder:
                    m_ctx.ask.Tell(kCaption,
                                   QStringLiteral("The bank has no folder called '%1' any more; "
                                                  "nothing was moved.")
                                       .arg(folder),
                                   Questions::Icon::Warning);
                    return;
                // Both mean the listed files no longer match the bank; they share one message.
                case MoveResult::Stale:
                case MoveResult::NoRecord:
                    m_ctx.ask.Tell(kCaption,
                                   QStringLiteral("The bank was changed by another program since "
                                                  "it was listed; nothing was moved."),
                                   Questions::Icon::Warning);
                    return;
            }
        });
}

}  // namespace cofferlane
