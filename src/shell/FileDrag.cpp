#include "FileDrag.h"

#include <unistd.h>

#include <QMimeData>
#include <QUrl>
#include <set>

#include "BankController.h"
#include "CopyFolders.h"
#include "Guarded.h"
#include "QtText.h"
#include "TStatusLine.h"
#include "bank/BankIoError.h"
#include "bank/SafeName.h"
#include "bank/TempFolder.h"

namespace cofferlane {

namespace {

constexpr std::string_view kDragOperation = "Preparing files for a drag";

struct Copy {
    FileRef file;
    std::string target;
    ExtractOutcome outcome = ExtractOutcome::NoRecord;
};

struct Drag {
    std::string folder;
    std::vector<Copy> copies;
};

// "name.ext", then "name (2).ext", ...: two selected files of one name both reach the drop.
std::string FreeName(const std::string& name, std::set<std::string>& taken) {
    std::string candidate = name;
    for (unsigned n = 2; !taken.insert(candidate).second; ++n)
        candidate = NumberedFileName(name, n);
    return candidate;
}

}  // namespace

FileDrag::FileDrag(BankController& controller, TStatusLine& status, QObject* parent)
    : QObject(parent), m_controller(controller), m_status(status), m_fs(controller.Files()) {
    // The copies belong to the bank they came from.
    connect(&m_controller, &BankController::bankChanged, this, Guarded([this] {
        if (!m_folders.empty() && m_controller.Path() != m_bankPath) WipeCopies();
    }));
}

FileDrag::~FileDrag() {
    try {
        WipeCopies();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to report to at exit
    }
}

void FileDrag::WipeCopies() {
    NullBankEvents quiet;
    while (!m_folders.empty()) {
        const std::string folder = m_folders.back();
        m_folders.pop_back();
        WipeCopyFolder(folder, quiet, m_fs);
    }
}

std::unique_ptr<QMimeData> FileDrag::MimeFor(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    data->setData(QString::fromLatin1(kOwnFormat), QByteArray());
    return data;
}

bool FileDrag::Prepare(const std::vector<BankedFileEntry>& files, Ready ready) {
    if (files.empty() || m_controller.Busy()) return false;
    auto drag = std::make_shared<Drag>();
    std::set<std::string> taken;
    for (const BankedFileEntry& entry : files)
        drag->copies.push_back(
            {entry.ref, FreeName(SafeFileName(FileNamePart(entry.header.FileName)), taken)});
    return m_controller.Run(
        QStringLiteral("Preparing files for a drag"),
        [drag](BankEngine& engine, Bank& bank) {
            drag->folder = MakeCopyFolder(engine.Files(), kDragFolderPrefix, kDragOperation);
            for (Copy& copy : drag->copies) {
                copy.target = drag->folder + "/" + copy.target;
                copy.outcome = engine.GetFile(bank, copy.file, copy.target);
            }
        },
        [this, drag, ready = std::move(ready)](const BankController::Outcome& outcome) {
            if (drag->folder.empty()) return;  // failed before anything was written
            m_folders.push_back(drag->folder);
            m_bankPath = m_controller.Path();
            if (!outcome.Ok()) {
                // A cancel or an error: the copies made so far go at once.
                NullBankEvents quiet;
                WipeCopyFolder(drag->folder, quiet, m_fs);
                m_folders.pop_back();
                if (outcome.cancelled) m_status.StatusMessage(QStringLiteral("Drag cancelled"));
                return;
            }
            QStringList paths;
            int missing = 0;
            for (const Copy& copy : drag->copies) {
                if (copy.outcome == ExtractOutcome::Written ||
                    copy.outcome == ExtractOutcome::CrcMismatch)
                    paths << FromStd(copy.target);
                else
                    ++missing;
            }
            if (missing > 0)
                m_status.StatusMessage(
                    QStringLiteral("%1 file(s) left out of the drag: another program changed "
                                   "the bank")
                        .arg(missing));
            if (!paths.isEmpty() && ready) ready(MimeFor(paths));
        },
        /*relist=*/false);
}

}  // namespace cofferlane
