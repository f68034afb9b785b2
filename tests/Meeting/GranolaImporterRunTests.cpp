/*
 * Runs whole imports against a local HTTP server and a temporary archive folder, then checks the
 * counts, the published state, the requests and the files. A run lists the notes page by page and
 * then asks for the detail of those whose file is missing or incomplete, so a test sets its routes
 * and old files first, calls run(), and looks at the outcome. The fixture keeps one importer,
 * server and folder for the length of a test, and a second run() therefore shows what is
 * recognised as finished. The keyring is replaced by a fake for the duration of a test.
 */
#include "Meeting/GranolaImporter.h"

#include "Platform/KeychainHelper.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using Counts = GranolaImporter::ImportCounts;
using State = GranolaImporter::ImportState;
using Route = LocalHttpServer::Route;

// Includes the query, because following pages differ from the first one just by an added cursor.
// Detail routes are registered without their query and still answer "?include=transcript".
const QString listPath = QStringLiteral("/v1/notes?limit=100");

// An EXPECT, since ASSERT cannot be used in a function that returns a value; a missing file is
// reported and goes on as empty bytes.
QByteArray fixtureBytes(const char* name)
{
    QFile file(QStringLiteral(VS_INTEROP_FIXTURES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QJsonObject fixture(const char* name)
{
    return QJsonDocument::fromJson(fixtureBytes(name)).object();
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The default date puts a note into the folder 2026-03-02, which most paths in these tests rely
// on.
QJsonObject listEntry(
    const QString& id, const QString& title, const QString& createdAt = QStringLiteral("2026-03-02T09:00:00Z"))
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("title"), title },
        { QStringLiteral("created_at"), createdAt } };
}

// hasMore is true exactly when a cursor is given, so a page without one ends the listing. An empty
// page with a cursor is possible and is used to check that the listing goes on.
QByteArray page(
    const QList<QJsonObject>& notes, std::optional<QString> cursor = std::nullopt, const char* key = "notes")
{
    QJsonArray array;
    for (const QJsonObject& note : notes) {
        array.append(note);
    }
    QJsonObject object { { QLatin1StringView(key), array }, { QStringLiteral("hasMore"), cursor.has_value() } };
    if (cursor) {
        object.insert(QStringLiteral("cursor"), *cursor);
    }
    return json(object);
}

// The extra members are inserted last, and insert replaces an existing key, so they could also
// override id and title.
QByteArray detail(const QString& id, const QString& title, const QJsonObject& extra)
{
    QJsonObject object { { QStringLiteral("id"), id }, { QStringLiteral("title"), title } };
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    return json(object);
}

// A summary and one spoken line: enough for a note to be imported and counted as having a
// transcript.
QJsonObject withTranscript(const QString& words)
{
    return { { QStringLiteral("summary_text"), QStringLiteral("Short summary.") },
        { QStringLiteral("transcript"), QJsonArray { QJsonObject { { QStringLiteral("text"), words } } } } };
}

} // namespace

// Readable counts and states in failure messages.
void PrintTo(const GranolaImporter::ImportCounts& counts, std::ostream* out)
{
    *out << "(" << counts.imported << ", " << counts.transcripts << ", " << counts.enriched << ")";
}

// Both printers stand outside the unnamed namespaces, because GoogleTest finds PrintTo by
// argument-dependent lookup in the namespace of the printed type. Moved inside, they would be
// passed over and failures would show raw bytes.
void PrintTo(const GranolaImporter::ImportState& state, std::ostream* out)
{
    *out << "state " << int(state.kind()) << " (" << state.current() << ", " << state.total() << ", "
         << state.enriched() << ") " << state.message().toStdString();
}

