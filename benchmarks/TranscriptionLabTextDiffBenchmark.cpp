#include "Lab/TranscriptionLabTextDiff.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A dictation of `count` words drawn from a small vocabulary, and the same text with one word of
// twenty swapped for another.
std::pair<QString, QString> dictations(int count)
{
    const QStringList vocabulary{QStringLiteral("the"), QStringLiteral("meeting"), QStringLiteral("moved"), QStringLiteral("to"),
                                 QStringLiteral("Thursday"), QStringLiteral("because"), QStringLiteral("of"), QStringLiteral("budget"),
                                 QStringLiteral("review"), QStringLiteral("and"), QStringLiteral("we"), QStringLiteral("should"),
                                 QStringLiteral("send"), QStringLiteral("notes"), QStringLiteral("before"), QStringLiteral("lunch")};
    std::mt19937 random(42);
    QStringList words;
    QStringList edited;
    for (int i = 0; i < count; ++i) {
        const QString word = vocabulary[random() % vocabulary.size()];
        words << word;
        edited << (i % 20 == 7 ? word + QStringLiteral("s") : word);
    }
    return {words.join(u' '), edited.join(u' ')};
}

} // namespace

// The pane's diff of two 1,500-word dictations that differ in one word of twenty (goal: under
// 30 ms). Computed afresh every time: the cache would answer repeats.
static void BM_TranscriptionLabTextDiffOfTwoDictations(benchmark::State& state)
{
    const auto [oldText, newText] = dictations(int(state.range(0)));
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
