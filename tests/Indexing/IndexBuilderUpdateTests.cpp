// Updates of the cloud index after one saved note.
#include "Indexing/IndexBuilder.h"

#include "IndexBuilderTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace indextest;

namespace {

// Schedules updates for the notes and waits until as many updates have ended.
void runUpdates(Rig& rig, const QStringList& meetingFiles, const IndexKind& kind = IndexKind::people())
{
    // Counts ended updates of whatever kind and outcome, so a failed or skipped update also counts
    // towards the wait.
    int ended = 0;
    // A handler the test set itself is kept, still called for each end, and put back afterwards.
    const auto previous = rig.builder->onUpdateEnded;
    // The handler refers to the local counter, so it must not stay installed once this function
    // returns.
    rig.builder->onUpdateEnded = [&ended, previous](const IndexKind& kind) {
        ++ended;
        if (previous) {
            previous(kind);
        }
    };
    // Updates start only after the handler is in place, so an early end is not missed.
    for (const QString& file : meetingFiles) {
        rig.builder->updateForMeeting(file, kind);
    }
    // A timeout is recorded as a failure but does not stop the test, whose later checks then run
    // on an unfinished state.
    EXPECT_TRUE(spinUntil([&] { return ended == meetingFiles.size(); }, std::chrono::seconds(20)));
    // Lets events still queued after the last end run, so notices posted late are in the counters
    // when the test reads them.
    drainEvents();
    rig.builder->onUpdateEnded = previous;
}

// Follows messages, content and text to the opening prompt of a request. A missing step gives an
// empty string, so a wrong shape shows up as a failed comparison.
QString firstUserText(const Rig& rig, qsizetype request)
{
    return rig.requestBody(request)
        .value(QStringLiteral("messages"))
        .toArray()
        .at(0)
        .toObject()
        .value(QStringLiteral("content"))
        .toArray()
        .at(0)
        .toObject()
        .value(QStringLiteral("text"))
        .toString();
}

} // namespace

TEST(IndexBuilderUpdate, WrittenDossierIsStampedAndTheNoteRecorded)
{
    Rig rig;
    // The kind's folder has to exist, because an update skips a kind that was never built.
    QDir().mkpath(rig.peopleFolder());
    // The first turn calls write_file and the second, plain text, ends the conversation. That
    // makes the two requests checked below.
    rig.replies({ writeDanaTurn(), fixtureTurn("anthropic-sse-text.txt") });
    runUpdates(rig, { rig.root() + QStringLiteral("/2026-04-30/retro.md") });

    ASSERT_EQ(rig.server.requests().size(), 2);
    // The absolute path given to the update reaches the model relative to the archive root, in the
    // same form as the manifest key.
    EXPECT_EQ(
        firstUserText(rig, 0), QStringLiteral("Update the People index for the new meeting at `2026-04-30/retro.md`."));
    const QString system = rig.requestBody(0)
                               .value(QStringLiteral("system"))
                               .toArray()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("text"))
                               .toString();
    EXPECT_TRUE(system.startsWith(QStringLiteral("You are an indexer updating a People dossier")));
    // The dossier sent by the model has no such line, so the builder must have added it while
    // writing.
    EXPECT_TRUE(rig.fileText(rig.dossierPath(QStringLiteral("dana-whitfield")))
                    .contains(QStringLiteral("\ngenerated_by_prompt: people-index-incremental\n")));
    const IndexManifest manifest = rig.manifest();
    EXPECT_EQ(manifest.processedMeetings.keys(), QStringList { QStringLiteral("2026-04-30/retro.md") });
    // The entry is the slug, which is the written file's name without .md.
    EXPECT_EQ(manifest.processedMeetings.value(QStringLiteral("2026-04-30/retro.md")).entriesTouched,
        QStringList { QStringLiteral("dana-whitfield") });
    EXPECT_EQ(rig.indexUpdates, 1);
    EXPECT_EQ(rig.entriesWritten, 1);
}

