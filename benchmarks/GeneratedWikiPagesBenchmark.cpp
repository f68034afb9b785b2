// The page-writing phase of one wiki generation run (10 entities, 8 topics of which 4 are index
// candidates, 5 claims of which 3 are) in a wiki that already holds 1,000 meeting overviews: every
// topic searches all overviews for earlier mentions. Git is left out (a missing program), so the
// figure is the pages and the change log alone. Goal: under 2 s.
#include "Wiki/GeneratedWikiEngine.h"

#include "Wiki/GeneratedWikiPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Creates the missing parent folders first and replaces an existing file. When the file cannot be
// opened, nothing is written and the caller is not told.
void writeFile(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.toUtf8());
    }
}

// The names are numbered so that the parts refer to each other: topic 3 lists "Entity Person3" and
// claim 3 lists "Subject number 3". With 10 entities, 8 topics and 5 claims, every such reference
// has its target in the same plan.
GeneratedWikiEngine::PagePlan plan()
{
    GeneratedWikiEngine::PagePlan plan { QStringLiteral("Weekly Sync"), QStringLiteral("2026-07-16"),
        QStringLiteral("2026-07-16/weekly-sync.md"), {}, {}, {} };
    for (int i = 0; i < 10; ++i) {
        plan.entities << GeneratedWikiEngine::Entity { QStringLiteral("Entity Person%1").arg(i),
            i % 2 ? QStringLiteral("Person") : QStringLiteral("Company"),
            QStringLiteral("Description of entity %1.").arg(i), { QStringLiteral("role %1").arg(i) },
            { QStringLiteral("Works with entity %1").arg(i + 1) }, QStringLiteral("Context %1.").arg(i),
            QStringLiteral("high") };
    }
    for (int i = 0; i < 8; ++i) {
        // The condition i < 4 marks topics 0 to 3 as index candidates; the claims below do the
        // same with 0 to 2.
        plan.topics << GeneratedWikiEngine::Topic { QStringLiteral("Subject number %1").arg(i),
            QStringLiteral("About subject %1.").arg(i), i < 4, QStringLiteral("Recurs."), std::nullopt,
            { QStringLiteral("Entity Person%1").arg(i) } };
    }
    for (int i = 0; i < 5; ++i) {
        plan.claims << GeneratedWikiEngine::Claim { QStringLiteral("Claim number %1 holds.").arg(i),
            QStringLiteral("Said once."), { QStringLiteral("Subject number %1").arg(i) }, {}, QStringLiteral("medium"),
            i < 3, QString(), std::nullopt };
    }
    return plan;
}

void BM_WikiPageWritingPhase(benchmark::State& state)
{
    QTemporaryDir archive;
    // A single arg call fills every %1 in the text. Each overview gets its own Budget topic, while
    // Hiring and Roadmap recur in all of them. None contains "Subject number", the title the
    // planned topics share.
    for (int i = 0; i < 1000; ++i) {
        writeFile(archive.path() + QStringLiteral("/wikis/meetings/2026-01-01-meeting-%1.md").arg(i),
            QStringLiteral("---\ntype: meeting_overview\nname: \"Meeting %1\"\nsource_meeting_path: "
                           "\"2026-01-01/meeting-%1.md\"\n---\n\n"
                           "# Meeting %1\n\n> Generated meeting overview.\n\n## Topics Discussed\n\n- **Budget %1** "
                           "\u2014 Costs went up.\n"
                           "- **Hiring** \u2014 Two roles.\n- **Roadmap** \u2014 Next quarter.\n\n## "
                           "Entities\n\n(none)\n\n## Claims\n\n(none)\n")
                .arg(i));
    }
    GeneratedWikiEngine engine(nullptr, archive.path(), LocalCleanupModelKind::qwen35_2b_q4_k_m);
    // The path lies inside the fresh temporary folder, where nothing creates it, so the result
    // does not depend on a Git installed on the machine.
    engine.setGitExecutable(archive.path() + QStringLiteral("/no-git"));
    // The plan is built once and written to the same archive in each iteration. The first finds
    // only the meeting overviews, while the later ones also meet the pages written before them, so
    // the reported time averages both cases.
    const auto pages = plan();
    for (auto _ : state) {
        auto written = engine.writePages(pages, {});
        if (!written) {
            // After SkipWithError the loop has to be left by hand.
            state.SkipWithError(written.error().toUtf8().constData());
            break;
        }
        benchmark::DoNotOptimize(written);
    }
}

} // namespace

BENCHMARK(BM_WikiPageWritingPhase)->Unit(benchmark::kMillisecond)->Iterations(3);
