#include "BenchmarkApplication.h"
#include "UI/MainWindow/QAAnswerView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

// A streamed answer rebuilds its view on every piece: 1,000 pieces of a 6,000-character answer,
// each rebuilding the blocks of the text so far and laying them out. Goal: under 8 ms per update.
static QString streamedAnswer()
{
    QString answer = QStringLiteral("# What Sam works on\n\n");
    int item = 0;
    while (answer.size() < 6000) {
        ++item;
        answer += QStringLiteral(
            "## Topic %1\n\nSam **leads** the _rollout_ noted in 2024-05-%2/standup.md:%3 with [[Alex Kim]].\n")
                      .arg(item)
                      .arg(item % 28 + 1, 2, 10, QLatin1Char('0'))
                      .arg(item + 4);
        answer
            += QStringLiteral("- a bullet with `code` and words\n%1. a numbered step\n> a quoted line\n\n").arg(item);
    }
    return answer.left(6000);
}

static void BM_AskPanelAnswerViewStreaming(benchmark::State& state)
{
    benchmarkApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    const QString answer = streamedAnswer();
    constexpr int pieces = 1000;
    qint64 totalNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QAAnswerView view(QString(), {});
        view.resize(700, 400);
        for (int piece = 1; piece <= pieces; ++piece) {
            view.setSource(answer.left(answer.size() * piece / pieces));
            view.adjustSize();
            // the event loop between two pieces deletes the replaced blocks
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        totalNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(view.textLabels().size());
    }
    state.counters["ms_per_update"] = double(totalNs) / 1e6 / double(state.iterations() * pieces);
}
BENCHMARK(BM_AskPanelAnswerViewStreaming)->Unit(benchmark::kMillisecond)->Iterations(1);