namespace {

// Gives a test its own server, folder, secret store and log, and creates the importer when it is
// first needed.
class GranolaImporterRunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the fake goes in, or the old store would be lost and TearDown could not put
        // it back.
        previousStore = KeychainHelper::store();
        KeychainHelper::setStore(secrets);
    }
    // The store is shared by the process, so later tests would keep using this fake if it stayed.
    void TearDown() override { KeychainHelper::setStore(previousStore); }

    // A wait of 0 drops the pauses between requests; the pacing test passes the real value.
    std::unique_ptr<GranolaImporter> makeImporter(int waitMilliseconds = 0)
    {
        return std::make_unique<GranolaImporter>(
            server.baseAddress(), waitMilliseconds, [this](DebugLogCategory category, const QString& line) {
                // Pairs with the lock in logged(), so a line may come from another thread than the
                // one that reads the list.
                std::lock_guard lock(logMutex);
                logLines.append(line);
                EXPECT_EQ(category, DebugLogCategory::model);
            });
    }

    // Reuses the importer of an earlier call. A test that has to connect to a signal or wants
    // another wait sets importer itself beforehand.
    Counts run(const QString& key = QStringLiteral("k"))
    {
        if (!importer) {
            importer = makeImporter();
        }
        return awaitResult(importer->fetchTranscripts(key, root.path()));
    }

    QString path(const QString& relative) const { return root.filePath(relative); }

    // A missing file and an empty one both give empty bytes, so tests that care about the
    // difference check for existence separately.
    QByteArray read(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Creates the parent folders first. With a bare name such as "2026-03-02" the parent is the
    // root itself, and a plain file appears where an import would want a day folder. The bytes are
    // flushed when the QFile goes out of scope.
    void write(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Tells the two kinds of request apart by what follows "notes": a "?" belongs to the listing,
    // a "/" to a detail.
    QStringList detailRequests() const
    {
        QStringList paths;
        for (const QString& target : server.requestedPaths()) {
            if (!target.startsWith(QStringLiteral("/v1/notes?"))) {
                paths << target;
            }
        }
        return paths;
    }

    // Returns a copy made under the lock, so the caller can search it while more lines arrive.
    QStringList logged()
    {
        std::lock_guard lock(logMutex);
        return logLines;
    }

    LocalHttpServer server;
    QTemporaryDir root;
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<SecretStore> previousStore;
    std::unique_ptr<GranolaImporter> importer;
    std::mutex logMutex;
    QStringList logLines;
};

using GranolaImporterRun = GranolaImporterRunFixture;

} // namespace

TEST_F(GranolaImporterRun, ImportsTheRealNoteOverTwoPages)
{
    server.setRoute(listPath, Route::reply(200, fixtureBytes("granola-list-notes.json")));
    // The "=" signs at the end of the cursor have to be percent-encoded in the query; unencoded,
    // the request would miss this route. The page is empty and has no cursor, which ends the
    // listing.
    server.setRoute(listPath + QStringLiteral("&cursor=eyJjcmVkZW50aWFsfQ%3D%3D"), Route::reply(200, page({})));
    server.setRoute(
        QStringLiteral("/v1/notes/not_1d3tmYTlCICgjy"), Route::reply(200, fixtureBytes("granola-get-note.json")));

    // Made here and not by run(), so that the connection exists before the first state change.
    importer = makeImporter();
    QList<State> states;
    QObject::connect(importer.get(), &GranolaImporter::stateChanged, [&] { states.append(importer->state()); });

    EXPECT_EQ(run(), (Counts { 1, 1, 0 }));
    EXPECT_EQ(importer->state(), State::done(1, 1, 0));
    // The total is 0 while the listing goes on, since it is not known until the last page is in.
    // With one note there is one progress step, 1 of 1, and the second page adds no state of its
    // own.
    EXPECT_EQ(states, (QList<State> { State::fetchingNotes(0, 0), State::fetchingNotes(1, 1), State::done(1, 1, 0) }));

    // The listing is complete before the first detail is asked for.
    EXPECT_EQ(server.requestedPaths(),
        (QStringList { listPath, listPath + QStringLiteral("&cursor=eyJjcmVkZW50aWFsfQ%3D%3D"),
            QStringLiteral("/v1/notes/not_1d3tmYTlCICgjy?include=transcript") }));
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, QByteArray("GET"));
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer k")) << request.target.toStdString();
    }

    const QJsonObject detailObject = fixture("granola-get-note.json");
    const QJsonObject entry
        = fixture("granola-list-notes.json").value(QStringLiteral("notes")).toArray().at(0).toObject();
    const QJsonObject raw { { QStringLiteral("source"), QStringLiteral("public-api") },
        { QStringLiteral("list_note"), entry }, { QStringLiteral("detail_note"), detailObject } };
    // The people value is null here, so any attendee lines in the written file must be derivable
    // from the raw envelope alone.
    const QString expected = GranolaImporter::buildMarkdown(QStringLiteral("not_1d3tmYTlCICgjy"),
        QStringLiteral("Quarterly yoghurt budget review"), QStringLiteral("2026-01-27T15:30:00Z"),
        detailObject.value(QStringLiteral("summary_text")).toString(), std::nullopt, std::nullopt, QJsonValue(),
        GranolaImporter::extractTranscript(detailObject.value(QStringLiteral("transcript"))), std::nullopt, raw);
    EXPECT_EQ(QString::fromUtf8(read(QStringLiteral("2026-01-27/quarterly-yoghurt-budget-review.md"))), expected);

    // The note is complete now: a second run asks for no detail.
    EXPECT_EQ(run(), (Counts { 0, 0, 0 }));
    EXPECT_EQ(importer->state(), State::done(0, 0, 0));
    // Still the one request of the first run: the second one finished from the listing and the
    // file on disk.
    EXPECT_EQ(detailRequests().size(), 1);
}

