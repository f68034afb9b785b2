/*
 * Builds a synthetic archive in a temporary directory, then times SidebarRefreshWorker::read over
 * it and MeetingWindowState::applySidebarSnapshot on what was read. The benchmarks share the
 * archive through sidebarArchive(), whose first call writes the files. What makes a read warm or
 * cold is the Caches object handed to it, so each benchmark sets its case by how long it keeps
 * that object. The unchanged case also compares cached and uncached reads before it times
 * anything, so a fast but wrong cache ends in an error instead of a good figure.
 */
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/SidebarRefreshWorker.h"
#include "BenchmarkApplication.h"
#include "Indexing/IndexEntry.h"
#include "Indexing/IndexEntryFile.h"
#include "Indexing/WikiKindStore.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The main window's sidebar refresh, every 10 s: the archive listing, the 2vo Vorez folders, the
// dossiers and the proposed kinds over a year of notes (10,000 in 365 day folders), 3,000
// generated pages and 500 dossiers. Targets: a refresh where nothing changed costs at most 20 ms
// on the worker (every file read served by the caches), applying it on the main thread at most
// 16 ms. A cold read (empty caches) is timed for comparison. Built once, warm disk cache.
namespace {

void writeSidebarFile(const QString& path, const QString& text)
{
    // Drops the file name and creates every missing parent: "/a/2024-01-01/meeting-0.md" makes
    // "/a/2024-01-01". Without it the open below would fail for the first file of each folder.
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
}

QString sidebarArchive()
{
    // Static, so the files outlive each benchmark and are removed when the process exits.
    static QTemporaryDir dir;
    // The bool only gives the static something to hold; its initializer does the writing.
    static const bool built = [] {
        const QString root = dir.path();
        const QString line
            = QStringLiteral("**[00:05] Me:** so the next thing on the list is the budget for the second half  \n");
        const QDate first(2024, 1, 1);
        // The modulo spreads notes over the days in rounds: 27 full rounds make 9,855 notes, and
        // the other 145 give the first 145 days a 28th.
        for (int i = 0; i < 10'000; ++i) {
            const QString day = first.addDays(i % 365).toString(QStringLiteral("yyyy-MM-dd"));
            writeSidebarFile(root + u'/' + day + QStringLiteral("/meeting-%1.md").arg(i),
                QStringLiteral(
                    "# Meeting %1\n\n**Date:** Jan 1, 2024 at 9:00 AM\n\n## Notes\n\n*No notes.*\n\n## Transcript\n\n")
                        .arg(i)
                    + line.repeated(36));
        }
        const QStringList folders { QStringLiteral("meetings"), QStringLiteral("people"), QStringLiteral("companies"),
            QStringLiteral("concepts"), QStringLiteral("topics"), QStringLiteral("claims") };
        // Six folders taken in turn get 500 pages each; page 7 lands in "people", since 7 % 6 is
        // 1.
        for (int i = 0; i < 3'000; ++i) {
            const QString folder = folders[i % folders.size()];
            writeSidebarFile(root + QStringLiteral("/wikis/") + folder + QStringLiteral("/page-%1.md").arg(i),
                QStringLiteral("---\ntype: %1\nname: \"Page %2\"\npage_id: \"vqw_%2\"\n---\n\n# Page %2\n\n")
                        .arg(folder, QString::number(i))
                    + QStringLiteral("Some generated text about the page, with a [[link]] or two.\n").repeated(20));
        }
        for (int i = 0; i < 500; ++i) {
            IndexEntry entry;
            entry.kind = IndexKind::people();
            entry.canonicalName = QStringLiteral("Person %1").arg(i);
            entry.sourceMeetings = { QStringLiteral("2024-01-01/meeting-%1.md").arg(i) };
            // A fixed time keeps the rendered dossiers the same from run to run.
            entry.lastUpdated = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
            entry.body
                = QStringLiteral("# Person %1\n\n").arg(i) + QStringLiteral("Worked on the budget.\n").repeated(10);
            writeSidebarFile(
                root + QStringLiteral("/.indexes/people/person-%1.md").arg(i), IndexEntryFile::render(entry));
        }
        return true;
    }();
    (void)built;
    // Outside the static initializer, so every call installs a fresh store over this archive. The
    // lambda keeps its own copy of the path.
    WikiKindStore::setShared(std::make_shared<WikiKindStore>([root = dir.path()] { return root; }));
    return dir.path();
}

// Both parts are requested because the code below dereferences historyGroups, generatedWikiFolders
// and indexItems without testing them.
const SidebarRefreshWorker::Request everything { .history = true, .indexes = true };

// Equality covers these four lists only; a difference in any other snapshot field goes unnoticed.
bool sameLists(const SidebarSnapshot& a, const SidebarSnapshot& b)
{
    return a.historyGroups == b.historyGroups && a.generatedWikiFolders == b.generatedWikiFolders
        && a.indexItems == b.indexItems && a.wikiProposals == b.wikiProposals;
}

} // namespace

