// groupEntities over 1,000 cards of 8 names each against 300 dossiers of the kind. Goal: under
// 2 s per grouping. Every name matches a dossier exactly, so no adjudication call is made.
#include "Indexing/IndexEntryFile.h"
#include "Indexing/IndexManifest.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Wiki/LocalWikiEngine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// "Entity" and a distinct letter code, so that no two names normalize alike.
QString entityName(int index)
{
    // Starting 26 higher gives even index 0 a code, and the digits come out last first, hence
    // prepend: 0 becomes 26 and yields "ba", 299 becomes 325 and yields "mn".
    QString code;
    for (int n = index + 26; n > 0; n /= 26) {
        code.prepend(QChar(u'a' + n % 26));
    }
    return QStringLiteral("Entity ") + code;
}

void groupThousandCards(benchmark::State& state)
{
    // QCoreApplication keeps a reference to argc, so argc has to outlive app. An application that
    // already exists is used as it is and not deleted at the end.
    int argc = 0;
    QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, nullptr);
    QTemporaryDir dir;
    const IndexKind kind(QStringLiteral("projects"));
    for (int i = 0; i < 300; ++i) {
        IndexEntry entry;
        entry.kind = kind;
        entry.canonicalName = entityName(i);
        entry.aliases = { entityName(i) + QStringLiteral(" Group") };
        entry.lastUpdated = QDateTime::currentDateTimeUtc();
        entry.body = QStringLiteral("body");
        (void)IndexEntryFile::write(entry,
            MarkdownArchivePaths::entryURL(
                dir.path(), kind, MarkdownArchivePaths::slugForIndexEntry(entry.canonicalName)));
    }
    QList<MeetingCard> cards;
    for (int c = 0; c < 1000; ++c) {
        MeetingCard card;
        // The day stays within 01 to 28, while the card number in the file name keeps each path
        // distinct.
        card.meetingPath = QStringLiteral("2026-07-%1/meeting-%2.md").arg(c % 28 + 1, 2, 10, QLatin1Char('0')).arg(c);
        card.title = QStringLiteral("Meeting %1").arg(c);
        for (int n = 0; n < 8; ++n) {
            // 37 shares no factor with 300, so consecutive mentions walk through all 300 names
            // before one repeats. A card therefore holds eight different names, and the 8,000
            // mentions hit each dossier 26 or 27 times.
            card.mentions.append({ kind.rawValue, entityName((c * 8 + n) * 37 % 300), QString() });
        }
        cards.append(card);
    }
    LocalWikiEngine engine(nullptr, dir.path(), LocalCleanupModelKind::qwen35_4b_q4_k_m);
    for (auto _ : state) {
        qsizetype groups = 0;
        // The alias snapshot is taken inside the loop, so its cost counts towards the grouping
        // time.
        engine.groupEntities(kind, cards, IndexManifest::aliasSnapshot(dir.path(), kind), {},
            [&groups](QList<LocalWikiEngine::EntityGroup> result) { groups = result.size(); });
        benchmark::DoNotOptimize(groups);
    }
    delete app;
}

} // namespace

BENCHMARK(groupThousandCards)->Unit(benchmark::kMillisecond)->Iterations(3);
