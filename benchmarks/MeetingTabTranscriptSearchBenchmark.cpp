#include "App/MeetingWindowState.h"
#include "App/OpenMeetingTab.h"
#include "BenchmarkApplication.h"
#include "LongMeeting.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/MeetingTranscriptWindow/MeetingTabContentView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

// One keystroke of a query in the Transcript tab of a 720-segment meeting (two hours of 10 s
// lines): the filter, the marks of every shown row and the layout of the list, typed forward and
// erased again letter by letter. Goal: under 30 ms per keystroke.
static void BM_MeetingTabTranscriptSearchKeystroke(benchmark::State& state)
{
    benchmarkApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    MeetingWindowState windowState;
    auto tab = std::make_shared<OpenMeetingTab>(longMeeting(), std::nullopt);
    MeetingTabContentView view(tab, windowState);
    view.resize(960, 900);
    view.show();
    view.setSelectedContentTab(MeetingContentTab::transcript);
    view.setShowSearch(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    const QString word = QStringLiteral("quarterly");
    QStringList queries;
    for (qsizetype n = 1; n <= word.size(); ++n) {
        queries << word.left(n);
    }
    for (qsizetype n = word.size() - 1; n >= 0; --n) {
        queries << word.left(n);
    }
    std::vector<double> times;
    qsizetype next = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view.setSearchText(queries[next]);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        next = (next + 1) % queries.size();
        benchmark::DoNotOptimize(view.visibleRows().size());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    state.counters["segments"] = 720;
}
BENCHMARK(BM_MeetingTabTranscriptSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(72);
