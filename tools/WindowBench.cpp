// How the window copes with big banks and big files (Google Benchmark, offscreen platform).
// Every operation goes through the window as a user's would: the command's action is
// triggered, its questions are answered at once from queues (ScriptedQuestions), and the bank
// controller runs the engine on its worker while the window's event loop keeps running.
//
//   BM_OpenAndList2000/{0,1}: OpenBank on a bank of 2000 files in the large-icon and the details
//     view, from the password question to the listed window.
//   BM_Filter2000: "file-1234" typed into the filter box one key at a time, each key's event
//     delivered from the event loop, on the listed 2000-file bank in the details view; the
//     time is the whole typing, max_gap_ms the longest the window went without its events.
//   BM_SortBySize2000: a click on the Size header of the details view on the listed 2000-file
//     bank (sizes rising with the names), each one reversing the last, until the window has
//     handled the events it caused; the time is one click's.
//   BM_AddLargeFile: Vuvazizu of a 256 MiB file into an empty bank.
//   BM_ExtractLargeFile: De-Vuvazizu of that file (selected in the list) to a new file.
//   BM_ReIndexLargeBank: Re-Index of that bank after a small file was deleted from it.
//   BM_OpenGiBBankWithCrc/{0,1}: OpenBank on a 1 GiB bank with a stored full-file CRC, which
//     the worker checks over the whole file before the bank is listed; the bank in the page
//     cache (0) or dropped from it first, so that it is read from the disk (1).
//
// Each reports the operation's wall time (the benchmark's time, and wall_ms), from the moment
// the command starts on the GUI thread until the controller is idle again, and how long the
// window went without handling its events meanwhile: a 1 ms timer on the GUI thread notes the
// interval between its ticks, and max_gap_ms is the longest (p99_gap_ms the one 99 % of them
// stay under; the timer's own 1 ms is in both). max_gap_at_ms tells when, after the start, the
// longest gap began; max_gap_ran_ms and max_gap_queued_ms how much of it the GUI thread spent
// running and how much waiting for a free core (the kernel's schedstat), so that a gap made
// by other load on the machine is told from one made by the window's own work. The listing
// also reports later_max_gap_ms, the longest gap after its first iteration. With
// COFFERLANE_BENCH_GAPS=N every gap of N ms or more is printed with its offset and the events
// delivered in it, to find what held the window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../tests/gui/ScriptedQuestions.h"
#include "AppPaths.h"
#include "BankBrowser.h"
#include "BankController.h"
#include "BankListView.h"
#include "CofferlaneApplication.h"
#include "TMainForm.h"
#include "bank/BankEngine.h"
#include "program/ProgramParts.h"
#include "program/StartSequence.h"

using namespace cofferlane;

namespace {

QTemporaryDir* g_home = nullptr;
const char* kPassword = "benchmark";
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kLargeSize = 256 * kMiB;
constexpr int kGiBCopies = 4;  // the 1 GiB bank holds the 256 MiB file four times

QString HomeFile(const QString& name) {
    return QDir(g_home->path()).filePath(name);
}

// False (and the benchmark skipped) when the disk cannot take `bytes` more.
bool RoomFor(benchmark::State& state, qint64 bytes) {
    QStorageInfo disk(g_home->path());
    disk.refresh();
    if (disk.bytesAvailable() >= bytes + 512 * kMiB) return true;
    state.SkipWithError("not enough free disk space for the benchmark's files");
    return false;
}

std::unique_ptr<ProgramParts> MakeForm(ScriptedQuestions& questions) {
    auto form = std::make_unique<ProgramParts>();
    form->SetQuestions(&questions);
    form->Window().show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return form;
}

// The GUI thread's longest wait between two runs of its event loop, seen by a 1 ms timer.
class GapProbe {
  public:
    GapProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    ~GapProbe() {
        if (m_schedstat >= 0) ::close(m_schedstat);
    }
    void Start() {
        m_gaps.clear();
        m_maxGap = 0;
        m_maxAt = 0;
        m_maxRan = 0;
        m_maxQueued = 0;
        if (m_schedstat < 0) m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY);
        m_sched = ReadSched();
        m_trace.Clear();
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void Stop() {
        Tick();
        m_timer.stop();
    }
    [[nodiscard]] double MaxGapMs() const { return static_cast<double>(m_maxGap) / 1e6; }
    [[nodiscard]] double MaxGapAtMs() const { return static_cast<double>(m_maxAt) / 1e6; }
    // Of the longest gap: how long the GUI thread ran on a core, and how long it was ready
    // but waited for one (another thread or process had both cores). The rest of the gap it
    // was blocked (a lock, a file, a sleep). -1 where the kernel does not tell.
    [[nodiscard]] double MaxGapRanMs() const { return static_cast<double>(m_maxRan) / 1e6; }
    [[nodiscard]] double MaxGapQueuedMs() const { return static_cast<double>(m_maxQueued) / 1e6; }
    [[nodiscard]] double P99GapMs() {
        if (m_gaps.empty()) return 0;
        std::sort(m_gaps.begin(), m_gaps.end());
        return static_cast<double>(m_gaps[m_gaps.size() * 99 / 100]) / 1e6;
    }
    [[nodiscard]] qint64 Now() const { return m_clock.nsecsElapsed(); }

