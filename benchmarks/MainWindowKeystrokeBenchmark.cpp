// The main window over a year of archive on disk (MainWindowArchive.h: 10,000, 50,000 or 100,000
// notes, the benchmark's argument, with 4,000 generated pages and 1,000 dossiers), driven with
// real keys on the X server, each figure taken to the painted frame (FrameClock.h):
// - BM_MainWindowAskedForUntilUsable: a new window asked for (its state made, the window built
//   and shown) until it is painted with the archive in its sidebar and ready for keys. Goal:
//   ≤ 300 ms. `first_ms` is the first window of the process (fonts, styles and icons loaded
//   then), `median_ms` and `max_ms` the later ones, `median_painted_ms` until their first frame (active,
//   before the lists are in); `median_stall_ms` the longest wait for the event loop;
//   `median_closed_ms`, `max_closed_ms` the main thread's time to close the window and its state.
// - BM_MainWindowFirstAfterTheStartUpRead: the process's first window once the app's start-up
//   read is done (below). Goal: ≤ 300 ms.
// - BM_MainWindowSidebarSearchKeystroke: "standup 4" typed into "Search library" and erased again
//   key by key. Goal: ≤ 16 ms per keystroke.
// - BM_QuickSearchOpen: Ctrl+K until the sheet shows with the keys in its field. Goal: ≤ 50 ms.
// - BM_QuickSearchSheetKeystroke: "roadmap review" typed into the sheet once its page files are
//   read, and erased again. Goal: ≤ 16 ms per keystroke. `resident_mb` is the process's resident
//   memory once it is typed (goal: ≤ 150 MB + 1 KB per note), `resident_trimmed_mb` the same
//   after the heap's free memory is handed back (the windows benchmarked before leave memory
//   behind); run one size alone for them (`--benchmark_filter='/50000/'`).
// Needs the display of scripts/benchmark's headless session; warm disk cache.
#include "App/AppWindows.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/SidebarRefreshWorker.h"
#include "BenchmarkApplication.h"
#include "FrameClock.h"
#include "MainWindow/MeetingSidebarListModel.h"
#include "MainWindowArchive.h"
#include "ProcessFigures.h"
#include "UI/CommandKSearchSheet/CommandKSearchSheet.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/MainWindow/MeetingSidebarList.h"
#include "UI/MainWindow/MeetingSidebarView.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <vector>

#include "support/XTestKeyboard.h"

