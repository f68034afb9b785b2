// Full builds of the cloud index builder against a loopback Messages API server.
#include "Indexing/IndexBuilder.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/IndexSystemPrompt.h"
#include "Indexing/WikiKindSpec.h"
#include "QA/AgentBackend.h"
#include "QA/ClaudePricing.h"

#include "IndexBuilderTestSupport.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace indextest;

namespace {

// The finish count is kept beside the error so that a stream reporting its end twice is noticed.
struct Build {
    QList<IndexBuildEvent> events;
    int finishes = 0;
    std::optional<QString> error;
};

// Runs a full build of people to its end; with `cancelAfterFirstWrite`, the consumer cancels the
// stream as soon as the first dossier is reported and the run's end is awaited through its
// notice.
Build runBuild(Rig& rig, bool cancelAfterFirstWrite = false)
{
    Build build;
    auto stream = rig.builder->buildFullIndex(IndexKind::people());
    stream->setHandlers(
        [&](const IndexBuildEvent& event) {
            build.events.append(event);
            if (cancelAfterFirstWrite && event.as<IndexBuildEvent::EntryWritten>()) {
                // The cancel is queued so that it runs after this handler has returned, not from
                // inside the stream's own delivery.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [stream] { stream->cancel(); }, Qt::QueuedConnection);
            }
        },
        [&](const std::optional<QString>& error) {
            ++build.finishes;
            build.error = error;
        });
    // A cancelled stream can finish for its consumer before the builder has saved its progress, so
    // this path waits for the index update instead.
    if (cancelAfterFirstWrite) {
        EXPECT_TRUE(spinUntil([&] { return rig.indexUpdates > 0; }, std::chrono::seconds(20)));
    } else {
        EXPECT_TRUE(spinUntil([&] { return build.finishes > 0; }, std::chrono::seconds(20)));
    }
    // Gives a second finish, if there were one, the chance to arrive before the count is checked.
    drainEvents();
    EXPECT_EQ(build.finishes, 1);
    return build;
}

// Picks the events of one kind in the order they came, so a test can check them without listing
// the whole run.
template <class Case> QList<Case> eventsOf(const Build& build)
{
    QList<Case> found;
    for (const auto& event : build.events) {
        if (const auto* value = event.as<Case>()) {
            found.append(*value);
        }
    }
    return found;
}

} // namespace

