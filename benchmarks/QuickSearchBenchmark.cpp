/*
 * Times the two stages of the quick search apart: flattening a window's state into a haystack, and
 * running a query over that haystack. Both benchmarks draw on one generated archive per note
 * count, whose pages are real files in a temporary folder while its people and notes exist only as
 * entries in the state. The archive is built on first request and then shared, so the timed loops
 * must leave it unchanged. Each benchmark points the shared WikiKindStore at the archive's folder
 * before it takes a snapshot.
 */
#include "App/MainWindow/MeetingWindowState.h"
#include "BenchmarkApplication.h"
#include "Indexing/WikiKindStore.h"
#include "MainWindow/CommandKHaystackEntry.h"
#include "MainWindow/CommandKResults.h"
#include "MainWindowArchive.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

// The quick search over 4,000 generated pages with bodies of 1–4 KB (read from disk), 1,000
// dossiers and 5,000, 50,000 or 100,000 notes (the second argument). `compute` runs at every
// keystroke of "roadmap review" (target: at most 16 ms each; /N is the query's first N characters); the
// snapshot is taken once per presentation, whole (every page file read) and without the page
// files (what the sheet shows at once while a worker reads them). Warm disk cache.
namespace {

const QStringList& quickSearchWords = mainwindowarchive::words();

QString quickSearchBody(int seed, int bytes)
{
    return mainwindowarchive::body(seed, bytes);
}

// The state is declared after the folder and so destroyed before it: the page files outlast the
// sidebar items that hold their paths.
struct QuickSearchArchive {
    QTemporaryDir dir;
    MeetingWindowState state;
};

QuickSearchArchive& quickSearchArchive(int notes = 5'000)
{
    // Kept for the whole run, because the benchmark function is entered anew for every query
    // length and would otherwise write 4,000 files each time. The returned references stay good,
    // as nothing is ever erased from the map.
    static std::map<int, std::unique_ptr<QuickSearchArchive>> archives;
    // A count not seen before inserts a null pointer here, which is what sends the code into the
    // build below.
    std::unique_ptr<QuickSearchArchive>& made = archives[notes];
    if (!made) {
        made = std::make_unique<QuickSearchArchive>();
        QuickSearchArchive& archive = *made;
        const QString root = archive.dir.path();
        const QStringList folders { QStringLiteral("meetings"), QStringLiteral("people"), QStringLiteral("companies"),
            QStringLiteral("concepts"), QStringLiteral("topics"), QStringLiteral("claims") };
        QList<GeneratedWikiSidebarFolder> sidebar;
        for (const QString& folder : folders) {
            sidebar.append(GeneratedWikiSidebarFolder {
                folder, folder.at(0).toUpper() + folder.mid(1), QStringLiteral("folder"), {} });
        }
        for (int i = 0; i < 4'000; ++i) {
            // Pages are dealt out in turn, so page 8 lands in folder 2, "concepts". The same index
            // picks the sidebar folder below, which relies on `sidebar` keeping the order of
            // `folders`.
            const int folder = i % folders.size();
            const QString title
                = QStringLiteral("Page %1 %2").arg(i).arg(quickSearchWords[i % quickSearchWords.size()]);
            const QString path
                = root + QStringLiteral("/wikis/") + folders[folder] + QStringLiteral("/page-%1.md").arg(i);
            QDir().mkpath(path.section(u'/', 0, -2));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            // The body size cycles with the page number: page 4 asks for 1,024 bytes, page 7 for
            // 4,096.
            file.write((QStringLiteral("---\ntype: %1\nsource_meeting_path: 2024-01-01/meeting-%2.md\n---\n\n# ")
                            .arg(folders[folder])
                            .arg(i)
                + title + QStringLiteral("\n\n") + quickSearchBody(i, 1'024 + (i % 4) * 1'024))
                           .toUtf8());
            sidebar[folder].items.append(GeneratedWikiSidebarItem { title, folders[folder], path });
        }
        archive.state.setGeneratedWikiFolders(sidebar);

        QList<IndexHistoryItem> people;
        for (int i = 0; i < 1'000; ++i) {
            const QString name
                = QStringLiteral("Person %1 %2").arg(i).arg(quickSearchWords[(i * 7) % quickSearchWords.size()]);
            people.append(IndexHistoryItem { IndexKind::people(), QStringLiteral("person-%1").arg(i), name,
                root + QStringLiteral("/.indexes/people/person-%1.md").arg(i) });
        }
        archive.state.setIndexItems({ { IndexKind::people(), people } });

        QList<MeetingHistory::Group> groups;
        // Twenty notes a day, so 5,000 notes make 250 groups; a count that is no multiple of 20
        // would lose its remainder.
        for (int day = 0; day < notes / 20; ++day) {
            // Day 30 becomes 2024-02-03: 30 / 28 moves on one month and 30 % 28 leaves two days.
            MeetingHistory::Group group { QStringLiteral("2024-%1-%2")
                                              .arg(1 + day / 28, 2, 10, QLatin1Char('0'))
                                              .arg(1 + day % 28, 2, 10, QLatin1Char('0')),
                {} };
            for (int n = 0; n < 20; ++n) {
                // Numbering runs on across days, which keeps the path, and with it the id, unique:
                // note 5 of day 3 is 65 and is named quick-note-65.md.
                const int i = day * 20 + n;
                MeetingHistoryEntry entry;
                entry.fileURL = root + u'/' + group.date
                    + (n % 5 == 0 ? QStringLiteral("/quick-note-%1.md") : QStringLiteral("/meeting-%1.md")).arg(i);
                entry.id = entry.fileURL;
                entry.name
                    = QStringLiteral("Meeting %1 %2").arg(i).arg(quickSearchWords[(i * 3) % quickSearchWords.size()]);
                entry.dateFolder = group.date;
                group.entries.append(entry);
            }
            groups.append(group);
        }
        archive.state.setHistoryGroups(groups);
    }
    return *made;
}

// Its 14 characters are the upper end of the query lengths registered below; change both together.
const QString quickSearchTyped = QStringLiteral("roadmap review");

} // namespace

static void BM_QuickSearchComputePerKeystroke(benchmark::State& state)
{
    benchmarkApplication();
    QuickSearchArchive& archive = quickSearchArchive(int(state.range(1)));
    WikiKindStore::setShared(std::make_shared<WikiKindStore>([&archive] { return archive.dir.path(); }));
    // Taken outside the loop, so the timing holds the search alone.
    const QList<CommandKHaystackEntry> haystack = CommandKHaystackEntry::snapshot(archive.state);
    const QString query = quickSearchTyped.left(state.range(0));
    qsizetype rows = 0;
    // as the sheet keeps it, without the last query (every keystroke searched as the first)
    CommandKResults::Narrowing narrowing;
    for (auto _ : state) {
        narrowing.query.clear();
        const CommandKResults results = CommandKResults::compute(haystack, query, true, &narrowing);
        rows = results.totalCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["entries"] = double(haystack.size());
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_QuickSearchComputePerKeystroke)
    ->ArgsProduct({ benchmark::CreateDenseRange(1, 14, 1), { 5'000, 50'000, 100'000 } })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);

// /0 every page file read whole, /1 without the page files.
static void BM_QuickSearchSnapshot(benchmark::State& state)
{
    benchmarkApplication();
    // The lambda looks the archive up at each call; with no argument that is the 5,000-note one.
    WikiKindStore::setShared(std::make_shared<WikiKindStore>([] { return quickSearchArchive().dir.path(); }));
    // Builds the archive if no earlier benchmark has, before timing starts.
    MeetingWindowState& window = quickSearchArchive().state;
    const auto reading
        = state.range(0) == 0 ? CommandKHaystackEntry::PageReading::whole : CommandKHaystackEntry::PageReading::skipped;
    qsizetype entries = 0;
    for (auto _ : state) {
        // Gathering the sources is timed along with the snapshot.
        const auto haystack = CommandKHaystackEntry::snapshot(CommandKHaystackEntry::sources(window), reading);
        entries = haystack.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_QuickSearchSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