namespace {

bool hasDisplay()
{
    benchmarkApplication();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

struct ShownMainWindow {
    std::unique_ptr<MeetingWindowState> state = std::make_unique<MeetingWindowState>();
    std::unique_ptr<MeetingTranscriptWindow> window;

    MeetingRootView& root() const { return window->rootView(); }
    MeetingSidebarView& sidebar() const { return *static_cast<MeetingSidebarView*>(root().sidebar()); }

    void build()
    {
        window = std::make_unique<MeetingTranscriptWindow>(*state, MeetingTranscriptWindowServices {});
        window->setFrame(QRect(200, 0, 960, 1000));
        window->show();
        window->raise();
        window->activateWindow();
    }
    // Painted, active, the archive's lists read and in the sidebar.
    bool usable() const
    {
        return window->isActiveWindow() && window->windowHandle()->isExposed() && !state->sidebarRefresh().isRunning()
            && state->historyGroups().size() >= 365 && !state->indexItems().isEmpty()
            && sidebar().model().rowCount() > 365;
    }

    // The window built and shown until painted and active, then until usable; none when it did
    // not get there within two minutes.
    struct Asked {
        double paintedMs = 0;
        double usableMs = 0;
        double longestStallMs = 0;
    };
    std::optional<Asked> askedUntilUsable()
    {
        const auto first = frameclock::untilPainted(
            [&] { build(); }, [&] { return window->isActiveWindow() && window->windowHandle()->isExposed(); }, 120'000);
        const auto frame = first ? frameclock::untilPainted([] {}, [&] { return usable(); }, 120'000) : std::nullopt;
        if (!frame) {
            return std::nullopt;
        }
        return Asked { first->ms, first->ms + frame->ms, std::max(first->longestStallMs, frame->longestStallMs) };
    }
};

// One window for the keystroke benchmarks over the archive of `notes` notes, shown once; the
// window of another size is closed first. The last one is kept to the end, as the application
// object is: destroyed at exit, after Qt's own statics, it crashed the process.
ShownMainWindow& keptWindow(int notes)
{
    static ShownMainWindow* shown = nullptr;
    static int shownNotes = 0;
    if (shown == nullptr || shownNotes != notes) {
        delete shown;
        mainwindowarchive::root(notes);
        shown = new ShownMainWindow();
        shownNotes = notes;
        shown->build();
        runEventsUntil([] { return shown->usable(); }, 120'000);
    }
    return *shown;
}

void forEachArchiveSize(benchmark::internal::Benchmark* benchmark)
{
    for (const int notes : mainwindowarchive::sizes) {
        benchmark->Arg(notes);
    }
}

// The keys of `text` typed one at a time, then erased with BackSpace, each timed to its frame
// with `shows(expected text)` telling when it is handled.
void typeAndErase(benchmark::State& state, XTestKeyboard& keyboard, const QString& text,
    const std::function<bool(const QString&)>& shows)
{
    // the frames and idle work of what opened before the keys are done: they are not a key's;
    // nor is the process's first key event, which sets up Qt's keyboard (5-20 ms whatever the
    // window): a Shift tap, which types nothing, takes it
    frameclock::finishFrame();
    keyboard.tapKeysym(XK_Shift_L);
    runEventsUntil([] { return false; }, 300);
    std::vector<double> ms;
    std::vector<double> stalls;
    frameclock::PaintCounter paints;
    const auto strike = [&](unsigned long keysym, const QString& expected) {
        const auto frame
            = frameclock::untilPainted([&] { keyboard.tapKeysym(keysym); }, [&] { return shows(expected); });
        if (!frame) {
            state.SkipWithError("a keystroke was not handled");
            return false;
        }
        ms.push_back(frame->ms);
        stalls.push_back(frame->longestStallMs);
        return true;
    };
    for (auto _ : state) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const unsigned long keysym = text[i] == u' ' ? XK_space : text[i].toLatin1();
            if (!strike(keysym, text.left(i + 1))) {
                return;
            }
        }
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            if (!strike(XK_BackSpace, text.left(i))) {
                return;
            }
        }
    }
    state.counters["median_ms"] = frameclock::median(ms);
    state.counters["max_ms"] = frameclock::largest(ms);
    // which keystroke of the typing and erasing took longest (0: the first letter), and the first's
    const size_t strokes = size_t(text.size()) * 2;
    state.counters["worst_keystroke"]
        = ms.empty() ? 0 : double(size_t(std::max_element(ms.begin(), ms.end()) - ms.begin()) % strokes);
    state.counters["first_ms"] = ms.empty() ? 0 : ms.front();
    state.counters["median_stall_ms"] = frameclock::median(stalls);
    state.counters["max_stall_ms"] = frameclock::largest(stalls);
    state.counters["paints_per_keystroke"] = double(paints.paints) / double(std::max<size_t>(ms.size(), 1));
    state.counters["load_1min"] = loadAverage();
}

} // namespace

static void BM_MainWindowAskedForUntilUsable(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display");
        return;
    }
    mainwindowarchive::root(int(state.range(0)));
    std::vector<double> ms;
    std::vector<double> painted;
    std::vector<double> stalls;
    std::vector<double> closed;
    for (auto _ : state) {
        std::optional<ShownMainWindow> shown(std::in_place);
        // shown and painted, then with the archive's lists in
        const auto asked = shown->askedUntilUsable();
        if (!asked) {
            state.SkipWithError("the window did not get usable");
            return;
        }
        painted.push_back(asked->paintedMs);
        ms.push_back(asked->usableMs);
        stalls.push_back(asked->longestStallMs);
        state.SetIterationTime(ms.back() / 1000);
        state.counters["sidebar_rows"] = shown->sidebar().model().rowCount();
        // closed: the window and its state gone (what the main thread spends on it)
        QElapsedTimer closing;
        closing.start();
        shown.reset();
        closed.push_back(double(closing.nsecsElapsed()) / 1e6);
    }
    state.counters["first_ms"] = ms.front();
    state.counters["median_painted_ms"] = frameclock::median({ painted.begin() + 1, painted.end() });
    state.counters["median_ms"] = frameclock::median({ ms.begin() + 1, ms.end() });
    state.counters["max_ms"] = frameclock::largest({ ms.begin() + 1, ms.end() });
    state.counters["median_stall_ms"] = frameclock::median({ stalls.begin() + 1, stalls.end() });
    state.counters["max_stall_ms"] = frameclock::largest({ stalls.begin() + 1, stalls.end() });
    state.counters["median_closed_ms"] = frameclock::median(closed);
    state.counters["max_closed_ms"] = frameclock::largest(closed);
    state.counters["load_1min"] = loadAverage();
}
BENCHMARK(BM_MainWindowAskedForUntilUsable)
    ->Apply(forEachArchiveSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// The app's first window: the process's first, asked for once the read the app makes at start
// (`SidebarRefreshWorker::Reads::warm`) is done, as when the user opens the window a moment after
// the app started. Run one size alone, first in its process (`--benchmark_filter=FirstAfter.*/100000/`):
// fonts, styles and icons load with it as they do in the app.
static void BM_MainWindowFirstAfterTheStartUpRead(benchmark::State& state)
{
    if (!hasDisplay()) {
        state.SkipWithError("needs a display");
        return;
    }
    const QString archive = mainwindowarchive::root(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const auto reads = SidebarRefreshWorker::Reads::shared();
        reads->warm(archive);
        reads->queue->sync([] {});
        state.ResumeTiming();
        std::optional<ShownMainWindow> shown(std::in_place);
        const auto asked = shown->askedUntilUsable();
        if (!asked) {
            state.SkipWithError("the window did not get usable");
            return;
        }
        state.SetIterationTime(asked->usableMs / 1000);
        state.counters["first_ms"] = asked->usableMs;
        state.counters["painted_ms"] = asked->paintedMs;
        state.counters["stall_ms"] = asked->longestStallMs;
        state.counters["sidebar_rows"] = shown->sidebar().model().rowCount();
    }
    state.counters["load_1min"] = loadAverage();
}
BENCHMARK(BM_MainWindowFirstAfterTheStartUpRead)
    ->Apply(forEachArchiveSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

static void BM_MainWindowSidebarSearchKeystroke(benchmark::State& state)
{
    XTestKeyboard keyboard;
    if (!hasDisplay() || !keyboard.isAvailable()) {
        state.SkipWithError("needs a display with XTest");
        return;
    }
    ShownMainWindow& shown = keptWindow(int(state.range(0)));
    QLineEdit* field = shown.sidebar().searchField();
    field->setFocus(Qt::OtherFocusReason);
    if (!runEventsUntil([&] { return shown.usable() && field->hasFocus(); }, 20'000)) {
        state.SkipWithError("the sidebar's field did not get the keys");
        return;
    }
    typeAndErase(state, keyboard, QStringLiteral("standup 4"),
        [&](const QString& expected) { return shown.sidebar().shownSearchText() == expected; });
    state.counters["rows_unfiltered"] = shown.sidebar().model().rowCount();
}
BENCHMARK(BM_MainWindowSidebarSearchKeystroke)->Apply(forEachArchiveSize)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

CommandKSearchSheet* quickSearchSheet(const ShownMainWindow& shown)
{
    return dynamic_cast<CommandKSearchSheet*>(shown.root().presentedSheet());
}

bool quickSearchReady(const ShownMainWindow& shown)
{
    const CommandKSearchSheet* sheet = quickSearchSheet(shown);
    return sheet != nullptr && sheet->isVisible() && sheet->windowHandle() != nullptr
        && sheet->windowHandle()->isExposed() && sheet->searchField()->hasFocus();
}

bool closeQuickSearch(XTestKeyboard& keyboard, const ShownMainWindow& shown)
{
    if (quickSearchSheet(shown) == nullptr) {
        return true;
    }
    keyboard.tapKeysym(XK_Escape);
    return runEventsUntil([&] { return quickSearchSheet(shown) == nullptr && shown.window->isActiveWindow(); }, 20'000);
}

// The kept window with quick search closed; false (the benchmark skipped) when it cannot be.
bool quickSearchClosed(benchmark::State& state, XTestKeyboard& keyboard)
{
    if (!hasDisplay() || !keyboard.isAvailable()) {
        state.SkipWithError("needs a display with XTest");
        return false;
    }
    if (!closeQuickSearch(keyboard, keptWindow(int(state.range(0))))) {
        state.SkipWithError("quick search stayed open");
        return false;
    }
    return true;
}

} // namespace

static void BM_QuickSearchOpen(benchmark::State& state)
{
    XTestKeyboard keyboard;
    if (!quickSearchClosed(state, keyboard)) {
        return;
    }
    ShownMainWindow& shown = keptWindow(int(state.range(0)));
    std::vector<double> ms;
    std::vector<double> stalls;
    for (auto _ : state) {
        const auto frame = frameclock::untilPainted(
            [&] { keyboard.tapKeysym(XK_k, XK_Control_L); }, [&] { return quickSearchReady(shown); });
        if (!frame) {
            state.SkipWithError("Ctrl+K did not show quick search");
            return;
        }
        state.SetIterationTime(frame->ms / 1000);
        ms.push_back(frame->ms);
        stalls.push_back(frame->longestStallMs);
        state.counters["entries"] = double(quickSearchSheet(shown)->haystack().size());
        state.PauseTiming();
        if (!closeQuickSearch(keyboard, shown)) {
            state.SkipWithError("quick search stayed open");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["median_ms"] = frameclock::median(ms);
    state.counters["max_ms"] = frameclock::largest(ms);
    state.counters["median_stall_ms"] = frameclock::median(stalls);
}
BENCHMARK(BM_QuickSearchOpen)
    ->Apply(forEachArchiveSize)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

static void BM_QuickSearchSheetKeystroke(benchmark::State& state)
{
    XTestKeyboard keyboard;
    if (!quickSearchClosed(state, keyboard)) {
        return;
    }
    ShownMainWindow& shown = keptWindow(int(state.range(0)));
    keyboard.tapKeysym(XK_k, XK_Control_L);
    if (!runEventsUntil([&] { return quickSearchReady(shown) && quickSearchSheet(shown)->hasReadPages(); }, 20'000)) {
        state.SkipWithError("quick search did not open with its pages read");
        return;
    }
    CommandKSearchSheet* sheet = quickSearchSheet(shown);
    state.counters["entries"] = double(sheet->haystack().size());
    typeAndErase(state, keyboard, QStringLiteral("roadmap review"),
        [&](const QString& expected) { return sheet->showsResultsFor(expected); });
    state.counters["resident_mb"] = residentMegabytes();
    // the same with the heap's free memory handed back: what the windows benchmarked before
    // this one left behind
    malloc_trim(0);
    state.counters["resident_trimmed_mb"] = residentMegabytes();
    closeQuickSearch(keyboard, shown);
}
BENCHMARK(BM_QuickSearchSheetKeystroke)->Apply(forEachArchiveSize)->Unit(benchmark::kMillisecond)->Iterations(2);