TEST(IndexBuilderBuild, AgentWritesAStampedDossierAndTheManifestRecordsEveryNote)
{
    Rig rig;
    // The first reply asks for a write_file call; the second is plain text with no tool call,
    // which ends the run.
    rig.replies({ writeDanaTurn(), fixtureTurn("anthropic-sse-text.txt") });
    const Build build = runBuild(rig);

    // Counted in UTF-8 bytes, since QString::size() would count 16-bit units and differ for text
    // beyond ASCII.
    const qsizetype bytes = danaDossier().toUtf8().size();
    // The order is part of the check. The usage of a turn comes before its tool runs, and the
    // progress after the write says 2 of 3 because the dossier cites two notes; the third is
    // accounted for when the run completes.
    QList<IndexBuildEvent> expected {
        IndexBuildEvent::meetingsProcessed(0, 3),
        IndexBuildEvent::usage(QAUsage { QStringLiteral("Sonnet 4.6"), 377, 65, 0, 0,
            AgentBackend::claude(ClaudeAPIModel::sonnet).estimatedCostUSD(ProviderUsage { 377, 65, 0, 0 }), false }),
        IndexBuildEvent::status(QStringLiteral("write_file: dana-whitfield.md (%1 bytes)").arg(bytes)),
        IndexBuildEvent::entryWritten(QStringLiteral("dana-whitfield"), QString()),
        IndexBuildEvent::meetingsProcessed(2, 3),
        IndexBuildEvent::usage(QAUsage { QStringLiteral("Sonnet 4.6"), 388, 71, 0, 0,
            AgentBackend::claude(ClaudeAPIModel::sonnet).estimatedCostUSD(ProviderUsage { 388, 71, 0, 0 }), false }),
        IndexBuildEvent::completed(),
    };
    EXPECT_EQ(build.events, expected);
    EXPECT_EQ(build.error, std::nullopt);
    EXPECT_EQ(rig.entriesWritten, 1);
    EXPECT_EQ(rig.indexUpdates, 1);

    const QString dossier = rig.fileText(rig.dossierPath(QStringLiteral("dana-whitfield")));
    EXPECT_TRUE(dossier.contains(QStringLiteral("\ngenerated_by_prompt: people-index-full-build\n")))
        << dossier.toStdString();
    EXPECT_TRUE(dossier.contains(QStringLiteral("\ngenerated_by_model: claude-sonnet-4-6\n")));
    // The hash is worked out again from the same prompt and folders, so the stamp must follow the
    // prompt actually used for this root.
    const QString hash = IndexBuilder::hashPrompt(
        IndexSystemPrompt::buildFullBuild(WikiKindSpec::people(), rig.root(), rig.peopleFolder()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{12}$")).match(hash).hasMatch());
    EXPECT_TRUE(dossier.contains(QStringLiteral("\ngenerated_by_hash: ") + hash + QLatin1Char('\n')));
    EXPECT_FALSE(dossier.contains(QStringLiteral("role:")));
    EXPECT_TRUE(dossier.endsWith(QStringLiteral("Dana leads the platform team.\n")));

    const IndexManifest manifest = rig.manifest();
    ASSERT_EQ(manifest.processedMeetings.keys(), notes);
    for (const QString& note : notes) {
        // The uncited third note is recorded too: a completed run marks the notes it was given,
        // each with the dossiers the run touched.
        EXPECT_EQ(manifest.processedMeetings[note].entriesTouched, QStringList { QStringLiteral("dana-whitfield") });
        // The run stamps its notes with one shared time.
        EXPECT_EQ(manifest.processedMeetings[note].processedAt, manifest.processedMeetings[notes[0]].processedAt);
    }

    // What went over the wire.
    ASSERT_EQ(rig.server.requests().size(), 2);
    const auto& first = rig.server.requests()[0];
    EXPECT_EQ(first.method, QByteArray("POST"));
    EXPECT_EQ(first.path(), QStringLiteral("/v1/messages"));
    EXPECT_EQ(first.header("x-api-key"), QByteArray("sk-test-secret"));
    EXPECT_EQ(first.header("anthropic-version"), QByteArray("2023-06-01"));
    const QJsonObject body = rig.requestBody(0);
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 4096);
    EXPECT_EQ(body.value(QStringLiteral("stream")), QJsonValue(true));
    // The system prompt is sent as an array of blocks, because the cache mark belongs to a block
    // and not to a plain string.
    EXPECT_TRUE(
        body.value(QStringLiteral("system")).toArray().at(0).toObject().contains(QStringLiteral("cache_control")));
    QStringList tools;
    for (const QJsonValue& tool : body.value(QStringLiteral("tools")).toArray()) {
        tools.append(tool.toObject().value(QStringLiteral("name")).toString());
    }
    // The comparison covers the order as well as the names.
    EXPECT_EQ(tools,
        (QStringList { QStringLiteral("grep"), QStringLiteral("read_file"), QStringLiteral("list_dir"),
            QStringLiteral("write_file") }));
    const QString firstMessage = body.value(QStringLiteral("messages"))
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value(QStringLiteral("content"))
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value(QStringLiteral("text"))
                                     .toString();
    EXPECT_EQ(firstMessage, IndexBuilder::fullBuildInitialMessage(IndexKind::people(), notes));
    // The result of the first turn's tool call travels in the second request, hence index 1.
    const auto results = rig.toolResultsSent(1);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].value(QStringLiteral("content")).toString(),
        QStringLiteral("Wrote %1 bytes to dana-whitfield.md").arg(bytes));
    EXPECT_EQ(results[0].value(QStringLiteral("is_error")), QJsonValue(false));
}

