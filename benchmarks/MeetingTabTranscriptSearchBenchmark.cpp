#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "BenchmarkApplication.h"
#include "FrameClock.h"
#include "LongMeeting.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/MainWindow/MeetingTabContentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/XTestKeyboard.h"

namespace {

// The meeting's view shown with its transcript and the find bar.
struct TranscriptSearchView {
    MeetingWindowState windowState;
    std::shared_ptr<OpenMeetingTab> tab = std::make_shared<OpenMeetingTab>(longMeeting(), std::nullopt);
    MeetingTabContentView view { tab, windowState };

    TranscriptSearchView()
    {
        view.resize(960, 900);
        view.show();
        view.setSelectedContentTab(MeetingContentTab::transcript);
        view.setShowSearch(true);
    }
};

// "quarterly" typed letter by letter, then erased again.
QStringList transcriptQueries()
{
    const QString word = QStringLiteral("quarterly");
    QStringList queries;
    for (qsizetype n = 1; n <= word.size(); ++n) {
        queries << word.left(n);
    }
    for (qsizetype n = word.size() - 1; n >= 0; --n) {
        queries << word.left(n);
    }
    return queries;
}

} // namespace

// One keystroke of a query in the Transcript tab of a 720-segment meeting (two hours of 10 s
// lines): the filter, the marks of every shown row and the layout of the list, typed forward and
// erased again letter by letter. Goal: ≤ 16 ms per keystroke.
static void BM_MeetingTabTranscriptSearchKeystroke(benchmark::State& state)
{
    benchmarkApplication();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    TranscriptSearchView shown;
    MeetingTabContentView& view = shown.view;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QStringList queries = transcriptQueries();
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

// The same typed with real keys into the search field of the view shown as a window, each
// keystroke timed to the painted frame (FrameClock.h). Goal: ≤ 16 ms per keystroke.
static void BM_MeetingTabTranscriptSearchTyped(benchmark::State& state)
{
    benchmarkApplication();
    XTestKeyboard keyboard;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || !keyboard.isAvailable()) {
        state.SkipWithError("needs a display with XTest");
        return;
    }
    TranscriptSearchView shown;
    MeetingTabContentView& view = shown.view;
    view.activateWindow();
    if (!runEventsUntil([&] { return view.isActiveWindow() && view.searchField()->hasFocus(); }, 20000)) {
        state.SkipWithError("the search field did not get the keys");
        return;
    }
    const QStringList queries = transcriptQueries();
    std::vector<double> ms;
    std::vector<double> stalls;
    const auto strike = [&](unsigned long keysym, const QString& expected) {
        const auto frame = frameclock::untilPainted(
            [&] { keyboard.tapKeysym(keysym); }, [&] { return view.search().searchText == expected; });
        if (frame) {
            ms.push_back(frame->ms);
            stalls.push_back(frame->longestStallMs);
        }
        return frame.has_value();
    };
    for (auto _ : state) {
        QString typed;
        for (const QString& query : queries) {
            // a longer query is one more letter, a shorter one a BackSpace
            const unsigned long keysym = query.size() > typed.size() ? query.back().toLatin1() : XK_BackSpace;
            if (!strike(keysym, query)) {
                state.SkipWithError("a keystroke was not handled");
                return;
            }
            typed = query;
        }
    }
    state.counters["median_ms"] = frameclock::median(ms);
    state.counters["max_ms"] = frameclock::largest(ms);
    state.counters["median_stall_ms"] = frameclock::median(stalls);
    state.counters["segments"] = 720;
}
BENCHMARK(BM_MeetingTabTranscriptSearchTyped)->Unit(benchmark::kMillisecond)->Iterations(2);