TEST_F(GranolaImporterRun, TheKeyIsRequiredAndSentAsTyped)
{
    server.setRoute(listPath, Route::reply(200, page({})));
    // An empty key ends the run before anything is sent, hence no requested path at all.
    EXPECT_EQ(run(QString()), (Counts {}));
    EXPECT_EQ(importer->state(), State::error(QStringLiteral("API key is required.")));
    EXPECT_TRUE(server.requestedPaths().isEmpty());

    // Blanks are characters: the run goes ahead with the key as typed (the server's parser drops
    // the blanks at the ends of a header value, as HTTP says).
    EXPECT_EQ(run(QStringLiteral("  ")), (Counts {}));
    EXPECT_EQ(importer->state(), State::done(0, 0, 0));
    // The header is "Bearer ", one blank, followed by the key as typed. The two blanks in front of
    // the k make it three in a row, and the two behind it fall to the parser.
    EXPECT_EQ(run(QStringLiteral("  k  ")), (Counts {}));
    // Two requests for three runs, because the run with the empty key sent none.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer"));
    EXPECT_EQ(server.requests()[1].header("Authorization"), QByteArray("Bearer   k"));
}

TEST_F(GranolaImporterRun, ADataPageIsReadLikeNotes)
{
    // The list may stand under "data" instead of "notes"; the rest of the page is the same.
    server.setRoute(listPath,
        Route::reply(
            200, page({ listEntry(QStringLiteral("n1"), QStringLiteral("Data note")) }, std::nullopt, "data")));
    server.setRoute(QStringLiteral("/v1/notes/n1"),
        Route::reply(
            200, detail(QStringLiteral("n1"), QStringLiteral("Data note"), withTranscript(QStringLiteral("Hello")))));
    EXPECT_EQ(run(), (Counts { 1, 1, 0 }));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("2026-03-02/data-note.md"))));
}

TEST_F(GranolaImporterRun, AFailedListingStopsTheRunAndWritesNothing)
{
    // Listening for a moment yields a port that was free, and closing it again makes a connection
    // to it fail at once, without waiting for a timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refusedBase = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    // A failure on a late page throws away the notes of the pages before it. A status of 200 is an
    // error as well when the body is not a JSON object, and the message then names that 200.
    const struct {
        const char* name;
        QList<Route> pages;
        const char* message;
    } cases[] = {
        { "401 on the third page",
            { Route::reply(200, page({ listEntry(QStringLiteral("a"), QStringLiteral("A")) }, QStringLiteral("c1"))),
                Route::reply(200, page({ listEntry(QStringLiteral("b"), QStringLiteral("B")) }, QStringLiteral("c2"))),
                Route::reply(401, QByteArray()) },
            "Failed to fetch notes from Granola API (HTTP 401)." },
        { "200 without JSON", { Route::reply(200, QByteArray("<html>")) },
            "Failed to fetch notes from Granola API (HTTP 200)." },
        { "200 with a JSON array", { Route::reply(200, QByteArray("[]")) },
            "Failed to fetch notes from Granola API (HTTP 200)." },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A server of its own for each case, since the replies are handed out in order and must
        // start from the first.
        LocalHttpServer caseServer;
        caseServer.setReplies(QStringLiteral("/v1/notes"), testCase.pages);
        // This detail would succeed and produce a file, so a run that started on details before
        // the listing was complete would be noticed here.
        caseServer.setRoute(QStringLiteral("/v1/notes/a"),
            Route::reply(200, detail(QStringLiteral("a"), QStringLiteral("A"), withTranscript(QStringLiteral("x")))));
        GranolaImporter caseImporter(caseServer.baseAddress(), 0);
        EXPECT_EQ(awaitResult(caseImporter.fetchTranscripts(QStringLiteral("k"), root.path())), (Counts {}));
        EXPECT_EQ(caseImporter.state(), State::error(QString::fromUtf8(testCase.message)));
        // The folder is shared by the cases, so a file left by one of them would also fail those
        // after it.
        EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        for (const QString& target : caseServer.requestedPaths()) {
            EXPECT_TRUE(target.startsWith(QStringLiteral("/v1/notes?"))) << target.toStdString();
        }
    }

    GranolaImporter refused(refusedBase, 0);
    EXPECT_EQ(awaitResult(refused.fetchTranscripts(QStringLiteral("k"), root.path())), (Counts {}));
    EXPECT_EQ(refused.state().kind(), State::Case::error);
    EXPECT_TRUE(refused.state().message().startsWith(QStringLiteral("Network error: ")))
        << refused.state().message().toStdString();
    // The text behind the prefix comes from the network layer and can vary, so the test asks just
    // that there is some.
    EXPECT_GT(refused.state().message().size(), QStringLiteral("Network error: ").size());
}

