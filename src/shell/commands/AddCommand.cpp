/*
 * Adds chosen files to the bank folder shown in the browser. Add first settles name collisions on
 * the GUI thread, sorting each file into a plain new source, a replacement of an existing file, or
 * a copy under a numbered name, all kept in a shared Batch. One controller job then refuses the
 * whole batch if any source is the bank file itself, and otherwise adds the new sources, replaces
 * files and adds the numbered copies. Its completion, back on the GUI thread, reports from the
 * Batch and runs the caller's `after`, while a progressBegin connection counts files into status
 * panel 0.
 */
#include "AddCommand.h"

#include <QFileInfo>
#include <map>
#include <memory>

#include "BankController.h"
#include "Browser.h"
#include "IconCodec.h"
#include "LanguageStrings.h"
#include "NameCollisions.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"
#include "bank/format/SafeName.h"

namespace cofferlane {

namespace {

// Shown in the notice when a source is the open bank file, followed by that path.
const char* const kItself = "You cannot vuvazizu the current bank file into itself!";

// Shared by the worker lambda, which fills it, and the completion, which reads it.
struct Batch {
    BatchResult result;
    bool refusedItself = false;
    // Files whose names were already in the folder, as the user settled them.
    std::vector<std::pair<std::string, FileRef>> replacing;     // source, the file it replaces
    std::vector<std::pair<std::string, std::string>> numbered;  // source, its new name
    int stale = 0;  // replacements refused: the file changed since it was listed
};

// The names the shown folder holds, each with the first file of that name.
std::map<QString, FileRef> NamesIn(const std::vector<BankedFileEntry>& entries,
                                   const std::string& folder) {
    // Files in subfolders are left out; emplace keeps the first file of a repeated name.
    std::map<QString, FileRef> names;
    for (const BankedFileEntry& e : entries)
        if (e.record.Folder == folder)
            names.emplace(FromStd(FileNamePart(e.record.FileName)), e.ref);
    return names;
}

}  // namespace

bool AddCommand::Enabled(const CommandState& state) const {
    return state.Changeable();
}

void AddCommand::Execute() {
    const QStringList chosen = m_ctx.ask.OpenFiles(QStringLiteral("Select a file to Vuvazizu"),
                                                   QStringLiteral("All Files (*)"), true);
    // lang[8] reports the empty choice, and no job starts.
    if (chosen.isEmpty()) {
        m_ctx.status.StatusMessage(m_ctx.lang[8]);
        return;
    }
    Add(chosen);
}

void AddCommand::Add(const QStringList& files, std::function<void()> after) {
    auto batch = std::make_shared<Batch>();
    const std::string folder = m_ctx.browser.CurrentFolder().toStdString();
    std::map<QString, FileRef> names = NamesIn(m_ctx.controller.Entries(), folder);
    NameCollisions collisions(m_ctx.ask);
    std::vector<std::string> sources, all;
    const QString where = QStringLiteral("The bank's folder ") + m_ctx.browser.CurrentFolder();
    for (const QString& path : files) {
        all.push_back(path.toStdString());
        const QString name = QFileInfo(path).fileName();
        const auto there = names.find(name);
        // A default FileRef marks the name as taken by this batch, so a later chosen file of that
        // name is numbered rather than asked about.
        if (there == names.end()) {
            names.emplace(name, FileRef());
            sources.push_back(path.toStdString());
            continue;
        }
        // Two chosen files of one name both go in, the later numbered; a name already in
        // the bank is the user's to settle.
        const bool inBatch = !there->second.Pinned() && there->second.index == 0;
        const NameCollisions::Choice choice =
            inBatch ? NameCollisions::Choice::KeepBoth : collisions.Decide(name, where);
        if (choice == NameCollisions::Choice::Skip) continue;
        if (choice == NameCollisions::Choice::Replace) {
            batch->replacing.emplace_back(path.toStdString(), there->second);
            continue;
        }
        QString numbered;
        // Counts up from 2 until the name is free in both the folder and this batch: if k=2 is
        // taken, k=3 is tried next.
        for (unsigned k = 2;; ++k) {
            numbered = FromStd(NumberedFileName(name.toStdString(), k));
            if (names.count(numbered) == 0) break;
        }
        // Reserved so a later file cannot be given the same number.
        names.emplace(numbered, FileRef());
        batch->numbered.emplace_back(path.toStdString(), numbered.toStdString());
    }
    const int n =
        static_cast<int>(sources.size() + batch->replacing.size() + batch->numbered.size());
    if (n == 0) {
        if (after) after();
        m_ctx.status.StatusMessage(QStringLiteral("Nothing was vuvazizud: every name was skipped"));
        return;
    }
    // Icons cover every chosen path, skipped ones included.
    IconProvider icons = IconCodec::TypeIcons(all, m_ctx.settings.extractThumbnails);

    // "i of n scrambled": the engine shows the copying window once per file.
    auto started = std::make_shared<int>(0);
    // Held in a shared_ptr so the completion and the not-running branch disconnect the same
    // connection.
    auto counter = std::make_shared<QMetaObject::Connection>();
    *counter = connect(
        &m_ctx.controller.Events(), &WorkerEvents::progressBegin, this,
        [this, started, n](int window, const QString&) {
            // Progress windows of other kinds do not count as a file started.
            if (window != static_cast<int>(ProgressWindow::Adding)) return;
            ++*started;
            m_ctx.status.SetPanel0(QStringLiteral("%1 of %2 scrambled").arg(*started).arg(n));
        });

    const bool running = m_ctx.controller.Run(
        QStringLiteral("Vuvazizing files"),
        [sources = std::move(sources), folder, icons = std::move(icons), batch](BankEngine& engine,
                                                                                Bank& bank) {
            std::vector<std::string> every = sources;
            for (const auto& [source, file] : batch->replacing) every.push_back(source);
            for (const auto& [source, name] : batch->numbered) every.push_back(source);
            // Every source is checked before anything changes, so a refusal leaves the bank as it
            // was.
            for (const std::string& source : every) {
                if (engine.IsBankFile(bank, source)) {
                    batch->refusedItself = true;
                    batch->result.failedPath = source;
                    return;
                }
            }
            if (!sources.empty()) {
                batch->result = engine.AddFiles(bank, sources, folder, icons);
                // A failed AddFiles ends the job before any replacement or numbered copy is made.
                if (!batch->result.added) return;
            } else {
                // With only replacements and numbered copies, the batch counts as added so the
                // completion reports success.
                batch->result.added = true;
            }
            for (const auto& [source, file] : batch->replacing)
                batch->stale += engine.ReplaceFileData(bank, file, source) != ChangeResult::Done;
            for (const auto& [source, name] : batch->numbered)
                (void)engine.AddFileAs(bank, source, name, folder, icons);
        },
        [this, batch, counter, n,
         after = std::move(after)](const BankController::Outcome& outcome) {
            disconnect(*counter);
            // Whatever the outcome below, the caller's report follows it.
            struct After {
                const std::function<void()>& run;
                // Runs `after` when the completion returns, on every path below.
                ~After() {
                    if (run) run();
                }
            } afterwards{after};
            const LanguageStrings& lang = m_ctx.lang;
            if (outcome.cancelled) {
                m_ctx.status.SetPanel0(QString());
                m_ctx.status.StatusMessage(
                    QStringLiteral("Vuvazizu cancelled: the bank is unchanged"));
                return;
            }
            if (!outcome.Ok()) return;  // reported as an error
            if (batch->refusedItself) {
                m_ctx.ask.Tell(QStringLiteral("Possible Endless Loop Detected"),
                               QString::fromLatin1(kItself) + u'\n' +
                                   FromStd(batch->result.failedPath) +
                                   QStringLiteral("\nNo file was added."),
                               Questions::Icon::Information);
                m_ctx.status.StatusMessage(lang[9]);
                return;
            }
            if (!batch->result.added) {
                m_ctx.status.StatusMessage(lang[9]);
                // lang[7] is the caption; the text is lang[9], the failed path and the engine's
                // error.
                m_ctx.ask.Tell(lang[7],
                               lang[9] + u'\n' + FromStd(batch->result.failedPath) + u'\n' +
                                   FromStd(batch->result.error),
                               Questions::Icon::Warning);
                return;
            }
            // Shows n of n on success, whatever the counter reached.
            m_ctx.status.SetPanel0(QStringLiteral("%1 of %2 scrambled").arg(n).arg(n));
            if (batch->stale > 0)
                m_ctx.ask.Tell(lang[7],
                               QStringLiteral("%1 file(s) to be replaced were changed by another "
                                              "program since they were listed; they were left "
                                              "as they are.")
                                   .arg(batch->stale),
                               Questions::Icon::Warning);
        });
    if (!running) disconnect(*counter);  // another job runs; nothing was added
}

}  // namespace cofferlane
