// How the window copes with big banks and big files (Google Benchmark, offscreen platform):
//   BM_OpenAndList2000/{0,1}: OpenBank on a bank of 2000 files in the large-icon and the details
//     view, from the password dialog to the listed window (the dialog is answered at once, so
//     its show and hide are included).
//   BM_AddLargeFile: adding a 256 MiB file with the window as the engine's events; reports the
//     longest gap between two runs of pending window messages (max_gap_ms), i.e. how long the
//     window can go without repainting. BM_ExtractLargeFile: the same for taking it out again.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "AppPaths.h"
#include "BankListView.h"
#include "CofferlaneApplication.h"
#include "StartSequence.h"
#include "TMainForm.h"
#include "bank/BankEngine.h"
#include "dialogs/TPasswordDlg.h"

using namespace cofferlane;

namespace {

QTemporaryDir* g_home = nullptr;
const char* kPassword = "benchmark";

std::unique_ptr<TMainForm> MakeForm() {
    auto form = std::make_unique<TMainForm>();
    form->CreateFirstWindows();
    form->CreateOtherWindows();
    form->show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return form;
}

QString BankOf2000() {
    const QString path = QDir(g_home->path()).filePath("big.bnk");
    if (QFile::exists(path)) return path;
    NullBankEvents quiet;
    BankEngine engine(quiet);
    Bank bank;
    bank.InitNew(path.toStdString(), 88, kPassword);
    (void)engine.CreateBank(bank);
    const QString src = QDir(g_home->path()).filePath("src");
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

void AnswerPasswordSoon() {
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TPasswordDlg*>(QApplication::activeModalWidget());
        if (dlg == nullptr) {
            AnswerPasswordSoon();
            return;
        }
        dlg->findChild<QLineEdit*>("Password")->setText(kPassword);
        dlg->findChild<QPushButton*>("OKBtn")->click();
    });
}

void BM_OpenAndList2000(benchmark::State& state) {
    const QString bank = BankOf2000();
    auto form = MakeForm();
    if (state.range(0) == 0)
        form->LargeIconsMenuClick();
    else
        form->DetailsIconsMenuClick();
    for (auto _ : state) {
        AnswerPasswordSoon();
        form->OpenBank(bank);
        if (form->ListView()->Count() != 2000) state.SkipWithError("the bank was not listed");
    }
    state.counters["files"] = form->ListView()->Count();
}
// 0: large icons, 1: details.
BENCHMARK(BM_OpenAndList2000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The window's events, timing the gaps between runs of pending messages.
class GapTimer : public NullBankEvents {
  public:
    explicit GapTimer(TMainForm& form) : m_form(form) { m_clock.start(); }
    void ProcessPending() override {
        Note();
        m_form.ProcessPending();
        m_clock.restart();
    }
    void ProgressBegin(ProgressWindow w, std::string_view c) override {
        m_form.ProgressBegin(w, c);
    }
    void ProgressStep(ProgressWindow w, int p) override { m_form.ProgressStep(w, p); }
    void ProgressEnd(ProgressWindow w) override {
        Note();
        m_form.ProgressEnd(w);
    }
    [[nodiscard]] double MaxGapMs() const { return m_maxGap / 1e6; }
    // The gap that 99 % of the gaps stay under.
    [[nodiscard]] double P99GapMs() {
        if (m_gaps.empty()) return 0;
        std::sort(m_gaps.begin(), m_gaps.end());
        return static_cast<double>(m_gaps[m_gaps.size() * 99 / 100]) / 1e6;
    }

  private:
    void Note() {
        const qint64 gap = m_clock.nsecsElapsed();
        m_gaps.push_back(gap);
        m_maxGap = std::max(m_maxGap, gap);
    }
    std::vector<qint64> m_gaps;
    TMainForm& m_form;
    QElapsedTimer m_clock;
    qint64 m_maxGap = 0;
};

void BM_AddLargeFile(benchmark::State& state) {
    const QString src = QDir(g_home->path()).filePath("large.bin");
    {
        QFile out(src);
        out.open(QIODevice::WriteOnly);
        const QByteArray chunk(1 << 20, 'L');
        for (int i = 0; i < 256; ++i) out.write(chunk);
    }
    auto form = MakeForm();
    double worst = 0;
    double p99 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(g_home->path()).filePath("large.bnk");
        QFile::remove(path);
        NullBankEvents quiet;
        BankEngine setup(quiet);
        Bank bank;
        bank.InitNew(path.toStdString(), 98, kPassword);
        (void)setup.CreateBank(bank);
        state.ResumeTiming();
        GapTimer events(*form);
        BankEngine engine(events);
        if (!engine.AddFile(bank, src.toStdString(), "\\")) state.SkipWithError("not added");
        worst = std::max(worst, events.MaxGapMs());
        p99 = std::max(p99, events.P99GapMs());
    }
    state.counters["max_gap_ms"] = worst;
    state.counters["p99_gap_ms"] = p99;
    state.SetBytesProcessed(state.iterations() * 256LL * 1024 * 1024);
}
BENCHMARK(BM_AddLargeFile)->Unit(benchmark::kMillisecond)->Iterations(2);

// Taking the same 256 MiB file out again.
void BM_ExtractLargeFile(benchmark::State& state) {
    const QString path = QDir(g_home->path()).filePath("large.bnk");
    auto form = MakeForm();
    Bank bank;
    bank.SetPassword(kPassword);
    bank.record.BankPath = path.toStdString();
    NullBankEvents quiet;
    if (BankEngine(quiet).ReadHeader(bank) != HeaderStatus::Ok || bank.record.FileCount != 1) {
        state.SkipWithError("run BM_AddLargeFile first");
        return;
    }
    double worst = 0;
    double p99 = 0;
    const std::string target = QDir(g_home->path()).filePath("out.bin").toStdString();
    for (auto _ : state) {
        GapTimer events(*form);
        BankEngine engine(events);
        if (engine.GetFile(bank, 1, target) != ExtractOutcome::Written)
            state.SkipWithError("not written");
        worst = std::max(worst, events.MaxGapMs());
        p99 = std::max(p99, events.P99GapMs());
    }
    state.counters["max_gap_ms"] = worst;
    state.counters["p99_gap_ms"] = p99;
    state.SetBytesProcessed(state.iterations() * 256LL * 1024 * 1024);
}
BENCHMARK(BM_ExtractLargeFile)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    CofferlaneApplication app(argc, argv);
    InitResources();
    UseIconTheme();
    QTemporaryDir home;
    g_home = &home;
    AppPaths::SetConfigDirOverride(home.path());
    QFile ini(QDir(home.path()).filePath("Cofferlane.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Internal]\nCheck Association=0\n[Bank]\nShow Attempts=0\n");
    ini.close();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