TEST_F(GranolaImporterRun, AFailedOrEmptyDetailSkipsOnlyThatNote)
{
    server.setRoute(listPath,
        Route::reply(200,
            page({ listEntry(QStringLiteral("gone"), QStringLiteral("Gone")),
                listEntry(QStringLiteral("empty"), QStringLiteral("Empty")),
                listEntry(QStringLiteral("fine"), QStringLiteral("Fine")) })));
    // An error on a detail is not like one on the listing: the note is left out and the run goes
    // on.
    server.setRoute(QStringLiteral("/v1/notes/gone"), Route::reply(404, QByteArray()));
    // Empty summary, empty chapters and empty transcript are nothing to import, so no file is made
    // although the answer was a 200.
    server.setRoute(QStringLiteral("/v1/notes/empty"),
        Route::reply(200,
            detail(QStringLiteral("empty"), QStringLiteral("Empty"),
                { { QStringLiteral("summary_markdown"), QString() }, { QStringLiteral("chapters"), QJsonArray() },
                    { QStringLiteral("transcript"), QJsonArray() } })));
    // Notes alone are enough for a file. It counts as imported but not as having a transcript,
    // hence 1, 0, 0.
    server.setRoute(QStringLiteral("/v1/notes/fine"),
        Route::reply(200,
            detail(QStringLiteral("fine"), QStringLiteral("Fine"),
                { { QStringLiteral("notes_markdown"), QStringLiteral("Only notes") } })));

    EXPECT_EQ(run(), (Counts { 1, 0, 0 }));
    // The notes were asked for one after the other in spite of the failure of the first.
    EXPECT_EQ(detailRequests().size(), 3);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("2026-03-02/gone.md"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("2026-03-02/empty.md"))));
    const QString fine = QString::fromUtf8(read(QStringLiteral("2026-03-02/fine.md")));
    EXPECT_EQ(GranolaImporter::extractSectionBody(fine, QStringLiteral("Notes")), QStringLiteral("Only notes"));
}

TEST_F(GranolaImporterRun, AnIncompleteNoteIsRewrittenWithItsOldSectionsAsFallbacks)
{
    // No "## Summary": rewritten whole; an empty detail summary takes the old one (not the
    // "summary_text" behind it), and old chapters stay when the detail brings none.
    write(QStringLiteral("2026-03-02/weekly.md"),
        "# Weekly\n\n## Notes\n\nOld notes\n\n## Chapters\n\n- Old chapter\n\n## Transcript\n\nOld words\n\n## "
        "Overview\n\nOld summary\n");
    // Has a summary, but its transcript is just the placeholder, so this note counts as incomplete
    // too. The chapters are there to be replaced.
    write(QStringLiteral("2026-03-02/review.md"),
        "# Review\n\n## Chapters\n\n- Old chapter\n\n## Transcript\n\n*No transcript yet.*\n\n## Summary\n\nOld "
        "summary\n");
    server.setRoute(listPath,
        Route::reply(200,
            page({ listEntry(QStringLiteral("w"), QStringLiteral("Weekly")),
                listEntry(QStringLiteral("r"), QStringLiteral("Review")) })));
    // Both summary keys are sent. The empty summary_markdown is taken because it is present, and
    // the text in summary_text is not looked at.
    server.setRoute(QStringLiteral("/v1/notes/w"),
        Route::reply(200,
            detail(QStringLiteral("w"), QStringLiteral("Weekly"),
                { { QStringLiteral("summary_markdown"), QString() },
                    { QStringLiteral("summary_text"), QStringLiteral("Not this one") },
                    { QStringLiteral("notes"), QStringLiteral("New notes") } })));
    // Brings chapters but neither summary nor transcript, so those two have to come from the old
    // file.
    server.setRoute(QStringLiteral("/v1/notes/r"),
        Route::reply(200,
            detail(QStringLiteral("r"), QStringLiteral("Review"),
                { { QStringLiteral("summary_markdown"), QString() },
                    { QStringLiteral("chapters"),
                        QJsonArray {
                            QJsonObject { { QStringLiteral("title"), QStringLiteral("New chapter") } } } } })));

    // The old transcript sections count as transcripts (also the placeholder line).
    EXPECT_EQ(run(), (Counts { 0, 2, 2 }));

    const QString weekly = QString::fromUtf8(read(QStringLiteral("2026-03-02/weekly.md")));
    // Content from the detail goes before the old section; the old one is a fallback for what the
    // detail lacks.
    EXPECT_EQ(GranolaImporter::extractSectionBody(weekly, QStringLiteral("Notes")), QStringLiteral("New notes"));
    EXPECT_EQ(GranolaImporter::extractSectionBody(weekly, QStringLiteral("Transcript")), QStringLiteral("Old words"));
    EXPECT_EQ(GranolaImporter::extractSectionBody(weekly, QStringLiteral("Chapters")), QStringLiteral("- Old chapter"));
    // The old file had its summary under "Overview", not "Summary", and such a section does not
    // serve as the fallback.
    EXPECT_EQ(GranolaImporter::extractSectionBody(weekly, QStringLiteral("Summary")), std::nullopt)
        << "an empty summary_markdown hides summary_text";
    EXPECT_TRUE(GranolaImporter::hasGranolaEnrichment(weekly));

    const QString review = QString::fromUtf8(read(QStringLiteral("2026-03-02/review.md")));
    EXPECT_EQ(GranolaImporter::extractSectionBody(review, QStringLiteral("Summary")), QStringLiteral("Old summary"));
    EXPECT_TRUE(review.contains(QStringLiteral("New chapter")));
    // New chapters replace the old list as a whole; the two are not joined.
    EXPECT_FALSE(review.contains(QStringLiteral("Old chapter")));
}