  private:
    // The thread's time on a core and time waiting for one, in ns, since it started.
    struct Sched {
        qint64 ran = -1;
        qint64 queued = -1;
    };
    [[nodiscard]] Sched ReadSched() const {
        char text[96] = {};
        if (m_schedstat < 0 || ::pread(m_schedstat, text, sizeof text - 1, 0) <= 0) return {};
        Sched s;
        if (std::sscanf(text, "%lld %lld", &s.ran, &s.queued) != 2) return {};
        return s;
    }

    void Tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const Sched sched = ReadSched();
        const qint64 gap = now - m_last;
        const bool known = sched.ran >= 0 && m_sched.ran >= 0;
        const qint64 ran = known ? sched.ran - m_sched.ran : -1'000'000;
        const qint64 queued = known ? sched.queued - m_sched.queued : -1'000'000;
        m_gaps.push_back(gap);
        if (gap > m_maxGap) {
            m_maxGap = gap;
            m_maxAt = m_last;
            m_maxRan = ran;
            m_maxQueued = queued;
        }
        if (s_logFrom > 0 && gap >= s_logFrom) {
            std::fprintf(stderr,
                         "  gap %.1f ms from %.1f ms (ran %.1f ms, waited for a core %.1f ms)\n",
                         static_cast<double>(gap) / 1e6, static_cast<double>(m_last) / 1e6,
                         static_cast<double>(ran) / 1e6, static_cast<double>(queued) / 1e6);
            m_trace.Print(m_last, now);
        }
        m_trace.Clear();
        m_last = now;
        m_sched = sched;
    }

    // Which events the window was handling in a long gap: each event's delivery start, so
    // that a start followed by a long silence names the event that held the loop.
    class EventTrace : public QObject {
      public:
        explicit EventTrace(const QElapsedTimer& clock) : m_clock(clock) {
            if (s_logFrom > 0) qApp->installEventFilter(this);
        }
        void Clear() { m_starts.clear(); }
        void Print(qint64 begin, qint64 end) const {
            const qint64 first = m_starts.empty() ? end : m_starts.front().at;
            if (first - begin >= 5'000'000)
                std::fprintf(stderr, "    %.1f ms before the first event\n",
                             static_cast<double>(first - begin) / 1e6);
            for (std::size_t i = 0; i < m_starts.size(); ++i) {
                const qint64 next = i + 1 < m_starts.size() ? m_starts[i + 1].at : end;
                if (next - m_starts[i].at < 5'000'000) continue;
                std::fprintf(stderr, "    %.1f ms from delivering event %d to %s '%s' at %.1f ms\n",
                             static_cast<double>(next - m_starts[i].at) / 1e6, m_starts[i].type,
                             m_starts[i].className, qPrintable(m_starts[i].name),
                             static_cast<double>(m_starts[i].at) / 1e6);
            }
        }

      protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (m_clock.isValid() && m_starts.size() < 100000)
                m_starts.push_back({m_clock.nsecsElapsed(), static_cast<int>(event->type()),
                                    watched->metaObject()->className(), watched->objectName()});
            return false;
        }

      private:
        struct Start {
            qint64 at;
            int type;
            const char* className;
            QString name;
        };
        const QElapsedTimer& m_clock;
        std::vector<Start> m_starts;
    };

  public:
    static inline qint64 s_logFrom = 0;  // ns; 0: no log

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxGap = 0;
    qint64 m_maxAt = 0;
    qint64 m_maxRan = 0;
    qint64 m_maxQueued = 0;
    int m_schedstat = -1;
    Sched m_sched;
    std::vector<qint64> m_gaps;
    EventTrace m_trace{m_clock};
};

// Waits, running the event loop, until the controller has no job.
bool WaitIdle(ProgramParts& form, int timeoutMs = 300000) {
    if (!form.Controller().Busy()) return true;
    QEventLoop loop;
    QObject::connect(&form.Controller(), &BankController::busyChanged, &loop, [&](bool busy) {
        if (!busy) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !form.Controller().Busy();
}

struct Measured {
    bool ok = false;
    double wallMs = 0;
    double maxGapMs = 0;
    double maxGapAtMs = 0;
    double maxGapRanMs = 0;
    double maxGapQueuedMs = 0;
    double p99GapMs = 0;
};

// Starts `command` from the event loop while the probe runs, and waits until the controller is
// idle again. The probe goes on for a few ticks more, so that the window's work on the job's
// completion (the list redrawn, the progress window hidden) is in the figures.
template <typename Command>
Measured RunCommand(ProgramParts& form, GapProbe& probe, Command command) {
    Measured m;
    QEventLoop loop;
    qint64 started = 0;
    qint64 ended = -1;
    bool refused = false;
    QObject::connect(&form.Controller(), &BankController::busyChanged, &loop, [&](bool busy) {
        if (busy || ended >= 0) return;
        ended = probe.Now();
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
    });
    probe.Start();
    QTimer::singleShot(0, &loop, [&] {
        started = probe.Now();
        command();
        if (!form.Controller().Busy() && ended < 0) {
            refused = true;
            loop.quit();
        }
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.Stop();
    m.ok = !refused && ended >= 0;
    m.wallMs = static_cast<double>(ended - started) / 1e6;
    m.maxGapMs = probe.MaxGapMs();
    m.maxGapAtMs = probe.MaxGapAtMs() - static_cast<double>(started) / 1e6;
    m.maxGapRanMs = probe.MaxGapRanMs();
    m.maxGapQueuedMs = probe.MaxGapQueuedMs();
    m.p99GapMs = probe.P99GapMs();
    return m;
}

// The figures over the iterations: the worst gaps, the mean wall time.
class Figures {
  public:
    void Add(benchmark::State& state, const Measured& m) {
        state.SetIterationTime(m.wallMs / 1e3);
        m_wall += m.wallMs;
        ++m_runs;
        if (m.maxGapMs > m_maxGap) {
            m_maxGap = m.maxGapMs;
            m_maxAt = m.maxGapAtMs;
            m_maxRan = m.maxGapRanMs;
            m_maxQueued = m.maxGapQueuedMs;
        }
        m_p99 = std::max(m_p99, m.p99GapMs);
        if (m_runs > 1) m_laterMaxGap = std::max(m_laterMaxGap, m.maxGapMs);
    }
    // The longest gap after the first iteration, where the first one pays for the process's
    // first use of what it needs (memory, the views' first layout).
    void ReportLater(benchmark::State& state) const {
        state.counters["later_max_gap_ms"] = m_laterMaxGap;
    }
    void Report(benchmark::State& state) const {
        state.counters["max_gap_ms"] = m_maxGap;
        state.counters["max_gap_at_ms"] = m_maxAt;
        state.counters["max_gap_ran_ms"] = m_maxRan;
        state.counters["max_gap_queued_ms"] = m_maxQueued;
        state.counters["p99_gap_ms"] = m_p99;
        state.counters["wall_ms"] = m_runs > 0 ? m_wall / m_runs : 0;
    }

  private:
    double m_maxGap = 0;
    double m_maxAt = 0;
    double m_maxRan = 0;
    double m_maxQueued = 0;
    double m_p99 = 0;
    double m_laterMaxGap = 0;
    double m_wall = 0;
    int m_runs = 0;
};

// Opens `path` through the window, the password answered from the queue; outside the timing.
bool OpenThroughWindow(ProgramParts& form, ScriptedQuestions& questions, const QString& path) {
    questions.passwords.emplace_back(QString::fromLatin1(kPassword));
    form.Window().OpenBank(path);
    return WaitIdle(form) && form.Controller().IsOpen() && form.Controller().Path() == path;
}

// Selects the first banked file in the list, which enables De-Vuvazizu.
bool SelectFirstFile(ProgramParts& form) {
    BankListView* list = form.Window().ListView();
    for (int row = 0; row < list->Count(); ++row) {
        if (list->Data(row) > 0) {
            list->Select(row);
            QCoreApplication::processEvents();
            return form.Window().ActionNamed(QStringLiteral("DeVuvazizuMenu"))->isEnabled();
        }
    }
    return false;
}

bool NoQuestionsLeft(benchmark::State& state, const ScriptedQuestions& questions) {
    if (questions.unexpected == 0 && questions.Texts(QStringLiteral("tell")).isEmpty()) return true;
    const QStringList told = questions.Texts(QStringLiteral("tell"));
    static std::string message;
    message = ("the window asked or told something unexpected: " +
               (told.isEmpty() ? QStringLiteral("(a question)") : told.join(u' ')))
                  .toStdString();
    state.SkipWithError(message.c_str());
    return false;
}

QString BankOf2000() {
    const QString path = HomeFile("big.bnk");
    if (QFile::exists(path)) return path;
    NullBankEvents quiet;
    BankEngine engine(quiet);
    Bank bank;
    bank.InitNew(path.toStdString(), 88, kPassword);
    (void)engine.CreateBank(bank);
    const QString src = HomeFile("src");
    QDir().mkpath(src);
    std::vector<std::string> files;
    for (int i = 0; i < 2000; ++i) {
        const QString f =
            QDir(src).filePath(QStringLiteral("file-%1.txt").arg(i, 4, 10, QChar('0')));
        QFile out(f);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(100 + i, 'x'));
        files.push_back(f.toStdString());
    }
    const BatchResult added = engine.AddFiles(bank, files, "\\");
    if (!added.added) qFatal("could not prepare the bank: %s", added.error.c_str());
    return path;
}

QString LargeSource() {
    const QString src = HomeFile("large.bin");
    if (QFileInfo(src).size() == kLargeSize) return src;
    QFile out(src);
    out.open(QIODevice::WriteOnly);
    QByteArray chunk(static_cast<qsizetype>(kMiB), '\0');
    for (int i = 0; i < 256; ++i) {
        // Not all one byte, so that nothing on the way can make light work of it.
        for (qsizetype j = 0; j < chunk.size(); j += 4096) chunk[j] = static_cast<char>(i + j);
        out.write(chunk);
    }
    return src;
}

void NewEmptyBank(const QString& path) {
    QFile::remove(path);
    NullBankEvents quiet;
    BankEngine engine(quiet);
    Bank bank;
    bank.InitNew(path.toStdString(), 98, kPassword);
    if (!engine.CreateBank(bank)) qFatal("could not create %s", qPrintable(path));
}

void BM_OpenAndList2000(benchmark::State& state) {
    const QString bank = BankOf2000();
    ScriptedQuestions questions;
    auto form = MakeForm(questions);
    if (state.range(0) == 0)
        form->Window().LargeIconsMenuClick();
    else
        form->Window().DetailsIconsMenuClick();
    GapProbe probe;
    Figures figures;
    for (auto _ : state) {
        questions.passwords.emplace_back(QString::fromLatin1(kPassword));
        const Measured m = RunCommand(*form, probe, [&] { form->Window().OpenBank(bank); });
        if (!m.ok || form->Window().ListView()->Count() != 2000) {
            state.SkipWithError("the bank was not listed");
            break;
        }
        figures.Add(state, m);
    }
    if (!NoQuestionsLeft(state, questions)) return;
    figures.Report(state);
    figures.ReportLater(state);
    state.counters["files"] = form->Window().ListView()->Count();
}
// 0: large icons, 1: details.
BENCHMARK(BM_OpenAndList2000)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

void BM_Filter2000(benchmark::State& state) {
    const QString bank = BankOf2000();
    ScriptedQuestions questions;
    auto form = MakeForm(questions);
    form->Window().DetailsIconsMenuClick();
    GapProbe probe;
    questions.passwords.emplace_back(QString::fromLatin1(kPassword));
    if (!RunCommand(*form, probe, [&] { form->Window().OpenBank(bank); }).ok ||
        form->Window().ListView()->Count() != 2000) {
        state.SkipWithError("the bank was not listed");
        return;
    }
    QLineEdit* box = form->Browse().FilterBox();
    const QString typed = QStringLiteral("file-1234");
    double worst = 0;
    double p99 = 0;
    for (auto _ : state) {
        box->clear();
        QEventLoop loop;
        int next = 0;
        std::function<void()> type = [&] {
            if (next == typed.size()) {
                loop.quit();
                return;
            }
            const QChar c = typed[next++];
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
            QTimer::singleShot(0, &loop, type);
        };
        probe.Start();
        const qint64 started = probe.Now();
        QTimer::singleShot(0, &loop, type);
        loop.exec();
        const qint64 ended = probe.Now();
        QTimer::singleShot(10, &loop, &QEventLoop::quit);  // the last key's repaint
        loop.exec();
        probe.Stop();
        state.SetIterationTime(static_cast<double>(ended - started) / 1e9);
        worst = std::max(worst, probe.MaxGapMs());
        p99 = std::max(p99, probe.P99GapMs());
    }
    if (form->Window().ListView()->Count() != 1)
        state.SkipWithError("the filter did not narrow the list");
    state.counters["max_gap_ms"] = worst;
    state.counters["p99_gap_ms"] = p99;
    state.counters["keys"] = static_cast<double>(typed.size());
}
BENCHMARK(BM_Filter2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_SortBySize2000(benchmark::State& state) {
    const QString bank = BankOf2000();
    ScriptedQuestions questions;
    auto form = MakeForm(questions);
    form->Window().DetailsIconsMenuClick();
    GapProbe probe;
    questions.passwords.emplace_back(QString::fromLatin1(kPassword));
    if (!RunCommand(*form, probe, [&] { form->Window().OpenBank(bank); }).ok ||
        form->Window().ListView()->Count() != 2000) {
        state.SkipWithError("the bank was not listed");
        return;
    }
    BankListView* list = form->Window().ListView();
    QHeaderView* header = list->DetailsView()->header();
    const QPoint at(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                    header->height() / 2);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QMouseEvent press(QEvent::MouseButtonPress, at, header->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, header->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &press);
        QApplication::sendEvent(header->viewport(), &release);
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    // The Size column is the stored size, whole 8-byte blocks: file-1996 to file-1999 share
    // the largest and keep name order either way, as file-0000 to file-0003 share the least.
    const bool down = list->SortOrder() == Qt::DescendingOrder;
    const QString first = down ? QStringLiteral("file-1996.txt") : QStringLiteral("file-0000.txt");
    const QString last = down ? QStringLiteral("file-0003.txt") : QStringLiteral("file-1999.txt");
    if (list->SortColumn() != 1 || list->Caption(0) != first ||
        list->Caption(list->Count() - 1) != last)
        state.SkipWithError("the list was not sorted by size");
}
BENCHMARK(BM_SortBySize2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_AddLargeFile(benchmark::State& state) {
    if (!RoomFor(state, 3 * kLargeSize)) return;
    const QString src = LargeSource();
    const QString path = HomeFile("large.bnk");
    ScriptedQuestions questions;
    auto form = MakeForm(questions);
    QAction* vuvazizu = form->Window().ActionNamed(QStringLiteral("VuvazizuMenu"));
    GapProbe probe;
    Figures figures;
    for (auto _ : state) {
        form->Window().ResetBankState();
        NewEmptyBank(path);
        if (!OpenThroughWindow(*form, questions, path)) {
            state.SkipWithError("the empty bank did not open");
            break;
        }
        questions.openFiles.push_back({src});
        const Measured m = RunCommand(*form, probe, [&] { vuvazizu->trigger(); });
        if (!m.ok || form->Controller().Header().FileCount != 1) {
            state.SkipWithError("the file was not added");
            break;
        }
        figures.Add(state, m);
    }
    if (!NoQuestionsLeft(state, questions)) return;
    figures.Report(state);
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}
BENCHMARK(BM_AddLargeFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Taking the same 256 MiB file out again.
void BM_ExtractLargeFile(benchmark::State& state) {
    if (!RoomFor(state, 2 * kLargeSize)) return;
    const QString path = HomeFile("large.bnk");
    const QString target = HomeFile("out.bin");
    ScriptedQuestions questions;
    auto form = MakeForm(questions);
    if (!QFile::exists(path) || !OpenThroughWindow(*form, questions, path) ||
        form->Controller().Header().FileCount != 1) {
        state.SkipWithError("run BM_AddLargeFile first");
        return;
    }
    QAction* deVuvazizu = form->Window().ActionNamed(QStringLiteral("DeVuvazizuMenu"));
    GapProbe probe;
    Figures figures;
    for (auto _ : state) {
        QFile::remove(target);
        if (!SelectFirstFile(*form)) {
            state.SkipWithError("no file to select");
            break;
        }
        questions.saveFiles.push_back(target);
        const Measured m = RunCommand(*form, probe, [&] { deVuvazizu->trigger(); });
        if (!m.ok || QFileInfo(target).size() != kLargeSize) {
            state.SkipWithError("the file was not written");
            break;
        }
        figures.Add(state, m);
    }
    QFile::remove(target);
    if (!NoQuestionsLeft(state, questions)) return;
    figures.Report(state);
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}
BENCHMARK(BM_ExtractLargeFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Re-indexing a copy of that bank in which a small file was added and deleted again: the
// 256 MiB file is copied into the compacted bank and the deleted bytes are overwritten.
void BM_ReIndexLargeBank(benchmark::State& state) {
    if (!RoomFor(state, 3 * kLargeSize)) return;
    const QString source = HomeFile("large.bnk");
    const QString path = HomeFile("reindex.bnk");
    const QString small = HomeFile("small.txt");
    {
        QFile out(small);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(64 * 1024, 's'));
    }
    ScriptedQuestions questions;
    auto form = MakeForm(questions);
    QAction* reIndex = form->Window().ActionNamed(QStringLiteral("ReIndexMenu"));
    GapProbe probe;
    Figures figures;
    for (auto _ : state) {
        form->Window().ResetBankState();
        QFile::remove(path);
        if (!QFile::exists(source) || !QFile::copy(source, path)) {
            state.SkipWithError("run BM_AddLargeFile first");
            break;
        }
        {
            NullBankEvents quiet;
            BankEngine engine(quiet);
            Bank bank;
            if (engine.OpenBank(bank, path.toStdString(), kPassword).status != OpenStatus::Opened ||
                !engine.AddFile(bank, small.toStdString(), "\\") ||
                engine.DelFile(bank, FileRef(2)) != ChangeResult::Done) {
                state.SkipWithError("could not prepare the bank");
                break;
            }
        }
        if (!OpenThroughWindow(*form, questions, path) ||
            !form->Controller().Header().NeedsReIndex) {
            state.SkipWithError("the bank to re-index did not open");
            break;
        }
        const Measured m = RunCommand(*form, probe, [&] { reIndex->trigger(); });
        if (!m.ok || form->Controller().Header().NeedsReIndex ||
            form->Controller().Header().FileCount != 1) {
            state.SkipWithError("the bank was not re-indexed");
            break;
        }
        figures.Add(state, m);
    }
    form->Window().ResetBankState();
    QFile::remove(path);
    if (!NoQuestionsLeft(state, questions)) return;
    figures.Report(state);
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}
BENCHMARK(BM_ReIndexLargeBank)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The 1 GiB bank, built once with the engine: the 256 MiB file four times, then the
// full-file CRC stored.
QString BankOfGiB(benchmark::State& state) {
    const QString path = HomeFile("gib.bnk");
    if (QFileInfo(path).size() >= kGiBCopies * kLargeSize) return path;
    if (!RoomFor(state, (kGiBCopies + 1) * kLargeSize)) return {};
    const std::string src = LargeSource().toStdString();
    NewEmptyBank(path);
    NullBankEvents quiet;
    BankEngine engine(quiet);
    Bank bank;
    if (engine.OpenBank(bank, path.toStdString(), kPassword).status != OpenStatus::Opened)
        qFatal("could not open %s", qPrintable(path));
    for (int i = 0; i < kGiBCopies; ++i)
        if (!engine.AddFile(bank, src, "\\")) qFatal("could not fill %s", qPrintable(path));
    engine.StoreFullFileCrc(bank);
    return path;
}

// Asks the kernel to drop the file's cached pages, so that the next read comes from the disk.
bool DropFromCache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    const bool dropped =
        ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

void BM_OpenGiBBankWithCrc(benchmark::State& state) {
    const QString path = BankOfGiB(state);
    if (path.isEmpty()) return;
    const bool cold = state.range(0) == 1;
    ScriptedQuestions questions;
    auto form = MakeForm(questions);
    GapProbe probe;
    Figures figures;
    for (auto _ : state) {
        form->Window().ResetBankState();
        QCoreApplication::processEvents();
        if (cold && !DropFromCache(path)) {
            state.SkipWithError("could not drop the bank from the page cache");
            break;
        }
        questions.passwords.emplace_back(QString::fromLatin1(kPassword));
        const Measured m = RunCommand(*form, probe, [&] { form->Window().OpenBank(path); });
        const BankHeader& header = form->Controller().Header();
        if (!m.ok || !form->Controller().IsOpen() || header.FileCount != kGiBCopies ||
            !header.FullCrcValid) {
            state.SkipWithError("the bank did not open with its full-file CRC");
            break;
        }
        figures.Add(state, m);
    }
    if (!NoQuestionsLeft(state, questions)) return;
    figures.Report(state);
    state.counters["bank_MiB"] = static_cast<double>(QFileInfo(path).size()) / kMiB;
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}
// 0: the bank in the page cache (as just written), 1: read from the disk.
BENCHMARK(BM_OpenGiBBankWithCrc)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace

// The offscreen platform cannot raise a window; the progress windows ask it to every time.
QtMessageHandler g_defaultHandler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text == QLatin1String("This plugin does not support raise()")) return;
    g_defaultHandler(type, context, text);
}

int main(int argc, char** argv) {
    g_defaultHandler = qInstallMessageHandler(QuietHandler);
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    CofferlaneApplication app(argc, argv);
    InitResources();
    UseIconTheme();
    if (const double ms = qEnvironmentVariable("COFFERLANE_BENCH_GAPS").toDouble(); ms > 0)
        GapProbe::s_logFrom = static_cast<qint64>(ms * 1e6);
    int status = 0;
    {
        // Every file the benchmarks make (up to about 2.3 GiB) lives here and goes at the end.
        QTemporaryDir home;
        g_home = &home;
        AppPaths::SetConfigDirOverride(home.path());
        QFile ini(QDir(home.path()).filePath("Cofferlane.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Internal]\nCheck Association=0\n[Bank]\nShow Attempts=0\n");
        ini.close();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            status = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_home = nullptr;
    }
    return status;
}