static void BM_SidebarRefreshUnchanged(benchmark::State& state)
{
    benchmarkApplication();
    const SidebarRefreshWorker::Context context { sidebarArchive(), 0 };
    SidebarRefreshWorker::Caches caches;
    // This first read fills the caches that the timed loop reuses.
    const SidebarSnapshot warm = SidebarRefreshWorker::read(everything, context, caches);
    SidebarRefreshWorker::Caches empty;
    // Two checks: the filling read against one with separate, empty caches, then a read served by
    // the filled caches against the first. The second is the path timed below.
    if (!sameLists(warm, SidebarRefreshWorker::read(everything, context, empty))
        || !sameLists(SidebarRefreshWorker::read(everything, context, caches), warm)) {
        state.SkipWithError("the cached read differs from an uncached one");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SidebarRefreshWorker::read(everything, context, caches));
    }
    // Counted after the loop, so it costs no measured time; the totals show how much data the
    // timing stands for.
    qsizetype notes = 0;
    for (const auto& group : *warm.historyGroups) {
        notes += group.entries.size();
    }
    qsizetype pages = 0;
    for (const auto& folder : *warm.generatedWikiFolders) {
        pages += folder.items.size();
    }
    state.counters["notes"] = double(notes);
    state.counters["pages"] = double(pages);
    state.counters["dossiers"] = double(warm.indexItems->value(IndexKind::people()).size());
}
// Each repetition runs the whole function again, including the cache fill and the checks.
BENCHMARK(BM_SidebarRefreshUnchanged)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_SidebarRefreshCold(benchmark::State& state)
{
    benchmarkApplication();
    const SidebarRefreshWorker::Context context { sidebarArchive(), 0 };
    for (auto _ : state) {
        // Declared inside the loop so that no iteration inherits entries from the one before;
        // creating and destroying the caches is therefore timed too.
        SidebarRefreshWorker::Caches caches;
        benchmark::DoNotOptimize(SidebarRefreshWorker::read(everything, context, caches));
    }
}
BENCHMARK(BM_SidebarRefreshCold)->Unit(benchmark::kMillisecond)->Iterations(3);

// Applying a read on the main thread: /0 the same lists again (what a quiet refresh applies),
// /1 lists with one note renamed (every field compared and the changed one replaced).
static void BM_SidebarSnapshotApply(benchmark::State& state)
{
    benchmarkApplication();
    const SidebarRefreshWorker::Context context { sidebarArchive(), 0 };
    SidebarRefreshWorker::Caches caches;
    const SidebarSnapshot first = SidebarRefreshWorker::read(everything, context, caches);
    SidebarSnapshot second = first;
    // The groups are copied out, edited and put back, so first keeps the old name and the two
    // snapshots differ in a single entry.
    auto groups = *second.historyGroups;
    groups[0].entries[0].name += QStringLiteral(" (renamed)");
    second.historyGroups = groups;

    MeetingWindowState window;
    // Applied once before timing, so that /0 measures a repeat from its first iteration and /1
    // starts with a real change.
    window.applySidebarSnapshot(first);
    bool flip = false;
    for (auto _ : state) {
        // With /1 the calls go second, first, second and so on, so each one changes the name;
        // applying second every time would change it only once. With /0 the flip has no effect.
        flip = !flip;
        window.applySidebarSnapshot(state.range(0) == 1 && flip ? second : first);
    }
}
BENCHMARK(BM_SidebarSnapshotApply)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