TEST_F(GranolaImporterRun, ACompleteNoteWithoutImportDataIsMergedInPlace)
{
    // Summary and transcript are both present but no Granola key is, so the note is complete and
    // still lacks the import data. That combination leads to a merge and not to a rewrite.
    const QByteArray own
        = "---\ntitle: \"Standup\"\n---\n\n# Standup\n\n## Summary\n\nMy summary\n\n## Transcript\n\nMy words\n";
    write(QStringLiteral("2026-03-02/standup.md"), own);
    server.setRoute(listPath, Route::reply(200, page({ listEntry(QStringLiteral("s"), QStringLiteral("Standup")) })));
    server.setRoute(QStringLiteral("/v1/notes/s"),
        Route::reply(200,
            detail(QStringLiteral("s"), QStringLiteral("Standup"), withTranscript(QStringLiteral("Their words")))));

    // The transcript is counted although the words in the file stay the user's own; the note
    // counts as enriched, not as imported.
    EXPECT_EQ(run(), (Counts { 0, 1, 1 }));
    const QString merged = QString::fromUtf8(read(QStringLiteral("2026-03-02/standup.md")));
    EXPECT_EQ(GranolaImporter::extractSectionBody(merged, QStringLiteral("Summary")), QStringLiteral("My summary"));
    EXPECT_TRUE(merged.contains(QStringLiteral("My words")));
    EXPECT_TRUE(GranolaImporter::hasGranolaEnrichment(merged));
    // The merge adds the id to a frontmatter that had none, which ties the file to its note from
    // now on.
    EXPECT_EQ(GranolaImporter::frontmatterGranolaId(merged), QStringLiteral("s"));

    EXPECT_EQ(run(), (Counts {}));
    // The merged file now carries the marks of enrichment, so the second run sends no further
    // detail request.
    EXPECT_EQ(detailRequests().size(), 1);
}

TEST_F(GranolaImporterRun, WhereEachNoteGoes)
{
    // The day folder needs a date written as 2026-05-01. "2026-5-1" has too few digits, and
    // "05/01/2026" holds slashes that would turn into nested folders; both go to "undated". In the
    // title the dots and slashes vanish with the slug, so "../../Escape" stays below the day
    // folder.
    const struct {
        QJsonObject entry;
        const char* file;
    } cases[] = {
        { { { QStringLiteral("id"), QStringLiteral("t1") },
              { QStringLiteral("created_at"), QStringLiteral("2026-05-01T08:00:00Z") } },
            "2026-05-01/untitled.md" },
        { listEntry(QStringLiteral("t2"), QStringLiteral("Short date"), QStringLiteral("2026-5-1")),
            "undated/short-date.md" },
        { listEntry(QStringLiteral("t3"), QStringLiteral("Slashed"), QStringLiteral("05/01/2026 8:00")),
            "undated/slashed.md" },
        { listEntry(QStringLiteral("t4"), QStringLiteral("../../Escape"), QStringLiteral("2026-05-01")),
            "2026-05-01/escape.md" },
    };
    QList<QJsonObject> entries;
    for (const auto& testCase : cases) {
        entries << testCase.entry;
        const QString id = testCase.entry.value(QStringLiteral("id")).toString();
        // The detail calls each of these notes "x", while the files are expected under the title
        // from the listing. The first entry has no title there and becomes "untitled" in spite of
        // the detail.
        server.setRoute(QStringLiteral("/v1/notes/") + id,
            Route::reply(200, detail(id, QStringLiteral("x"), withTranscript(QStringLiteral("w")))));
    }
    server.setRoute(listPath, Route::reply(200, page(entries)));

    EXPECT_EQ(run(), (Counts { 4, 4, 0 }));
    for (const auto& testCase : cases) {
        EXPECT_TRUE(QFileInfo::exists(path(QString::fromUtf8(testCase.file)))) << testCase.file;
    }
}

