// makeReviewDraft for 20 entities, 10 topics and 10 claims over a wiki of 2,000 pages in each of
// people, companies, concepts, topics and claims (the console waits on it). Goal: under 1 s.
#include "Wiki/GeneratedWikiEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The folder must already exist. The title is filled in before the number, so a title containing
// "%2" would be altered by the second arg call; the titles used here have no percent sign.
void writePage(const QString& folder, int i, const QString& title)
{
    QFile file(folder + QStringLiteral("/page-%1.md").arg(i));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(
            QStringLiteral("---\nname: \"%1\"\n---\n\n# %1\n\n## Summary\n\nAbout %1.\n\n## Aliases\n\n- Alias %2\n")
                .arg(title)
                .arg(i)
                .toUtf8());
    }
}

void BM_ReviewDraftOverALargeWiki(benchmark::State& state)
{
    QTemporaryDir archive;
    const QStringList folders { QStringLiteral("people"), QStringLiteral("companies"), QStringLiteral("concepts"),
        QStringLiteral("topics"), QStringLiteral("claims") };
    // Five folders of 2,000 files make 10,000 pages, all written before the timed loop.
    for (const QString& name : folders) {
        const QString folder = archive.path() + QStringLiteral("/wikis/") + name;
        QDir().mkpath(folder);
        for (int i = 0; i < 2000; ++i) {
            // The Entry number is unique within a folder, while the Word number repeats every 500
            // pages: pages 1 and 501 both get Word7. Titles therefore share words without being
            // equal.
            writePage(folder, i, QStringLiteral("%1 Entry%2 Word%3").arg(name).arg(i).arg(i * 7 % 500));
        }
    }
    QList<GeneratedWikiEngine::Entity> entities;
    // No page has such a title, so there is no exact match to find; entity 2, for example, is
    // "Unknown Person2 Name6".
    for (int i = 0; i < 20; ++i) {
        entities << GeneratedWikiEngine::Entity { QStringLiteral("Unknown Person%1 Name%2").arg(i).arg(i * 3),
            i % 2 ? QStringLiteral("Person") : QStringLiteral("Concept"), QString(), {}, {}, QString(), QString() };
    }
    QList<GeneratedWikiEngine::Topic> topics;
    QList<GeneratedWikiEngine::Claim> claims;
    // These share only part of a title with the stored pages. Topic 3 is "Subject Entry33 Thing"
    // and also carries "topics Entry3", the beginning of the stored title "topics Entry3 Word21".
    for (int i = 0; i < 10; ++i) {
        topics << GeneratedWikiEngine::Topic { QStringLiteral("Subject Entry%1 Thing").arg(i * 11), QString(), true,
            QString(), QStringLiteral("topics Entry%1").arg(i), {} };
        claims << GeneratedWikiEngine::Claim { QStringLiteral("A durable claim number %1 about prices").arg(i), {}, {},
            {}, {}, true, {}, std::nullopt };
    }
    QString meeting;
    for (int i = 0; i < 400; ++i) {
        meeting += QStringLiteral("**[00:%1]** Speaker: a transcript line about Unknown Person%2 Name%3.\n")
                       .arg(i % 60)
                       .arg(i % 20)
                       .arg((i % 20) * 3);
    }
    GeneratedWikiEngine engine(nullptr, archive.path(), LocalCleanupModelKind::qwen35_2b_q4_k_m);
    // All arguments are ready by now, so only makeReviewDraft is timed.
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.makeReviewDraft(QStringLiteral("Weekly Sync"),
            QStringLiteral("2026-07-16/weekly-sync.md"), meeting, entities, topics, claims));
    }
}

} // namespace

BENCHMARK(BM_ReviewDraftOverALargeWiki)->Unit(benchmark::kMillisecond)->Iterations(3);
