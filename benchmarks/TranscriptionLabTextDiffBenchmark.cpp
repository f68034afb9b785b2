#include "Lab/TranscriptionLabTextDiff.h"
#include "LabDictationText.h"

#include <benchmark/benchmark.h>

// The pane's diff of two 1,500-word dictations that differ in one word of twenty (goal: under
// 30 ms). Computed afresh every time: the cache would answer repeats.
static void BM_TranscriptionLabTextDiffOfTwoDictations(benchmark::State& state)
{
    const auto [oldText, newText] = labDictations(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranscriptionLabTextDiff::Testing::uncachedSegments(oldText, newText, true));
    }
}
BENCHMARK(BM_TranscriptionLabTextDiffOfTwoDictations)->Arg(1500)->Unit(benchmark::kMillisecond);

// A pair beyond the table's cap: answered with no segments.
static void BM_TranscriptionLabTextDiffOverTheCap(benchmark::State& state)
{
    QStringList oldWords;
    QStringList newWords;
    for (int i = 0; i < 3000; ++i) {
        oldWords << QStringLiteral("old%1").arg(i);
        newWords << QStringLiteral("new%1").arg(i);
    }
    const QString oldText = oldWords.join(u' ');
    const QString newText = newWords.join(u' ');
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranscriptionLabTextDiff::Testing::uncachedSegments(oldText, newText, true));
    }
}
BENCHMARK(BM_TranscriptionLabTextDiffOverTheCap)->Unit(benchmark::kMillisecond);