TEST_F(GranolaImporterRun, TwoNotesOfOneNameGetTwoFiles)
{
    // Same day and same title give the same file name, so the id has to tell the two notes apart.
    server.setRoute(listPath,
        Route::reply(200,
            page({ listEntry(QStringLiteral("one"), QStringLiteral("Standup")),
                listEntry(QStringLiteral("two"), QStringLiteral("Standup")) })));
    server.setRoute(QStringLiteral("/v1/notes/one"),
        Route::reply(
            200, detail(QStringLiteral("one"), QStringLiteral("Standup"), withTranscript(QStringLiteral("First")))));
    server.setRoute(QStringLiteral("/v1/notes/two"),
        Route::reply(
            200, detail(QStringLiteral("two"), QStringLiteral("Standup"), withTranscript(QStringLiteral("Second")))));

    EXPECT_EQ(run(), (Counts { 2, 2, 0 }));
    // The first in the listing keeps the plain name, the second gets "-2".
    EXPECT_EQ(GranolaImporter::frontmatterGranolaId(QString::fromUtf8(read(QStringLiteral("2026-03-02/standup.md")))),
        QStringLiteral("one"));
    EXPECT_EQ(GranolaImporter::frontmatterGranolaId(QString::fromUtf8(read(QStringLiteral("2026-03-02/standup-2.md")))),
        QStringLiteral("two"));

    // The ids in the frontmatter lead each note back to its own file; by name alone the second one
    // would look new again and end up in "standup-3.md".
    EXPECT_EQ(run(), (Counts {}));
    EXPECT_EQ(detailRequests().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("2026-03-02/standup-3.md"))));
}

TEST_F(GranolaImporterRun, ATargetThatIsNotUtf8IsNeverReplaced)
{
    // The bytes E9 and E0 are not valid UTF-8 in these places. A hex escape in C++ swallows all
    // hex digits that follow it, so the characters after them matter: a backslash, a j and a blank
    // end them here.
    const QByteArray latin1 = "# Caf\xe9\n\n## Notes\n\nd\xe9j\xe0 vu\n";
    write(QStringLiteral("2026-03-02/cafe.md"), latin1);
    server.setRoute(listPath, Route::reply(200, page({ listEntry(QStringLiteral("c"), QStringLiteral("Cafe")) })));
    server.setRoute(QStringLiteral("/v1/notes/c"),
        Route::reply(200, detail(QStringLiteral("c"), QStringLiteral("Cafe"), withTranscript(QStringLiteral("w")))));

    EXPECT_EQ(run(), (Counts {}));
    // Decoding would replace the odd bytes, and writing the result back would lose the user's
    // text, so the file has to stay exactly as it was.
    EXPECT_EQ(read(QStringLiteral("2026-03-02/cafe.md")), latin1);
    // The file is examined before the detail is asked for, so a skipped note costs no request.
    EXPECT_TRUE(detailRequests().isEmpty());
    EXPECT_TRUE(logged().contains(QStringLiteral("Granola import: skipped %1: it is not UTF-8 text.")
                                      .arg(path(QStringLiteral("2026-03-02/cafe.md")))))
        << logged().join(u'\n').toStdString();
}

TEST_F(GranolaImporterRun, ServerDataCannotChangeARequest)
{
    // Three cursors come back: "A&limit=1", "B", then "A&limit=1" once more. The repeat ends the
    // listing, so the fourth reply is never fetched and a server that goes in circles cannot keep
    // the run going.
    server.setReplies(QStringLiteral("/v1/notes"),
        { Route::reply(
              200, page({ listEntry(QStringLiteral("../x"), QStringLiteral("Odd")) }, QStringLiteral("A&limit=1"))),
            Route::reply(200, page({}, QStringLiteral("B"))), Route::reply(200, page({}, QStringLiteral("A&limit=1"))),
            Route::reply(200, page({}, QStringLiteral("C"))) });
    // The slash in the id is sent as %2F and stays part of one path segment; as a plain slash,
    // "../x" would point to another path.
    server.setRoute(QStringLiteral("/v1/notes/..%2Fx"),
        Route::reply(200, detail(QStringLiteral("../x"), QStringLiteral("Odd"), withTranscript(QStringLiteral("w")))));

    EXPECT_EQ(run(), (Counts { 1, 1, 0 }));
    // In the cursor "&" becomes %26 and "=" becomes %3D, so it cannot add a second limit to the
    // query.
    EXPECT_EQ(server.requestedPaths(),
        (QStringList { listPath, listPath + QStringLiteral("&cursor=A%26limit%3D1"),
            listPath + QStringLiteral("&cursor=B"), QStringLiteral("/v1/notes/..%2Fx?include=transcript") }));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("2026-03-02/odd.md"))));
}

