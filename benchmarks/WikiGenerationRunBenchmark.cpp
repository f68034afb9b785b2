// 10,000 streamed tokens of 4 characters into one model call of a wiki generation run, each
// applied through handle() with the output estimate recomputed over the whole output (the console
// redraws from it per token). Goal: under 500 ms for the 10,000.
#include "BenchmarkApplication.h"
#include "MainWindow/WikiGenerationRun.h"

#include <benchmark/benchmark.h>

namespace {

void BM_WikiGenerationRunTokenStream(benchmark::State& state)
{
    benchmarkApplication();
    constexpr int tokens = 10000;
    QStringList pieces;
    for (int i = 0; i < tokens; ++i) {
        // plain text with an accented letter now and then, as a model writes JSON
        pieces << (i % 7 == 0 ? QStringLiteral("caf\u00E9")
                              : QStringLiteral("%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
    }
    for (auto _ : state) {
        WikiGenerationRun run(QStringLiteral("/archive/2025-03-04/standup.md"), QStringLiteral("/archive"), 1);
        run.handle(GeneratedWikiProgress::functionStarted(
            QStringLiteral("extract"), QStringLiteral("system"), QStringLiteral("user")));
        for (const QString& piece : pieces) {
            run.handle(GeneratedWikiProgress::token(piece));
        }
        if (run.estimatedOutputTokens() != tokens) {
            state.SkipWithError("the output estimate is not one token per 4 characters");
        }
        benchmark::DoNotOptimize(run.progressFraction());
    }
    state.counters["tokens"] = tokens;
}

} // namespace

BENCHMARK(BM_WikiGenerationRunTokenStream)->Unit(benchmark::kMillisecond)->Iterations(5);
