/*
 * Mounts the controller's open bank as a FUSE folder, served on a thread of its own, through the
 * states Idle, Starting, Mounted and Stopping. OpenAsFolder picks the mount point on the GUI
 * thread and starts the thread in Serve. Serve holds the bank on the controller's worker, mounts,
 * posts OnMounted back as a queued call and serves until Stop. Release moves to Stopping and
 * queues callbacks; when the thread finishes, Ended reports errors and unstored files, removes the
 * mount point and runs the callbacks. The mount pointer, the error and the unstored list are
 * shared between the threads under m_lock.
 */
#include "FolderMount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "BankController.h"
#include "IconCodec.h"
#include "OpenedFiles.h"
#include "QtText.h"
#include "Questions.h"
#include "TStatusLine.h"
#include "WorkerExecutor.h"
#include "bank/housekeeping/TempFolder.h"
#include "mount/BankMount.h"
#include "mount/HeldBank.h"
#include "mount/WorkFolder.h"

namespace cofferlane {

namespace {

const QString kCaption = QStringLiteral("Open as Folder");

// What the engine says while it serves the folder: warnings reach the status line; the
// progress and success of each file written would only flicker there.
class MountEvents : public NullBankEvents {
  public:
    explicit MountEvents(std::function<void(const QString&)> report)
        : m_report(std::move(report)) {}
    // Caption and text are joined as "caption: text"; the icon is ignored.
    void Warning(std::string_view caption, std::string_view text, MessageIcon) override {
        m_report(FromStd(caption) + QStringLiteral(": ") + FromStd(text));
    }

  private:
    std::function<void(const QString&)> m_report;
};

// A folder name of our own in the temporary folder would be taken for our copies or a mount's
// waiting files, and swept with them.
QString FolderNameFor(const QString& bankPath) {
    // An empty base name falls back to "bank".
    QString name = QFileInfo(bankPath).completeBaseName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = "bank";
    // For example "open-notes" becomes "bank-open-notes", so a name chosen here never starts with
    // one of these three prefixes.
    for (const char* ours : {"open-", "drag-", "mount-"})
        if (name.startsWith(QLatin1String(ours))) return QStringLiteral("bank-") + name;
    return name;
}

bool EmptyFolder(const QString& path) {
    // Hidden and system entries count as well, so a folder holding only dot files is not taken as
    // empty.
    return QDir(path)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        .isEmpty();
}

}  // namespace

// Checks device access first, then looks for the helper on the PATH, and returns the first reason
// found. The constructor installs this as the default FuseCheck.
QString FolderMount::FuseMissing() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return QStringLiteral(
            "Opening a bank as a folder needs FUSE, but /dev/fuse is missing or cannot be used "
            "here (is the fuse module loaded, and may this user use it?)");
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
        return QStringLiteral(
            "Opening a bank as a folder needs fusermount3, which is not installed (Debian "
            "package fuse3)");
    return {};
}

FolderMount::FolderMount(BankController& controller, Questions& ask, TStatusLine& status,
                         QObject* parent)
    : QObject(parent),
      m_controller(controller),
      m_ask(ask),
      m_status(status),
      m_launch([this](const QString& path, std::function<void()> failed) {
          LaunchWithDesktop(path, std::move(failed), this);
      }),
      m_fuseMissing(&FolderMount::FuseMissing) {
    // The window changed the bank: the folder shows it at its next request.
    connect(&m_controller, &BankController::bankChanged, this, [this] {
        // Skipped while the refresh job started by a change through the folder runs, so the mount
        // is not told of a change it made itself.
        if (m_ownRefresh) return;
        // m_mount is set and cleared on the session's thread, so it is read only under the lock.
        const std::lock_guard guard(m_lock);
        if (m_mount != nullptr) m_mount->BankChangedElsewhere();
    });
    connect(&m_controller, &BankController::busyChanged, this, [this](bool busy) {
        // A refresh deferred while the controller was busy runs as soon as it is idle again.
        if (!busy && m_refreshDue) RefreshList();
    });
}

FolderMount::~FolderMount() {
    if (m_thread == nullptr) return;
    // Disconnected first so that the finished signal does not call Ended on an object being
    // destroyed; Stop plus wait then blocks until Serve has returned, including its release of the
    // held bank.
    m_thread->disconnect(this);
    Stop();
    m_thread->wait();
    delete m_thread;
    // rmdir only removes an empty directory, so a folder still holding entries stays.
    if (!m_point.isEmpty()) QDir().rmdir(m_point);
}