TEST_F(GranolaImporterRun, AFailedWriteCountsNothingAndIsLogged)
{
    // A plain file where the day folder of the first note should be.
    write(QStringLiteral("2026-03-02"), "not a folder");
    // The second note has another date and so another folder, which leaves it free to be written.
    server.setRoute(listPath,
        Route::reply(200,
            page({ listEntry(QStringLiteral("blocked"), QStringLiteral("Blocked")),
                listEntry(QStringLiteral("free"), QStringLiteral("Free"), QStringLiteral("2026-03-03T10:00:00Z")) })));
    server.setRoute(QStringLiteral("/v1/notes/blocked"),
        Route::reply(
            200, detail(QStringLiteral("blocked"), QStringLiteral("Blocked"), withTranscript(QStringLiteral("w")))));
    server.setRoute(QStringLiteral("/v1/notes/free"),
        Route::reply(200, detail(QStringLiteral("free"), QStringLiteral("Free"), withTranscript(QStringLiteral("w")))));

    EXPECT_EQ(run(), (Counts { 1, 1, 0 }));
    // One note was written, so the run still ends as done; the failure shows in the log and in the
    // missing count.
    EXPECT_EQ(importer->state(), State::done(1, 1, 0));
    const QString prefix
        = QStringLiteral("Granola import: could not write %1: ").arg(path(QStringLiteral("2026-03-02/blocked.md")));
    const QStringList lines = logged();
    // The line has to go on after the prefix, so that it gives a reason and not just the path.
    EXPECT_TRUE(std::ranges::any_of(lines, [&](const QString& line) {
        return line.startsWith(prefix) && line.size() > prefix.size();
    })) << lines.join(u'\n').toStdString();
    EXPECT_EQ(read(QStringLiteral("2026-03-02")), QByteArray("not a folder"));
}

TEST_F(GranolaImporterRun, WhenEveryWriteFailsTheRunEndsInAnError)
{
    write(QStringLiteral("2026-03-02"), "not a folder");
    server.setRoute(
        listPath, Route::reply(200, page({ listEntry(QStringLiteral("blocked"), QStringLiteral("Blocked")) })));
    server.setRoute(QStringLiteral("/v1/notes/blocked"),
        Route::reply(
            200, detail(QStringLiteral("blocked"), QStringLiteral("Blocked"), withTranscript(QStringLiteral("w")))));

    // A single note, and it cannot be written: with no success at all the run ends in an error
    // instead of done with zeros.
    EXPECT_EQ(run(), (Counts {}));
    EXPECT_EQ(importer->state().kind(), State::Case::error);
    EXPECT_TRUE(importer->state().message().startsWith(QStringLiteral("Could not write to the archive folder: ")))
        << importer->state().message().toStdString();
}

TEST_F(GranolaImporterRun, OneRunAtATime)
{
    server.setRoute(listPath, Route::reply(200, page({})));
    importer = makeImporter();
    // The call returns with the run under way; the answer from the server comes later, while
    // awaitResult waits.
    QFuture<Counts> first = importer->fetchTranscripts(QStringLiteral("k"), root.path());
    QFuture<Counts> second = importer->fetchTranscripts(QStringLiteral("other"), root.path());
    // The second call has to be finished on return, without any events processed. This is an
    // ASSERT because result() would block on an unfinished future.
    ASSERT_TRUE(second.isFinished());
    EXPECT_EQ(second.result(), (Counts {}));
    // The refused call leaves the state of the running one as it was.
    EXPECT_EQ(importer->state(), State::fetchingNotes(0, 0));
    EXPECT_EQ(awaitResult(first), (Counts {}));
    EXPECT_EQ(importer->state(), State::done(0, 0, 0));
    ASSERT_EQ(server.requests().size(), 1);
    // One request, with the first key: the key of the refused call did not get into the running
    // import.
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer k"));
}

TEST_F(GranolaImporterRun, RequestsArePacedWithTheRealWait)
{
    // Two pages with one note each make four requests: page 1, page 2, detail a and detail b.
    server.setReplies(QStringLiteral("/v1/notes"),
        { Route::reply(200, page({ listEntry(QStringLiteral("a"), QStringLiteral("A")) }, QStringLiteral("next"))),
            Route::reply(200, page({ listEntry(QStringLiteral("b"), QStringLiteral("B")) })) });
    server.setRoute(QStringLiteral("/v1/notes/a"),
        Route::reply(200, detail(QStringLiteral("a"), QStringLiteral("A"), withTranscript(QStringLiteral("w")))));
    server.setRoute(QStringLiteral("/v1/notes/b"),
        Route::reply(200, detail(QStringLiteral("b"), QStringLiteral("B"), withTranscript(QStringLiteral("w")))));
    importer = makeImporter(GranolaImporter::defaultWaitMilliseconds);

    // Started before the run, so the last check covers all of it. The limits are lower bounds, and
    // a slow machine cannot break them.
    QElapsedTimer clock;
    clock.start();
    QFuture<Counts> future = importer->fetchTranscripts(QStringLiteral("k"), root.path());
    // The second page waits for the pause after the first.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() >= 1; }));
    const qint64 firstSeen = clock.elapsed();
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() >= 2; }));
    // Seen by polling: allow for a late look at the first request.
    EXPECT_GE(clock.elapsed() - firstSeen, 150);
    // Three pauses lie between the four requests, so the 600 ms below ask for an average of 200 ms
    // a pause.
    EXPECT_EQ(awaitResult(future), (Counts { 2, 2, 0 }));
    // Pauses after page 1, after detail a and after detail b.
    EXPECT_GE(clock.elapsed(), 600);
}

