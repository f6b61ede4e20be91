/*
 * Finds copies of banked files that were changed while open but never saved back, and asks about
 * each in turn. Find claims each copy folder in the temp folder and keeps the ones ChangedCopy
 * describes. Offer starts a chain: Next asks about the front entry and either wipes it or opens
 * its bank for Save; Done removes the entry and calls Next again, and `then` runs once the list is
 * empty. Each claimed folder is wiped or released by Done, or by the destructor for entries never
 * reached.
 */
#include "LeftoverCopies.h"

#include <memory>
#include <optional>

#include "BankController.h"
#include "ErrorReporter.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "Questions.h"
#include "TStatusLine.h"
#include "bank/housekeeping/TempFolder.h"
#include "commands/Command.h"
#include "commands/OpenBankCommand.h"

namespace cofferlane {

LeftoverCopies::LeftoverCopies(CommandContext& context, OpenBankCommand& openBank, QObject* parent)
    : QObject(parent), m_ctx(context), m_openBank(openBank) {}

LeftoverCopies::~LeftoverCopies() {
    // Folders still listed were claimed but never answered; they are released, not wiped.
    for (const Found& found : m_found) ReleaseCopyFolder(found.folder);
}

void LeftoverCopies::Find() {
    FileSystem& fs = m_ctx.controller.Files();
    try {
        const TempFolder temp(fs);
        // No temp folder means no leftovers. An error while listing goes to the error reporter,
        // and copies found before it stay listed.
        if (fs.Inspect(temp.Location()).type != EntryType::Directory) return;
        const std::string root = temp.Path();
        for (const std::string& name : fs.List(root, "Looking for changed copies")) {
            if (!name.starts_with(kOpenFolderPrefix)) continue;
            const std::string folder = root + "/" + name;
            // A folder that TakeCopyFolder does not grant is left alone.
            if (fs.Inspect(folder).type != EntryType::Directory || !TakeCopyFolder(folder))
                continue;
            if (std::optional<CopyNote> note = ChangedCopy(fs, folder))
                m_found.push_back({folder, std::move(*note)});
            else
                ReleaseCopyFolder(folder);  // the sweep wipes it
        }
    } catch (const std::exception& e) {
        m_ctx.errors.HandleAppException(e);
    }
}

void LeftoverCopies::Offer(std::function<void()> then) {
    m_then = std::move(then);
    Next();
}

void LeftoverCopies::Next() {
    if (m_found.empty()) {
        // m_then is cleared before the call, so it runs once even when it calls Offer again.
        if (auto then = std::exchange(m_then, {})) then();
        return;
    }
    // Copied because Done erases the front entry before using it.
    const Found found = m_found.front();
    const QString name = FromStd(found.note.name);
    const QString bank = FromStd(found.note.bank);
    const bool save = m_ctx.ask.AskYesNo(
        m_ctx.lang[21],
        QStringLiteral("'%1' was changed while it was open, but Cofferlane ended before the "
                       "changes were saved into the bank\n%2\nSave the changes into that bank "
                       "now? (No wipes the changed copy.)")
            .arg(DisplayPath(name), DisplayPath(bank)),
        Questions::Icon::Question);
    if (!save)
        return Done(found, true,
                    QStringLiteral("The changed copy of '%1' was wiped unsaved").arg(name));
    // The bank must be open before saving; any end other than Opened keeps the copy.
    m_openBank.Open(bank, [this, found](OpenBankCommand::End end) {
        if (end == OpenBankCommand::End::Opened) return Save(found);
        Done(found, false,
             QStringLiteral("The changes to '%1' were not saved: the bank was not opened. The "
                            "changed copy is kept in %2 until the next start")
                 .arg(FromStd(found.note.name), FromStd(found.folder)));
    });
}

void LeftoverCopies::Save(const Found& found) {
    // Starts as NoRecord, so a file found nowhere, or found twice, reports as not saved.
    auto result = std::make_shared<ChangeResult>(ChangeResult::NoRecord);
    const bool started = m_ctx.controller.Run(
        QStringLiteral("Saving an opened file into the bank"),
        [found, result](BankEngine& engine, Bank& bank) {
            // The banked file by its fingerprint: a re-index since may have moved it.
            std::optional<FileRef> file;
            // The search is by fingerprint; the early return leaves NoRecord when two files share
            // it.
            for (const BankedFileEntry& entry : engine.ListFiles(bank)) {
                if (entry.ref.fingerprint != found.note.fingerprint) continue;
                if (file) return;  // two alike: which one it was is not known
                file = entry.ref;
            }
            if (file)
                *result = engine.ReplaceFileData(bank, *file, found.folder + "/" + found.note.name);
        },
        [this, found, result](const BankController::Outcome& outcome) {
            const QString name = FromStd(found.note.name);
            // Success needs both a job that ran and a replacement that was done.
            if (outcome.Ok() && *result == ChangeResult::Done)
                return Done(
                    found, true,
                    QStringLiteral("The changes to '%1' were saved into the bank").arg(name));
            const QString kept =
                QStringLiteral(
                    "The changes to '%1' were not saved into the bank%2. The changed "
                    "copy is kept in %3 until the next start")
                    .arg(
                        name,
                        outcome.Ok() ? QStringLiteral(": it no longer holds that file") : QString(),
                        FromStd(found.folder));
            // A warning box is shown only when the job ran; otherwise the status line alone
            // reports it.
            if (outcome.Ok()) m_ctx.ask.Tell(m_ctx.lang[21], kept, Questions::Icon::Warning);
            Done(found, false, kept);
        });
    // Run refused because another job runs; the copy is kept.
    if (!started)
        Done(found, false,
             QStringLiteral("The changes to '%1' were not saved: the bank is busy")
                 .arg(FromStd(found.note.name)));
}

void LeftoverCopies::Done(const Found& found, bool wipe, const QString& status) {
    // The front entry is always the one Next asked about, so erasing it moves the chain on.
    m_found.erase(m_found.begin());
    if (wipe) {
        try {
            // An error while wiping goes to the error reporter; the status message and Next still
            // follow.
            NullBankEvents quiet;
            WipeCopyFolder(found.folder, quiet, m_ctx.controller.Files());
        } catch (const std::exception& e) {
            m_ctx.errors.HandleAppException(e);
        }
    } else {
        ReleaseCopyFolder(found.folder);
    }
    m_ctx.status.StatusMessage(status);
    Next();
}

}  // namespace cofferlane