// Tries the bank's name and then "name 2" up to "name 20" in the temporary folder, for example
// "Taxes", then "Taxes 2". It throws MountError when all twenty are rejected.
QString FolderMount::ChooseMountPoint() const {
    const QString root = FromStd(TempFolder(m_controller.Files()).Path());
    const QString name = FolderNameFor(m_controller.Path());
    // Another Cofferlane may have a bank of the same name mounted.
    for (int n = 1; n <= 20; ++n) {
        const QString candidate =
            root + u'/' + (n == 1 ? name : name + QStringLiteral(" %1").arg(n));
        const QByteArray native = QFile::encodeName(candidate);
        struct stat st {};
        if (::stat(native.constData(), &st) != 0) {
            if (errno == ENOTCONN) return candidate;  // a killed mount: cleared as it mounts
            // Any other stat error, such as a refused permission, moves on to the next name.
            if (errno != ENOENT) continue;
            // Created as 0700, so only this user can enter it. A failed mkdir, for example when
            // another process created the name in between, moves on to the next name.
            if (::mkdir(native.constData(), 0700) == 0) return candidate;
            continue;
        }
        // An existing entry is reused only as a directory owned by this effective user that is
        // neither already one of our mounts nor holds anything; its mode is then narrowed to 0700.
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (mount::IsOurMount(native.toStdString()) || !EmptyFolder(candidate)) continue;
        ::chmod(native.constData(), 0700);
        return candidate;
    }
    throw mount::MountError(
        (root + u'/' + name).toStdString() +
        ": this and the other names tried are taken by other mounts or hold files");
}

void FolderMount::OpenAsFolder() {
    if (m_state == State::Mounted) {
        m_launch(m_point, [this, point = m_point] {
            m_status.StatusMessage(
                QStringLiteral("The folder could not be opened in the file manager: %1")
                    .arg(DisplayPath(point)));
        });
        m_status.StatusMessage(
            QStringLiteral("%1 mounted at %2").arg(m_bankName, DisplayPath(m_point)));
        return;
    }
    // While Starting or Stopping, with no bank open, or with the controller busy, the request is
    // dropped without a message.
    if (m_state != State::Idle || !m_controller.IsOpen() || m_controller.Busy()) return;
    if (const QString why = m_fuseMissing(); !why.isEmpty()) {
        m_status.StatusMessage(QStringLiteral("The bank cannot be opened as a folder here"));
        m_ask.Tell(kCaption, why, Questions::Icon::Warning);
        return;
    }
    QString point;
    try {
        point = ChooseMountPoint();
    } catch (const mount::MountError& e) {
        m_ask.Tell(kCaption,
                   QStringLiteral("The bank could not be opened as a folder:\n%1").arg(e.what()),
                   Questions::Icon::Warning);
        return;
    }
    // The icon stored with a file written through the folder (the icon theme lives on this
    // thread).
    const QByteArray icon = IconCodec::ForType(QStringLiteral("file"));
    m_bankName = DisplayPath(QFileInfo(m_controller.Path()).fileName());
    m_state = State::Starting;
    // A previous session leaves m_stop true, so it is cleared before the new thread can read it.
    m_stop = false;
    m_point = point;
    m_status.StatusMessage(QStringLiteral("Opening %1 as a folder...").arg(m_bankName));
    // The thread gets its own copies of the encoded path bytes and the icon bytes.
    m_thread = QThread::create([this, point = QFile::encodeName(point).toStdString(),
                                icon = icon.toStdString()] { Serve(point, icon); });
    m_thread->setObjectName(QStringLiteral("FolderMount"));
    // The QThread object lives on this thread, so the finished signal reaches Ended as a queued
    // call on the GUI thread.
    connect(m_thread, &QThread::finished, this, &FolderMount::Ended);
    m_thread->start();
}

