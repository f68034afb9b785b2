#include "BenchmarkApplication.h"
#include "Meeting/MeetingHistory.h"
#include "UsageStats/UsageStatsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The archive is scanned whole by the main window's listing (every reload) and by the one-time
// usage backfill at start-up: a year of notes (10,000 in 365 day folders) should list in well
// under 0.5 s with a warm cache. The backfill's scan runs on a worker at start-up; this measures
// the whole backfill inline.
namespace {

void ensureApplication()
{
    benchmarkApplication();
}

// A year of meeting notes of about 3 KB each, one in ten imported from Granola, built once.
QString archive()
{
    static QTemporaryDir dir;
    static const bool built = [] {
        const QString line
            = QStringLiteral("**[00:05] Me:** so the next thing on the list is the budget for the second half  \n");
        const QDate first(2024, 1, 1);
        for (int i = 0; i < 10'000; ++i) {
            const QString day = dir.filePath(first.addDays(i % 365).toString(QStringLiteral("yyyy-MM-dd")));
            QDir().mkpath(day);
            QFile file(day + QStringLiteral("/meeting-%1.md").arg(i));
            file.open(QIODevice::WriteOnly);
            QString text = i % 10 == 0
                ? QStringLiteral("---\ndate: \"2024-01-01T09:00:00Z\"\nsource_type: meeting\n"
                                 "imported_from: granola\n---\n\n# Imported %1\n")
                      .arg(i)
                : QStringLiteral("# Meeting %1\n\n**Date:** Jan 1, 2024 at 9:00 AM\n\n## Notes\n\n*No notes.*\n\n"
                                 "## Transcript\n\n")
                      .arg(i);
            text += line.repeated(36);
            file.write(text.toUtf8());
        }
        return true;
    }();
    (void)built;
    return dir.path();
}

} // namespace

static void BM_ArchiveListing(benchmark::State& state)
{
    const QString root = archive();
    MeetingHistory::loadEntries(root); // warm the cache
    for (auto _ : state) {
        benchmark::DoNotOptimize(MeetingHistory::loadEntries(root));
    }
}
BENCHMARK(BM_ArchiveListing)->Unit(benchmark::kMillisecond);

static void BM_UsageBackfillFromArchive(benchmark::State& state)
{
    ensureApplication();
    const QString root = archive();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<UsageStatsStore>(std::make_shared<UserDefaults>());
        state.ResumeTiming();
        store->backfillFromDisk(root);
        benchmark::DoNotOptimize(store->events());
    }
}
BENCHMARK(BM_UsageBackfillFromArchive)->Unit(benchmark::kMillisecond);
