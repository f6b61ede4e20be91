#include "FileDrag.h"

#include <QDrag>
#include <QEventLoop>
#include <QPointer>
#include <set>

#include "BankController.h"
#include "Browser.h"
#include "CopyFolders.h"
#include "Guarded.h"
#include "QtText.h"
#include "TStatusLine.h"
#include "bank/format/SafeName.h"

namespace cofferlane {

namespace {

constexpr std::string_view kDragOperation = "Preparing files for a drag";

// "name.ext", then "name (2).ext", ...: two selected files of one name both reach the drop.
std::string FreeName(const std::string& name, std::set<std::string>& taken) {
    std::string candidate = name;
    for (unsigned n = 2; !taken.insert(candidate).second; ++n)
        candidate = NumberedFileName(name, n);
    return candidate;
}

}  // namespace

// One drag's copies. The worker writes the folder and the copies while it extracts; the GUI
// thread reads them once the extraction has ended, and alone keeps the rest.
struct FileDrag::Copies {
    struct Copy {
        FileRef file;
        std::string target;
        ExtractOutcome outcome = ExtractOutcome::NoRecord;
    };
    std::string folder;
    std::vector<Copy> copies;

    bool started = false;    // the extraction was asked for
    bool running = false;    // it has begun and not ended yet
    bool requested = false;  // a drop asked for the data
    bool abandoned = false;  // the drag ended without a drop
    QStringList paths;       // the copies in place, for the drop to take
};

FileDrag::FileDrag(BankController& controller, const Browser& browser, TStatusLine& status,
                   QObject* parent)
    : QObject(parent),
      m_controller(controller),
      m_browser(browser),
      m_status(status),
      m_fs(controller.Files()) {
    // The copies belong to the bank they came from.
    connect(&m_controller, &BankController::bankChanged, this, Guarded([this] {
        if (!m_kept.empty() && m_controller.Path() != m_bankPath) WipeCopies();
    }));
}

FileDrag::~FileDrag() {
    try {
        WipeCopies();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to report to at exit
    }
}

std::vector<std::string> FileDrag::Folders() const {
    std::vector<std::string> folders;
    for (const auto& kept : m_kept) folders.push_back(kept->folder);
    return folders;
}

void FileDrag::WipeCopies() {
    while (!m_kept.empty()) Wipe(*m_kept.back());
}

void FileDrag::Forget() {
    for (const auto& kept : m_kept) kept->paths.clear();
    m_kept.clear();
}

void FileDrag::Wipe(Copies& copies) {
    copies.paths.clear();
    const std::string folder = std::exchange(copies.folder, std::string());
    // Out of the list before the wipe (it may be the last hold on `copies`), so that a failed
    // wipe is reported once, not at every later change of the bank.
    std::erase_if(m_kept, [&copies](const auto& kept) { return kept.get() == &copies; });
    if (folder.empty()) return;
    NullBankEvents quiet;
    WipeCopyFolder(folder, quiet, m_fs);
}

void FileDrag::DragSelection(QWidget* source) {
    std::shared_ptr<Copies> copies;
    std::unique_ptr<ListDragData> data = MakeData(m_browser.SelectedFiles(), copies);
    if (!data) return;
    auto* drag = new QDrag(source);
    drag->setMimeData(data.release());
    // Other programs are offered copies (the files stay in the bank); a folder of our own list
    // takes the move.
    if (drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction) == Qt::IgnoreAction)
        Abandon(copies);
}

std::unique_ptr<ListDragData> FileDrag::Prepare(const std::vector<BankedFileEntry>& files) {
    std::shared_ptr<Copies> copies;
    return MakeData(files, copies);
}

