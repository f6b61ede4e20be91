/*
 * Turns a drop of URLs into one call to AddCommand::Add. Drop checks Accepts and defers the work
 * to Process through a zero-delay timer. Process keeps the local files and makes a bank first when
 * none is open. AddPaths then passes plain paths through as they are, while folders are flattened
 * by Walk and confirmed one folder at a time. Everything left out is gathered into one report that
 * runs after the batch, or at once when nothing is added.
 */
#include "FileDrop.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "BankController.h"
#include "FileDrag.h"
#include "Guarded.h"
#include "QtText.h"
#include "Questions.h"
#include "SizeText.h"
#include "TStatusLine.h"
#include "commands/AddCommand.h"
#include "commands/Command.h"
#include "commands/NewBankCommand.h"

namespace cofferlane {

namespace {

const QString kCaption = QStringLiteral("Dropped files");
// The report lists at most this many names, then "...".
constexpr int kNamesShown = 5;

// What a dropped folder holds: its plain files (every level), and what is left out.
struct FolderContents {
    QStringList files;
    // bytes is the sum of the sizes of the files in files.
    QStringList skipped;  // relative to the folder's parent, as the user sees them
    qint64 bytes = 0;
};

// `bankFile`: the bank file itself, to know it under another name inside a dropped folder.
FolderContents Walk(const QString& folder, const EntryInfo& bankFile, FileSystem& fs) {
    FolderContents out;
    // Paths relative to the parent start with the dropped folder's own name, e.g. "photos/link".
    const QDir parent = QFileInfo(folder).dir();
    // No FollowSymlinks: a linked folder is listed as an entry, never entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The link test comes before isDir because QFileInfo's isDir follows a link.
        if (info.isSymLink()) {
            out.skipped << parent.relativeFilePath(path);
        } else if (info.isDir()) {
            continue;
        } else if (info.isFile()) {
            const EntryInfo id = fs.Inspect(path.toStdString());
            // Matching by device and inode also skips the bank when it is reached by a hard link
            // or another path, and only when both are regular files.
            if (bankFile.type == EntryType::File && id.type == EntryType::File &&
                id.device == bankFile.device && id.inode == bankFile.inode) {
                out.skipped << parent.relativeFilePath(path) + QStringLiteral(" (the bank itself)");
                continue;
            }
            out.files << path;
            out.bytes += info.size();
        } else {
            out.skipped << parent.relativeFilePath(path);  // a pipe, socket or device
        }
    }
    // Sorted so the files are added, and the skipped names shown, in path order.
    out.files.sort();
    out.skipped.sort();
    return out;
}

}  // namespace

FileDrop::FileDrop(CommandContext& context, NewBankCommand& newBank, AddCommand& add,
                   QObject* parent)
    : QObject(parent), m_ctx(context), m_newBank(newBank), m_add(add) {}

bool FileDrop::Accepts(const QMimeData* data) const {
    // Our own drags carry kOwnFormat and are refused; a busy controller refuses any drop.
    return data != nullptr && data->hasUrls() &&
           !data->hasFormat(QString::fromLatin1(FileDrag::kOwnFormat)) && !m_ctx.controller.Busy();
}

bool FileDrop::Drop(const QMimeData* data) {
    if (!Accepts(data)) return false;
    const QList<QUrl> urls = data->urls();
    // Process runs from the event loop after Drop returns; the URLs are copied out because the
    // mime data belongs to the drag.
    QTimer::singleShot(0, this, Guarded([this, urls] { Process(urls); }));
    return true;
}

void FileDrop::Process(const QList<QUrl>& urls) {
    QStringList paths;
    int others = 0;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
        else
            ++others;
    }
    if (others > 0)
        m_ctx.status.StatusMessage(
            QStringLiteral("%1 dropped item(s) not a local file; ignored").arg(others));
    // Busy is checked again, since a job may have begun between the drop and the timer.
    if (paths.isEmpty() || m_ctx.controller.Busy()) return;
    if (m_ctx.controller.IsOpen()) {
        AddPaths(paths);
        return;
    }
    // With no bank open, the paths wait for Create and are added only when its callback says a
    // bank was made.
    m_newBank.Create([this, paths](bool created) {
        if (created) AddPaths(paths);
    });
}

void FileDrop::AddPaths(const QStringList& paths) {
    FileSystem& fs = m_ctx.controller.Files();
    // The open bank's path is resolved and inspected once, so that Walk can know it by device and
    // inode.
    const EntryInfo bankFile = fs.Inspect(fs.Resolve(m_ctx.controller.Path().toStdString()));
    QStringList files;
    QStringList skipped;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // A link to a folder is skipped; a link to a file falls through as a plain path.
        if (info.isSymLink() && info.isDir()) {
            skipped << info.fileName();  // a link to a folder is not entered
            continue;
        }
        if (!info.isDir()) {
            // A plain file, the bank itself or one gone meanwhile: the batch decides, as it
            // does for files chosen in the dialog.
            files << path;
            continue;
        }
        FolderContents contents = Walk(path, bankFile, fs);
        skipped << contents.skipped;
        if (contents.files.isEmpty()) continue;
        // The size is clamped to the int32 maximum for FormatBytes, so a folder over about 2 GiB
        // shows that maximum.
        const auto shownBytes = static_cast<std::int32_t>(
            std::min<qint64>(contents.bytes, std::numeric_limits<std::int32_t>::max()));
        const QString question =
            QStringLiteral("Add the %1 files (%2) in '%3' and its subfolders?")
                .arg(contents.files.size())
                .arg(FormatBytes(shownBytes).trimmed(), DisplayPath(info.fileName()));
        // Answering No leaves the folder's files out, but its skipped names are still reported.
        if (m_ctx.ask.AskYesNo(kCaption, question, Questions::Icon::Question))
            files << contents.files;
    }
    // skipped is captured by value so the report can run later, from Add's callback. With 7
    // skipped it shows five names and "...", counted as 7.
    const auto report = [this, skipped] {
        if (skipped.isEmpty()) return;
        QStringList shown;
        for (const QString& name : skipped.mid(0, kNamesShown)) shown << DisplayPath(name);
        if (skipped.size() > kNamesShown) shown << QStringLiteral("...");
        m_ctx.status.StatusMessage(
            QStringLiteral("%1 dropped item(s) not added").arg(skipped.size()));
        m_ctx.ask.Tell(kCaption,
                       QStringLiteral("%1 item(s) not added: symbolic links are not "
                                      "followed, and only plain files are added.\n")
                               .arg(skipped.size()) +
                           shown.join(u'\n'),
                       Questions::Icon::Information);
    };
    if (files.isEmpty()) {
        report();
        return;
    }
    m_add.Add(files, report);
}

}  // namespace cofferlane