void FolderMount::Serve(const std::string& point, const std::string& icon) {
    // Runs on the session's thread, so status lines are posted to the GUI thread as queued calls.
    const auto report = [this](const QString& line) {
        QMetaObject::invokeMethod(
            this, [this, line] { m_status.StatusMessage(line); }, Qt::QueuedConnection);
    };
    std::unique_ptr<mount::HeldBank> held;
    std::string error;
    std::vector<std::string> notStored;
    try {
        std::string bankPath;
        bool readOnly = false;
        QString readOnlyWhy;
        // Taken on the worker, between the window's jobs: no job sees the bank half held.
        WorkerExecutor::RunAndWait(m_controller, [&](Bank& bank) {
            if (!bank.IsOpen()) throw mount::MountError("no bank is open");
            bankPath = bank.header.BankPath;
            readOnly = bank.readOnly != ReadOnly::No;
            // A bank that can only be read is mounted so: a file written into it would be lost.
            readOnlyWhy = FromStd(ReadOnlyText(bank.readOnly));
            // The holder is writable only when the bank is not read-only, and the controller's
            // file access is routed through it while the mount lasts.
            held = std::make_unique<mount::HeldBank>(m_controller.Files(), bankPath, !readOnly);
            m_controller.RouteBankFiles(&held->Files());
        });
        MountEvents events(report);
        // A second engine, for the mount's own requests, reads through the held files.
        BankEngine engine(events, held->Files());
        // After a change through the folder, the executor's callback posts ChangedThroughFolder to
        // the GUI thread.
        WorkerExecutor executor(m_controller, engine, [this] {
            QMetaObject::invokeMethod(
                this, [this] { ChangedThroughFolder(); }, Qt::QueuedConnection);
        });
        mount::MountOptions options;
        options.mountPoint = point;
        options.readOnly = readOnly;
        options.bankPath = bankPath;
        // The icon is used only when it has exactly kIconImageSize bytes; otherwise options.icons
        // stays unset.
        if (icon.size() == kIconImageSize) {
            IconImage image{};
            std::copy(icon.begin(), icon.end(), image.begin());
            options.icons = [image](const std::string&) { return image; };
        }
        options.report = [report](std::string_view line) { report(FromStd(line)); };
        mount::BankMount m(executor, std::move(options));
        m.Mount();
        {
            const std::lock_guard guard(m_lock);
            m_mount = &m;
        }
        QMetaObject::invokeMethod(
            this,
            [this, at = QFile::decodeName(m.MountPoint().c_str()), readOnlyWhy] {
                OnMounted(at, readOnlyWhy);
            },
            Qt::QueuedConnection);
        // Stop may have come before m_mount was set, when it could not reach the mount; the flag
        // covers that case.
        if (!m_stop) m.Serve();
        // Collected here, while m still exists; it is destroyed at the end of the try block.
        notStored = m.NotStored();
        const std::lock_guard guard(m_lock);
        m_mount = nullptr;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (held) {
        try {
            // Released on the worker as well, and routed back to nullptr first, so the controller
            // stops using the holder's files before they go.
            WorkerExecutor::RunAndWait(m_controller, [&](Bank&) {
                m_controller.RouteBankFiles(nullptr);
                held.reset();
            });
        } catch (const std::exception& e) {
            // When both the session and the release fail, the session's error is the one kept.
            if (error.empty()) error = e.what();
        }
    }
    const std::lock_guard guard(m_lock);
    // Handed over under the lock; Ended swaps both out on the GUI thread.
    m_error = error;
    m_notStored = std::move(notStored);
}

void FolderMount::Stop() {
    // Set before the lock is taken. If Serve sets m_mount after this point, it still sees the flag
    // before serving.
    m_stop = true;
    const std::lock_guard guard(m_lock);
    if (m_mount != nullptr) m_mount->Stop();
}

void FolderMount::OnMounted(const QString& point, const QString& readOnlyWhy) {
    if (m_state != State::Starting) return;  // told to stop meanwhile
    m_state = State::Mounted;
    // Replaced by the mount point the mount itself reports.
    m_point = point;
    if (readOnlyWhy.isEmpty())
        m_status.StatusMessage(
            QStringLiteral("%1 mounted at %2").arg(m_bankName, DisplayPath(point)));
    else
        m_status.StatusMessage(QStringLiteral("%1 mounted read-only at %2, because %3")
                                   .arg(m_bankName, DisplayPath(point), readOnlyWhy));
    m_launch(point, [this, point] {
        m_status.StatusMessage(
            QStringLiteral("The folder could not be opened in the file manager: %1")
                .arg(DisplayPath(point)));
    });
    emit mountedAt(point);
}

void FolderMount::Release(std::function<void()> then) {
    // Idle runs `then` at once. Stopping adds it to the callbacks waiting for the unmount.
    // Starting stops without asking. Mounted first asks about files still open for writing, unless
    // questions are off.
    switch (m_state) {
        case State::Idle:
            if (then) then();
            return;
        case State::Stopping:
            m_afterUnmount.push_back(std::move(then));
            return;
        case State::Starting:
            break;
        case State::Mounted: {
            std::vector<std::string> writing;
            {
                const std::lock_guard guard(m_lock);
                if (m_mount != nullptr) writing = m_mount->OpenForWriting();
            }
            if (!writing.empty() && !m_noQuestions) {
                QStringList names;
                // mid(1) drops the leading slash of the mount-relative path, so "/notes.txt" is
                // shown as "notes.txt".
                for (const std::string& path : writing) names << FromStd(path).mid(1);
                if (!m_ask.AskYesNo(
                        kCaption,
                        QStringLiteral("A program still has %1 open for writing in the folder of "
                                       "the bank.\nStore it as it stands and unmount the "
                                       "folder?\n(No keeps the folder mounted.)")
                            .arg(names.join(QStringLiteral(", "))),
                        Questions::Icon::Question)) {
                    m_status.StatusMessage(
                        QStringLiteral("The folder stays mounted at %1").arg(DisplayPath(m_point)));
                    // Returning here drops `then` without running it.
                    return;
                }
            }
            break;
        }
    }
    // `then` may be an empty function; Ended skips those.
    m_afterUnmount.push_back(std::move(then));
    m_state = State::Stopping;
    m_status.StatusMessage(QStringLiteral("Unmounting %1...").arg(DisplayPath(m_point)));
    Stop();
}

void FolderMount::Ended() {
    const State was = m_state;
    // Runs after the finished signal, but wait still makes sure the thread's run has returned
    // before it is deleted.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    std::string error;
    std::vector<std::string> notStored;
    {
        const std::lock_guard guard(m_lock);
        error.swap(m_error);
        notStored.swap(m_notStored);
    }
    const QString point = m_point;
    if (!point.isEmpty()) QDir().rmdir(point);
    m_point.clear();
    m_state = State::Idle;
    std::vector<std::function<void()>> then;
    then.swap(m_afterUnmount);
    if (!then.empty()) m_refreshDue = false;  // the bank goes; nothing to show of it
    // A failure while Starting means the mount never came up and is shown in a dialog. An error
    // after mounting goes to the status line only. A clean end while Starting, stopped before
    // mounting, reports nothing.
    if (was == State::Starting && !error.empty()) {
        m_status.StatusMessage(QStringLiteral("The bank could not be opened as a folder"));
        m_ask.Tell(
            kCaption,
            QStringLiteral("The bank could not be opened as a folder:\n%1").arg(FromStd(error)),
            Questions::Icon::Warning);
    } else if (!error.empty()) {
        m_status.StatusMessage(QStringLiteral("The folder %1 was unmounted: %2")
                                   .arg(DisplayPath(point), FromStd(error)));
    } else if (was != State::Starting) {
        m_status.StatusMessage(
            QStringLiteral("The folder %1 was unmounted").arg(DisplayPath(point)));
    }
    if (!notStored.empty()) {
        QStringList names;
        // Names are shown without the leading slash, as in Release.
        for (const std::string& path : notStored) names << DisplayPath(FromStd(path).mid(1));
        const QString text =
            (names.size() == 1
                 ? QStringLiteral("A file written through the folder could not be stored in the "
                                  "bank and is not in it: %1")
                 : QStringLiteral("Files written through the folder could not be stored in the "
                                  "bank and are not in it: %1"))
                .arg(names.join(QStringLiteral(", ")));
        m_status.StatusMessage(text);
        if (!m_noQuestions) m_ask.Tell(kCaption, text, Questions::Icon::Warning);
    }
    // Emitted before the queued callbacks run, so its receivers already see the Idle state.
    emit unmounted();
    for (auto& next : then)
        if (next) next();
}

void FolderMount::ChangedThroughFolder() {
    // While an unmount has callbacks waiting, the listing is skipped.
    if (m_afterUnmount.empty()) RefreshList();
}

void FolderMount::RefreshList() {
    // Cleared first and set again only when deferred. At most one listing job runs at a time:
    // m_ownRefresh is set until the job's completion clears it, and busyChanged runs a deferred
    // refresh later.
    m_refreshDue = false;
    if (!m_controller.IsOpen()) return;
    if (m_ownRefresh || m_controller.Busy()) {
        m_refreshDue = true;  // once the job that runs now is done
        return;
    }
    m_ownRefresh = true;
    // An empty job: the controller reads the header and the files again after it.
    m_controller.Run(
        QStringLiteral("Reading the bank"), [](BankEngine&, Bank&) {},
        [this](const BankController::Outcome&) { m_ownRefresh = false; });
}

}  // namespace cofferlane