TEST(IndexBuilderBuild, UnknownToolFromTheRealStreamGoesBackAsAnError)
{
    Rig rig;
    // The first recorded reply calls get_weather, a tool the builder doesn't offer.
    rig.replies({ fixtureTurn("anthropic-sse-tool-use.txt"), fixtureTurn("anthropic-sse-text.txt") });
    const Build build = runBuild(rig);
    ASSERT_EQ(rig.server.requests().size(), 2);
    const auto results = rig.toolResultsSent(1);
    ASSERT_EQ(results.size(), 1);
    // The API pairs a result with its call by this id, so it must come back unchanged from the
    // stream.
    EXPECT_EQ(
        results[0].value(QStringLiteral("tool_use_id")).toString(), QStringLiteral("toolu_01NRLabsLyVHZPKxbKvkfSMn"));
    EXPECT_EQ(results[0].value(QStringLiteral("content")).toString(), QStringLiteral("Unknown tool: get_weather"));
    // The error flag tells the model that the call failed; the run itself goes on to its second
    // turn and completes.
    EXPECT_EQ(results[0].value(QStringLiteral("is_error")), QJsonValue(true));
    // With no known input to sum up, nothing follows the colon.
    EXPECT_TRUE(
        eventsOf<IndexBuildEvent::Status>(build).contains(IndexBuildEvent::Status { QStringLiteral("get_weather: ") }));
    EXPECT_EQ(eventsOf<IndexBuildEvent::Completed>(build).size(), 1);
}

TEST(IndexBuilderBuild, SameDossierWrittenTwiceIsOneTouchedEntry)
{
    Rig rig;
    rig.replies({ writeDanaTurn(), writeDanaTurn(), fixtureTurn("anthropic-sse-text.txt") });
    const Build build = runBuild(rig);
    EXPECT_EQ(eventsOf<IndexBuildEvent::EntryWritten>(build).size(), 2);
    EXPECT_EQ(eventsOf<IndexBuildEvent::Completed>(build).size(), 1);
    // Both writes are reported and counted, but the manifest lists the dossier once.
    EXPECT_EQ(rig.entriesWritten, 2);
    EXPECT_EQ(rig.manifest().processedMeetings.value(notes[2]).entriesTouched,
        QStringList { QStringLiteral("dana-whitfield") });
}

