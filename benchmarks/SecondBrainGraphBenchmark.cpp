/*
 * Writes a synthetic wiki into a temporary directory once, then times building the graph from it
 * and, separately, turning a built graph into JSON. Both benchmarks take the same folder list from
 * a function-local static, so whichever runs first writes the pages, before its timed loop starts.
 */
#include "App/MainWindow/GeneratedWikiSidebarFolder.h"
#include "MainWindow/SecondBrainGraph.h"
#include "MainWindow/SecondBrainGraphPayload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The relationship graph that the 2vo Vorez dashboard builds on the main thread whenever its folder
// list changes: 2,000 pages in five folders with 20,000 wikilinks (ten per page, by title, by
// file name, piped and unknown ones among them). Target: a build under 200 ms, warm disk cache.
// The payload's JSON for the page is timed beside it.
namespace {

const QList<GeneratedWikiSidebarFolder>& graphBenchmarkFolders()
{
    // Declared before the folder list, whose initialiser writes into it; being static, it keeps
    // the pages on disk until the process exits.
    static QTemporaryDir dir;
    static const QList<GeneratedWikiSidebarFolder> folders = [] {
        const QStringList kinds { QStringLiteral("meetings"), QStringLiteral("people"), QStringLiteral("companies"),
            QStringLiteral("concepts"), QStringLiteral("topics") };
        const QStringList types { QStringLiteral("meeting_overview"), QStringLiteral("person"),
            QStringLiteral("company"), QStringLiteral("concept"), QStringLiteral("topic") };
        QList<GeneratedWikiSidebarFolder> result;
        for (qsizetype k = 0; k < kinds.size(); ++k) {
            result.append(GeneratedWikiSidebarFolder { kinds[k], kinds[k], QStringLiteral("folder"), {} });
            QDir().mkpath(dir.path() + QStringLiteral("/wikis/") + kinds[k]);
        }
        const int pages = 2'000;
        for (int i = 0; i < pages; ++i) {
            // Pages go round the five kinds in turn, 400 to each: page 7 gets k = 2 and lands in
            // companies. The same k picks the folder, the type and the entry of the result, so the
            // two lists must stay in the same order.
            const qsizetype k = i % kinds.size();
            const QString title = QStringLiteral("Page Number %1").arg(i);
            const QString path
                = dir.path() + QStringLiteral("/wikis/") + kinds[k] + QStringLiteral("/page-number-%1.md").arg(i);
            QString body = QStringLiteral("# %1\n\nGenerated text about this page.\n\n").arg(title);
            for (int link = 0; link < 10; ++link) {
                // Spreads links over the whole wiki, the same way on every run: page 3, link 2
                // gives 111 + 422 + 1 = 534. The ten targets of a page differ, as their offsets
                // reach only 9 * 211 = 1,899, below the page count.
                const int target = (i * 37 + link * 211 + 1) % pages;
                // Of ten links, three go by title, three by file name, two are piped and two name
                // no page, so 16,000 of the 20,000 have a target.
                switch (link % 4) {
                case 0:
                    body += QStringLiteral("- Linked to [[Page Number %1]] here.\n").arg(target);
                    break;
                case 1:
                    body += QStringLiteral("- See [[page-number-%1]].\n").arg(target);
                    break;
                case 2:
                    body += QStringLiteral("- Also [[Page Number %1|another name]].\n").arg(target);
                    break;
                default:
                    body += QStringLiteral("- Unknown [[Nobody %1]].\n").arg(target);
                    break;
                }
            }
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write((QStringLiteral("---\ntype: ") + types[k] + QStringLiteral("\nname: ") + title
                    + QStringLiteral("\n---\n") + body)
                               .toUtf8());
            }
            result[k].items.append(GeneratedWikiSidebarItem { title, types[k], path });
        }
        return result;
    }();
    return folders;
}

void BM_SecondBrainGraphBuild(benchmark::State& state)
{
    const auto& folders = graphBenchmarkFolders();
    qsizetype edges = 0;
    for (auto _ : state) {
        const auto graph = SecondBrainGraph::build(folders);
        edges = graph.edges.size();
        benchmark::DoNotOptimize(graph);
    }
    state.counters["edges"] = double(edges);
}
BENCHMARK(BM_SecondBrainGraphBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SecondBrainGraphPayloadJson(benchmark::State& state)
{
    // Built outside the loop, so only making the payload and its JSON is timed.
    const auto graph = SecondBrainGraph::build(graphBenchmarkFolders());
    for (auto _ : state) {
        benchmark::DoNotOptimize(SecondBrainGraphPayload(graph).toJson());
    }
}
BENCHMARK(BM_SecondBrainGraphPayloadJson)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
