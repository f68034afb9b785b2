#include "BenchmarkApplication.h"
#include "MainWindowArchive.h"
#include "Meeting/MeetingHeaderIndex.h"
#include "Meeting/MeetingHistory.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <iterator>

// The archive listing as a new window's sidebar makes it, with caches of its own, over the
// archive of MainWindowArchive.h (the first argument: notes): /0 reads every note's header,
// /1 takes them from the note-header index on disk (written by an untimed first listing). Also
// the index's own read (`index_load_ms`). Warm disk cache.
static void BM_ArchiveListingNewWindow(benchmark::State& state)
{
    benchmarkApplication();
    const QString archive = mainwindowarchive::root(int(state.range(0)));
    const bool indexed = state.range(1) == 1;
    const auto index = MeetingHeaderIndex::shared();
    if (indexed) {
        MeetingHistory::ListingCache first;
        first.index = index;
        MeetingHistory::loadEntries(archive, first);
        index->flush();
    }
    qsizetype notes = 0;
    for (auto _ : state) {
        MeetingHistory::ListingCache cache;
        if (indexed) {
            cache.index = index;
        }
        const auto groups = MeetingHistory::loadEntries(archive, cache);
        notes = 0;
        for (const auto& group : groups) {
            notes += group.entries.size();
        }
        benchmark::DoNotOptimize(notes);
        state.PauseTiming();
        index->flush();
        state.ResumeTiming();
    }
    QElapsedTimer timer;
    timer.start();
    const auto entries = index->load(archive);
    state.counters["index_load_ms"] = double(timer.nsecsElapsed()) / 1e6;
    state.counters["index_entries"] = double(entries.size());
    state.counters["notes"] = double(notes);
}
BENCHMARK(BM_ArchiveListingNewWindow)
    ->ArgsProduct({ { std::begin(mainwindowarchive::sizes), std::end(mainwindowarchive::sizes) }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
