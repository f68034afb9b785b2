#include "BenchmarkApplication.h"
#include "Lab/TranscriptionLabTextDiff.h"
#include "LabDictationText.h"
#include "UI/SettingsWindow/DiffReadOnlyTextPane.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

// The History page's new-output pane when a rerun of a 5,000-word dictation arrives: the word diff
// computed afresh (a new pair never hits the diff's cache), the styled text built and laid out in
// a shown 700-wide column, all on the main thread. Goal: under 50 ms.
static void runHistoryDiffPane(benchmark::State& state, const QString& oldText, const QString& newText)
{
    benchmarkApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    column.resize(700, 400);
    column.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        TranscriptionLabTextDiff::Testing::clearCache();
        state.ResumeTiming();
        auto* pane = new DiffReadOnlyTextPane(oldText, newText, 60, 140, false, &column);
        layout->addWidget(pane);
        pane->show();
        pane->document()->setTextWidth(pane->viewport()->width());
        benchmark::DoNotOptimize(pane->document()->size());
        pane->repaint();
        state.PauseTiming();
        delete pane;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// One word changed near the end: the leading words match at once, the rest is a small table.
static void BM_SettingsViewHistoryDiffPaneOneLateChange(benchmark::State& state)
{
    const auto [oldText, newText] = labDictations(5000, 100000, 4990);
    runHistoryDiffPane(state, oldText, newText);
}
BENCHMARK(BM_SettingsViewHistoryDiffPaneOneLateChange)->Unit(benchmark::kMillisecond);

// One word in twenty changed from the start: the table would pass its cap, so the pane shows the
// new text unmarked.
static void BM_SettingsViewHistoryDiffPaneScatteredChanges(benchmark::State& state)
{
    const auto [oldText, newText] = labDictations(5000, 20, 7);
    runHistoryDiffPane(state, oldText, newText);
}
BENCHMARK(BM_SettingsViewHistoryDiffPaneScatteredChanges)->Unit(benchmark::kMillisecond);

// A 1,500-word pair with one word in twenty changed: within the cap, every change coloured.
static void BM_SettingsViewHistoryDiffPane1500Words(benchmark::State& state)
{
    const auto [oldText, newText] = labDictations(1500, 20, 7);
    runHistoryDiffPane(state, oldText, newText);
}
BENCHMARK(BM_SettingsViewHistoryDiffPane1500Words)->Unit(benchmark::kMillisecond);