TEST(IndexBuilderBuild, UnfinishedRunRecordsOnlyTheCitedNotes)
{
    // The first turn always writes the dossier and the second one goes wrong in a different way. A
    // row without a second turn stands for a consumer that cancels.
    const struct {
        const char* name;
        std::optional<LocalHttpServer::Route> secondTurn;
        std::optional<QString> error;
    } cases[] = {
        { "cut at the token limit", fixtureTurn("anthropic-sse-tool-use-truncated.txt"),
            QStringLiteral("Model hit max_tokens before finishing.") },
        { "error event mid-stream", fixtureTurn("anthropic-sse-error.txt"),
            QStringLiteral("Stream error: Overloaded") },
        { "refused key", unauthorizedTurn(),
            QStringLiteral("Claude API error 401: ")
                + QString::fromUtf8(interopFixture(QStringLiteral("anthropic-error-401.json"))) },
        { "consumer stopped", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // This reply stops partway, so the second turn is still open when the cancel arrives. The
        // other rows bring a reply of their own and don't use it.
        LocalHttpServer::Route stalled = fixtureTurn("anthropic-sse-text.txt");
        stalled.stallAfter = 10;
        rig.replies({ writeDanaTurn(), c.secondTurn.value_or(stalled) });
        const Build build = runBuild(rig, !c.secondTurn.has_value());
        EXPECT_TRUE(eventsOf<IndexBuildEvent::Completed>(build).isEmpty());
        // A cancelled run has no expected message, so the error events are compared just for the
        // failing rows.
        if (c.error) {
            EXPECT_EQ(eventsOf<IndexBuildEvent::Error>(build),
                QList<IndexBuildEvent::Error> { IndexBuildEvent::Error { *c.error } });
        }
        // Without a completed run, only notes cited by the written dossier count as processed; the
        // third stays open for the next build.
        EXPECT_EQ(rig.manifest().processedMeetings.keys(), notes.mid(0, 2));
        EXPECT_EQ(rig.manifest().processedMeetings.value(notes[0]).entriesTouched,
            QStringList { QStringLiteral("dana-whitfield") });
        EXPECT_EQ(rig.indexUpdates, 1);
        // The dossier written before the failure stays on disk with its stamp.
        EXPECT_TRUE(rig.fileText(rig.dossierPath(QStringLiteral("dana-whitfield")))
                        .contains(QStringLiteral("people-index-full-build")));
    }
}

TEST(IndexBuilderBuild, NothingLeftSendsOnlyTheUpToDateStatus)
{
    Rig rig;
    // A reply is ready although none should be fetched, so an unwanted request would show up in
    // the request count.
    rig.replies({ writeDanaTurn() });
    QDir().mkpath(rig.peopleFolder());
    {
        QFile file(rig.dossierPath(QStringLiteral("all")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Adding the third note to the sources makes this one dossier cite the whole archive.
        // There is no manifest, so the builder has to learn this from the dossiers.
        file.write(danaDossier()
                       .replace(QStringLiteral("  - 2026-04-28/standup.md\n"),
                           QStringLiteral("  - 2026-04-28/standup.md\n  - 2026-04-30/retro.md\n"))
                       .toUtf8());
    }
    const Build build = runBuild(rig);
    EXPECT_EQ(build.events,
        (QList<IndexBuildEvent> { IndexBuildEvent::status(QStringLiteral("Index is up to date — nothing to process.")),
            IndexBuildEvent::completed() }));
    EXPECT_TRUE(rig.server.requests().isEmpty());
    EXPECT_EQ(rig.indexUpdates, 0);
    // A run with nothing to do doesn't create a manifest either.
    EXPECT_FALSE(QFileInfo::exists(MarkdownArchivePaths::manifestURL(rig.root(), IndexKind::people())));
}

TEST(IndexBuilderBuild, CoveredMeetingsAndEstimates)
{
    Rig rig;
    QDir().mkpath(rig.peopleFolder());
    QFile dossier(rig.dossierPath(QStringLiteral("dana-whitfield")));
    ASSERT_TRUE(dossier.open(QIODevice::WriteOnly));
    // One of the two cited notes is swapped for one that isn't in the archive.
    dossier.write(danaDossier()
                      .replace(QStringLiteral("2026-04-26/q2-planning.md"), QStringLiteral("2025-01-01/gone.md"))
                      .toUtf8());
    dossier.close();
    QFile broken(rig.dossierPath(QStringLiteral("broken")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A dossier without frontmatter cites nothing. It is skipped here without an error, yet still
    // counts as an existing entry below.
    broken.write("no frontmatter\n");
    broken.close();
    // This lists what the dossiers cite, whether or not the notes exist, so gone.md is included.
    EXPECT_EQ(IndexBuilder::coveredMeetings(rig.root(), IndexKind::people()),
        (QSet<QString> { QStringLiteral("2025-01-01/gone.md"), QStringLiteral("2026-04-28/standup.md") }));

    const auto estimate = awaitResult(rig.builder->estimateBuildCost(IndexKind::people()));
    ASSERT_TRUE(estimate.has_value());
    EXPECT_EQ(estimate->totalMeetingCount, 3);
    // The estimate keeps just the cited notes that exist: standup.md is left, and two of three
    // notes remain to be processed.
    EXPECT_EQ(estimate->alreadyProcessedCount, 1) << "a cited note no longer in the archive does not count";
    EXPECT_EQ(estimate->existingEntryCount, 2);
    // Two notes with this model cost too little to leave the lowest range, 0.05 to 0.15.
    EXPECT_DOUBLE_EQ(estimate->likelyLowUSD, 0.05);
    EXPECT_DOUBLE_EQ(estimate->likelyHighUSD, 0.15);
    EXPECT_EQ(estimate->modelDisplayName, QStringLiteral("Sonnet 4.6"));

    // The zero counts show the lowest range for each model. The ends rise separately: ten notes
    // with Sonnet lift the high end to 0.18 while the low end stays at 0.05, and three with Opus
    // lift both.
    const struct {
        ClaudeAPIModel model;
        int count;
        double low;
        double high;
    } ranges[] = {
        { ClaudeAPIModel::opus, 0, 0.05, 0.15 },
        { ClaudeAPIModel::sonnet, 0, 0.05, 0.15 },
        { ClaudeAPIModel::haiku, 0, 0.05, 0.15 },
        { ClaudeAPIModel::sonnet, 10, 0.05, 0.18 },
        { ClaudeAPIModel::haiku, 30, 0.06, 0.18 },
        { ClaudeAPIModel::opus, 3, 0.075, 0.225 },
    };
    for (const auto& r : ranges) {
        const auto [low, high] = ClaudePricing::estimateBuildCostRange(r.model, r.count);
        // The bounds come from floating-point arithmetic, so tiny differences are allowed.
        EXPECT_NEAR(low, r.low, 1e-12);
        EXPECT_NEAR(high, r.high, 1e-12);
    }
}

TEST(IndexBuilderBuild, WrittenSlugAndSummaries)
{
    // The slug is taken only from a summary that starts with the success text and ends in .md.
    // Spaces and tabs around the name are trimmed, but a line break at the end makes it no match.
    const struct {
        QString summary;
        std::optional<QString> slug;
    } cases[] = {
        { QStringLiteral("Wrote 1843 bytes to dana-whitfield.md"), QStringLiteral("dana-whitfield") },
        { QStringLiteral("Wrote 12 bytes to  \talex-rowe.md \t"), QStringLiteral("alex-rowe") },
        { QStringLiteral("Wrote 12 bytes to notes.txt"), std::nullopt },
        { QStringLiteral("Wrote something"), std::nullopt },
        { QStringLiteral("ERROR: Wrote 12 bytes to x.md"), std::nullopt },
        { QStringLiteral("Wrote 12 bytes to x.md\n"), std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IndexBuilder::extractWrittenSlug(c.summary), c.slug) << c.summary.toStdString();
    }
    // The size is that of the content in UTF-8, where the single letter é takes 2 bytes.
    EXPECT_EQ(IndexBuilder::summarizeIndexInput(QStringLiteral("write_file"),
                  QJsonObject { { QStringLiteral("path"), QStringLiteral("é.md") },
                      { QStringLiteral("content"), QStringLiteral("é") } }),
        QStringLiteral("é.md (2 bytes)"));
    // A missing path shows as a question mark and missing content counts as empty.
    EXPECT_EQ(
        IndexBuilder::summarizeIndexInput(QStringLiteral("write_file"), QJsonObject {}), QStringLiteral("? (0 bytes)"));
    EXPECT_EQ(IndexBuilder::summarizeIndexInput(QStringLiteral("list_dir"), QJsonObject {}), QStringLiteral("(root)"));
    // An error text is cut to 120 characters, with the prefix not counted.
    EXPECT_EQ(IndexBuilder::summarizeIndexOutput(QStringLiteral("grep"), QString(200, QLatin1Char('x')), true),
        QStringLiteral("ERROR: ") + QString(120, QLatin1Char('x')));
    EXPECT_EQ(IndexBuilder::summarizeIndexOutput(
                  QStringLiteral("write_file"), QStringLiteral("Wrote 3 bytes to a.md"), false),
        QStringLiteral("Wrote 3 bytes to a.md"));
    // Empty lines don't count: of the text's three lines, a and b remain.
    EXPECT_EQ(IndexBuilder::summarizeIndexOutput(QStringLiteral("read_file"), QStringLiteral("a\n\nb\n"), false),
        QStringLiteral("2 lines"));
    EXPECT_EQ(IndexBuilder::relativePath(QStringLiteral("/a/b/2026-04-28/x.md"), QStringLiteral("/a/b")),
        QStringLiteral("2026-04-28/x.md"));
    // /a/bc begins with the letters of /a/b but isn't inside it, so the match has to end at a path
    // separator.
    EXPECT_EQ(IndexBuilder::relativePath(QStringLiteral("/a/bc/x.md"), QStringLiteral("/a/b")), std::nullopt);
}