TEST_F(GranolaImporterRun, TheKeyIsStoredAndLoadedOnce)
{
    importer = makeImporter();
    // Storing does not happen within the call, so the test has to wait until the item turns up in
    // the fake.
    importer->setGranolaApiKey(QStringLiteral("grn_typed"));
    ASSERT_TRUE(spinUntil([&] { return secrets->itemsSnapshot().size() == 1; }));
    EXPECT_EQ(secrets->itemsSnapshot().begin()->first.second, QStringLiteral("granolaApiKey"));
    EXPECT_EQ(secrets->itemsSnapshot().begin()->second, QByteArray("grn_typed"));
    // Saving a key must not bring up a keyring prompt.
    EXPECT_FALSE(secrets->callsSnapshot().back().allowUserInteraction);

    // An empty key removes the item; it is not stored as an empty value.
    importer->setGranolaApiKey(QString());
    ASSERT_TRUE(spinUntil([&] { return secrets->itemsSnapshot().empty(); }));

    // A new importer starts empty and fills the key from the keyring once, without storing it back.
    importer->setGranolaApiKey(QStringLiteral("grn_stored"));
    ASSERT_TRUE(spinUntil([&] { return !secrets->itemsSnapshot().empty(); }));
    GranolaImporter fresh(server.baseAddress(), 0);
    EXPECT_TRUE(fresh.granolaApiKey().isEmpty());
    // Taken when the earlier writes are done, so the loop at the end looks just at what the new
    // importer does.
    const size_t callsBefore = secrets->callsSnapshot().size();
    fresh.loadStoredKeyIfNeeded();
    ASSERT_TRUE(spinUntil([&] { return fresh.granolaApiKey() == QStringLiteral("grn_stored"); }));
    // Clearing the key also deletes the stored item. The load that follows must not bring the key
    // back, whichever of the two would reach the store first.
    fresh.setGranolaApiKey(QString());
    fresh.loadStoredKeyIfNeeded();
    ASSERT_TRUE(spinUntil([&] { return secrets->itemsSnapshot().empty(); }));
    // Gives a wrongly started second load the chance to deliver its result before the field is
    // checked.
    drainEvents();
    EXPECT_TRUE(fresh.granolaApiKey().isEmpty()) << "loaded once only";
    for (size_t i = callsBefore; i < secrets->callsSnapshot().size(); ++i) {
        EXPECT_NE(secrets->callsSnapshot()[i].operation, FakeSecretStore::Operation::add)
            << "the loaded key was written back";
        EXPECT_NE(secrets->callsSnapshot()[i].operation, FakeSecretStore::Operation::update)
            << "the loaded key was written back";
    }
}

TEST_F(GranolaImporterRun, TheGranolaIdOfANoteText)
{
    // The id may be quoted or bare, and CRLF line ends are accepted. It counts just between the
    // two fences: after the closing one, or in a text that does not open with "---", it is
    // ordinary body text.
    const struct {
        const char* text;
        std::optional<QString> id;
    } cases[] = {
        { "---\ntitle: \"x\"\ngranola_id: \"not_1\"\n---\n# x\n", QStringLiteral("not_1") },
        { "---\r\ngranola_id: abc\r\n---\r\n", QStringLiteral("abc") },
        { "---\ntitle: x\n---\ngranola_id: \"late\"\n", std::nullopt },
        { "# No frontmatter\ngranola_id: \"x\"\n", std::nullopt },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(GranolaImporter::frontmatterGranolaId(QString::fromUtf8(testCase.text)), testCase.id)
            << testCase.text;
    }
    EXPECT_FALSE(GranolaImporter::isInstalled());
    // The override is static and outlives this test, so it is reset below with nullopt, which is
    // not the same as false.
    GranolaImporter::setInstalledOverrideForTesting(true);
    EXPECT_TRUE(GranolaImporter::isInstalled());
    GranolaImporter::setInstalledOverrideForTesting(std::nullopt);
    // No value means that there is no count to give, which differs from a count of zero.
    EXPECT_EQ(GranolaImporter::pendingImportCount(root.path()), std::nullopt);
}