TEST(IndexBuilderUpdate, UpdatesOfOneKindRunOneAfterAnother)
{
    Rig rig;
    QDir().mkpath(rig.peopleFolder());
    // One scripted turn answers the requests of both updates; each ends with plain text and writes
    // no dossier.
    rig.replies({ fixtureTurn("anthropic-sse-text.txt") });
    QList<std::pair<qsizetype, QStringList>> seenAtEachEnd;
    // Takes a snapshot at each end: how many requests were sent and which notes are recorded.
    // Overlapping updates could show 2 requests at the first end, where a queue shows 1 and then
    // 2.
    rig.builder->onUpdateEnded = [&](const IndexKind&) {
        seenAtEachEnd.append({ rig.server.requests().size(), rig.manifest().processedMeetings.keys() });
    };
    runUpdates(rig, { rig.root() + QLatin1Char('/') + notes[0], rig.root() + QLatin1Char('/') + notes[1] });
    ASSERT_EQ(seenAtEachEnd.size(), 2);
    EXPECT_EQ(seenAtEachEnd[0].first, 1) << "the second update had not asked the model yet";
    EXPECT_EQ(seenAtEachEnd[0].second, QStringList { notes[0] });
    EXPECT_EQ(seenAtEachEnd[1].first, 2);
    EXPECT_EQ(seenAtEachEnd[1].second, notes.mid(0, 2));
    EXPECT_TRUE(firstUserText(rig, 1).contains(notes[1]));
}

TEST(IndexBuilderUpdate, NothingToDoMakesNoRequest)
{
    Rig rig;
    rig.replies({ fixtureTurn("anthropic-sse-text.txt") });
    // A kind that was never built.
    runUpdates(rig, { rig.root() + QLatin1Char('/') + notes[0] });
    // Skipping must not create the folder either, or the kind would look built to the next update.
    EXPECT_FALSE(QFileInfo::exists(rig.peopleFolder()));
    // A note the manifest already records.
    QDir().mkpath(rig.peopleFolder());
    // The folder now exists, so only the manifest entry can keep the second update from asking the
    // model. The entry lists no dossiers, which shows that a note without findings counts as done
    // too.
    IndexManifest manifest = IndexManifest::empty(IndexKind::people());
    manifest.markProcessed(notes[0], {}, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(manifest.save(MarkdownArchivePaths::manifestURL(rig.root(), IndexKind::people())).has_value());
    runUpdates(rig, { rig.root() + QLatin1Char('/') + notes[0] });
    EXPECT_TRUE(rig.server.requests().isEmpty());
    EXPECT_EQ(rig.indexUpdates, 0);
}

TEST(IndexBuilderUpdate, NoteOutsideTheArchiveGoesByItsFileName)
{
    Rig rig;
    QDir().mkpath(rig.peopleFolder());
    rig.replies({ fixtureTurn("anthropic-sse-text.txt") });
    // A second temporary folder gives a path that cannot be made relative to the archive root. The
    // note itself is never created.
    QTemporaryDir elsewhere;
    runUpdates(rig, { elsewhere.path() + QStringLiteral("/imported.md") });
    ASSERT_EQ(rig.server.requests().size(), 1);
    EXPECT_EQ(firstUserText(rig, 0), QStringLiteral("Update the People index for the new meeting at `imported.md`."));
    // The manifest uses the same bare file name as the prompt, so a repeated update would find it.
    EXPECT_TRUE(rig.manifest().isProcessed(QStringLiteral("imported.md")));
}

TEST(IndexBuilderUpdate, UnfinishedUpdateRecordsNothing)
{
    // The cases fail at different points: the HTTP status, a cut reply after a complete tool call,
    // and an error inside a stream that began with status 200.
    const struct {
        const char* name;
        QList<LocalHttpServer::Route> turns;
    } cases[] = {
        { "refused key", { unauthorizedTurn() } },
        { "cut at the token limit", { writeDanaTurn(), fixtureTurn("anthropic-sse-tool-use-truncated.txt") } },
        { "error event", { fixtureTurn("anthropic-sse-error.txt") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the manifest, requests and counters of one from affecting
        // the next.
        Rig rig;
        QDir().mkpath(rig.peopleFolder());
        rig.replies(c.turns);
        runUpdates(rig, { rig.root() + QLatin1Char('/') + notes[2] });
        // Proves that the model was asked; otherwise a skipped update would pass the two checks
        // below.
        EXPECT_FALSE(rig.server.requests().isEmpty());
        // Recorded notes are skipped, so leaving this one out is what allows a later update to try
        // it again.
        EXPECT_FALSE(rig.manifest().isProcessed(notes[2]));
        EXPECT_EQ(rig.indexUpdates, 0);
    }
}