std::unique_ptr<ListDragData> FileDrag::MakeData(const std::vector<BankedFileEntry>& files,
                                                 std::shared_ptr<Copies>& copies) {
    if (files.empty() || m_controller.Busy()) return nullptr;
    copies = std::make_shared<Copies>();
    std::set<std::string> taken;
    std::vector<FileRef> refs;
    for (const BankedFileEntry& entry : files) {
        copies->copies.push_back(
            {entry.ref, FreeName(SafeFileName(FileNamePart(entry.record.FileName)), taken)});
        refs.push_back(entry.ref);
    }
    return std::make_unique<ListDragData>(
        m_controller.Path(), std::move(refs),
        [self = QPointer<FileDrag>(this), copies]() -> QStringList {
            copies->requested = true;
            if (self.isNull()) return {};  // the program is ending
            return self->AwaitCopies(copies);
        });
}

bool FileDrag::Extract(const std::shared_ptr<Copies>& copies) {
    const bool started = m_controller.Run(
        QStringLiteral("Preparing files for a drag"),
        [copies](BankEngine& engine, Bank& bank) {
            copies->folder = MakeCopyFolder(engine.Files(), kDragFolderPrefix, kDragOperation);
            for (Copies::Copy& copy : copies->copies) {
                copy.target = copies->folder + "/" + copy.target;
                copy.outcome = engine.GetFile(bank, copy.file, copy.target);
            }
        },
        [this, copies](const BankController::Outcome& outcome) {
            Settle(copies, outcome.Ok(), outcome.cancelled);
        },
        /*relist=*/false);
    copies->running = started;
    return started;
}

void FileDrag::Settle(const std::shared_ptr<Copies>& copies, bool ok, bool cancelled) {
    copies->running = false;
    // Whatever happens below, a drop waiting for the copies hears of it.
    struct Tell {
        FileDrag& drag;
        ~Tell() { emit drag.copiesSettled(); }
    } tell{*this};
    if (copies->folder.empty()) return;  // failed before anything was written
    if (!ok) {
        // A cancel or an error: the copies made so far go at once.
        Wipe(*copies);
        if (cancelled && !copies->abandoned)
            m_status.StatusMessage(QStringLiteral("Drag cancelled"));
        return;
    }
    QStringList paths;
    int stale = 0;
    int unreadable = 0;
    for (const Copies::Copy& copy : copies->copies) {
        if (copy.outcome == ExtractOutcome::Written || copy.outcome == ExtractOutcome::CrcMismatch)
            paths << FromStd(copy.target);
        else if (copy.outcome == ExtractOutcome::Stale)
            ++stale;
        else
            ++unreadable;
    }
    if (stale > 0)
        m_status.StatusMessage(
            QStringLiteral("%1 file(s) left out of the drag: another program changed the bank")
                .arg(stale));
    if (unreadable > 0)
        m_status.StatusMessage(
            QStringLiteral("%1 file(s) left out of the drag: no valid record in the bank")
                .arg(unreadable));
    if (paths.isEmpty() || copies->abandoned) {
        Wipe(*copies);
        return;
    }
    copies->paths = paths;
    m_kept.push_back(copies);
    m_bankPath = m_controller.Path();
}

void FileDrag::Abandon(const std::shared_ptr<Copies>& copies) {
    if (copies->requested) return;  // a drop has the data, or waits for it
    copies->abandoned = true;
    if (copies->running) {
        m_controller.Cancel();  // the extraction is the one job running; Settle wipes
        return;
    }
    if (copies->started) Wipe(*copies);
}

QStringList FileDrag::AwaitCopies(const std::shared_ptr<Copies>& copies) {
    if (!copies->started) {
        copies->started = true;
        if (!Extract(copies)) {
            m_status.StatusMessage(
                QStringLiteral("The drag's files could not be prepared: another job runs"));
            return {};
        }
    }
    // The data must be in the drop's hands when this returns, so the drop waits here for
    // the extraction; the window keeps painting and the progress window's Cancel works
    // meanwhile.
    const QPointer<FileDrag> self(this);
    while (self && copies->running) {
        QEventLoop wait;
        connect(this, &FileDrag::copiesSettled, &wait, &QEventLoop::quit);
        connect(this, &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return copies->paths;
}

}  // namespace cofferlane
