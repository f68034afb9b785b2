#include "BenchmarkApplication.h"
#include "MainWindow/WikiGenerationRun.h"
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

// A shown console while one model call streams 10,000 tokens (40,000 characters, a line break
// every 20 tokens): the time of each token event, the run's bookkeeping, the console's update
// (terminal, throughput, counter) and the event loop's turn that repaints it, together. Goal:
// under 5 ms per token at the end of the stream (the last 500 tokens).
static void BM_WikiGenerationConsoleSheetStreaming(benchmark::State& state)
{
    benchmarkApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    constexpr int tokens = 10'000;
    constexpr int tail = 500;
    std::vector<double> lastMs;
    double totalMs = 0;
    for (auto _ : state) {
        auto run = std::make_shared<WikiGenerationRun>(
            QStringLiteral("/archive/2025-03-04/standup.md"), QStringLiteral("/archive"), 1);
        WikiGenerationConsoleSheet sheet(run);
        sheet.show();
        runEventsUntil([&sheet] { return sheet.isVisible(); }, 5000);
        run->handle(GeneratedWikiProgress::functionStarted(
            QStringLiteral("Extract entities"), QString(4000, QLatin1Char('s')), QString(8000, QLatin1Char('u'))));
        QElapsedTimer all;
        all.start();
        for (int token = 0; token < tokens; ++token) {
            const QString text = token % 20 == 19 ? QStringLiteral("abc\n") : QStringLiteral("abc ");
            QElapsedTimer one;
            one.start();
            run->handle(GeneratedWikiProgress::token(text));
            // the event loop's turn after the event: the console's deferred work and its repaint
            QCoreApplication::processEvents();
            if (token >= tokens - tail) {
                lastMs.push_back(double(one.nsecsElapsed()) / 1e6);
            }
        }
        totalMs += double(all.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(sheet.terminalView()->document()->characterCount());
    }
    std::sort(lastMs.begin(), lastMs.end());
    state.counters["ms_per_token"] = totalMs / double(state.iterations() * tokens);
    state.counters["median_ms_last_500"] = lastMs[lastMs.size() / 2];
    state.counters["p95_ms_last_500"] = lastMs[lastMs.size() * 95 / 100];
}
BENCHMARK(BM_WikiGenerationConsoleSheetStreaming)->Unit(benchmark::kMillisecond)->Iterations(1);
