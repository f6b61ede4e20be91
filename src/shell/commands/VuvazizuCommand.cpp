/*
 * Adds chosen files to the shown folder as one controller job. Execute asks for the files and Add
 * does the work: it builds their type icons, counts per-file progress for the status panel, and
 * runs AddFiles unless a source is the bank file itself. The progressBegin connection made in Add
 * is cut by the completion callback, or at once when the job does not start. An `after` callback
 * passed to Add runs once that completion callback has made its report.
 */
#include "VuvazizuCommand.h"

#include <memory>

#include "BankController.h"
#include "Browser.h"
#include "IconCodec.h"
#include "LanguageStrings.h"
#include "QtText.h"
#include "Questions.h"
#include "Settings.h"
#include "TStatusLine.h"

namespace cofferlane {

namespace {

const char* const kItself = "You cannot vuvazizu the current bank file into itself!";

// Carries the job's outcome to the completion callback; refusedItself marks a batch refused before
// AddFiles ran.
struct Batch {
    BatchResult result;
    bool refusedItself = false;
};

}  // namespace

bool VuvazizuCommand::Enabled(const CommandState& state) const {
    return state.Changeable();
}

void VuvazizuCommand::Execute() {
    const QStringList chosen = m_ctx.ask.OpenFiles(QStringLiteral("Select a file to Vuvazizu"),
                                                   QStringLiteral("All Files (*)"), true);
    if (chosen.isEmpty()) {
        m_ctx.status.StatusMessage(m_ctx.lang[8]);
        return;
    }
    Add(chosen);
}

void VuvazizuCommand::Add(const QStringList& files, std::function<void()> after) {
    std::vector<std::string> sources;
    for (const QString& path : files) sources.push_back(path.toStdString());
    const int n = static_cast<int>(sources.size());
    // Icons are made before the job from the sources and the thumbnail setting, then moved into
    // the job.
    IconProvider icons = IconCodec::TypeIcons(sources, m_ctx.settings.extractThumbnails);

    // "i of n scrambled": the engine shows the copying window once per file.
    auto started = std::make_shared<int>(0);
    // The connection is held in a shared_ptr so the completion lambda, a copy, can disconnect the
    // same one.
    auto counter = std::make_shared<QMetaObject::Connection>();
    *counter = connect(
        &m_ctx.controller.Events(), &WorkerEvents::progressBegin, this,
        [this, started, n](int window, const QString&) {
            // Only Adding windows count: with n = 3, the second one shows "2 of 3 scrambled".
            if (window != static_cast<int>(ProgressWindow::Adding)) return;
            ++*started;
            m_ctx.status.SetPanel0(QStringLiteral("%1 of %2 scrambled").arg(*started).arg(n));
        });

    auto batch = std::make_shared<Batch>();
    const std::string folder = m_ctx.browser.CurrentFolder().toStdString();
    const bool running = m_ctx.controller.Run(
        QStringLiteral("Vuvazizing files"),
        [sources = std::move(sources), folder, icons = std::move(icons), batch](BankEngine& engine,
                                                                                Bank& bank) {
            // Every source is checked before anything is added, so one source that is the bank
            // leaves the bank untouched; failedPath names the first such source.
            for (const std::string& source : sources) {
                if (engine.IsBankFile(bank, source)) {
                    batch->refusedItself = true;
                    batch->result.failedPath = source;
                    return;
                }
            }
            batch->result = engine.AddFiles(bank, sources, folder, icons);
        },
        [this, batch, counter, n,
         after = std::move(after)](const BankController::Outcome& outcome) {
            // Disconnected first so later jobs' progress signals no longer move this count.
            disconnect(*counter);
            // Whatever the outcome below, the caller's report follows it.
            struct After {
                const std::function<void()>& run;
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
            // When added is false, failedPath and error name the file and the cause.
            if (!batch->result.added) {
                m_ctx.status.StatusMessage(lang[9]);
                m_ctx.ask.Tell(lang[7],
                               lang[9] + u'\n' + FromStd(batch->result.failedPath) + u'\n' +
                                   FromStd(batch->result.error),
                               Questions::Icon::Warning);
                return;
            }
            // On success the panel shows the full count, e.g. "3 of 3 scrambled", however many
            // Adding windows were seen.
            m_ctx.status.SetPanel0(QStringLiteral("%1 of %2 scrambled").arg(n).arg(n));
        });
    if (!running) disconnect(*counter);  // another job runs; nothing was added
}

}  // namespace cofferlane
