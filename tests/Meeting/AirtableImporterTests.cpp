/*
 * Runs the importer against a local HTTP server and checks the requests, the state changes and the
 * CSV files that result. A sync asks for the base schema first, then fetches the records of one
 * table after another, page by page, and writes a CSV file per table into a folder for the base. A
 * failure ends the run with an error state, and files of tables already finished stay. The tests
 * share a fixture that puts a fake secret store in place, because setting a token starts a write
 * that finishes later. The closing tests call the rules for file names, CSV text and error
 * messages directly, without a server.
 */
#include "Meeting/AirtableImporter.h"

#include "Platform/KeychainHelper.h"
#include "Support/AppIdentity.h"
#include "Support/BackgroundWork.h"
#include "Support/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedHome.h"
#include "support/ScriptedLLMProvider.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

using Importer = ::AirtableImporter;

using State = Importer::SyncState;

// Records are requested by table id, not by table name, so the two paths below must carry the ids
// that the fixture schema gives its tables.
const QString schemaPath = QStringLiteral("/v0/meta/bases/appTest/tables");
const QString apartmentsPath = QStringLiteral("/v0/appTest/tbltp8DGLhqbUmjK1");
const QString districtsPath = QStringLiteral("/v0/appTest/tblK6MZHez0ZvBChZ");

// A golden file that cannot be opened gives a marker text and not empty bytes. fileBytes() gives
// empty bytes for an absent export, so without the marker two absent files would compare as equal.
QByteArray airtableGolden(const QString& name)
{
    QFile file(QStringLiteral(VS_SOURCE_DIR "/tests/Meeting/golden/airtable/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing golden file>");
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below `folder`, as paths relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files are listed as well, so a leftover dot file would also fail the exact
    // comparisons.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(folder).relativeFilePath(it.next()));
    }
    // QDirIterator promises no order, so the list is sorted to make it comparable.
    files.sort();
    return files;
}

// A null name leaves the key out altogether, and the export folder is then named after the base
// ID. An empty but non-null name would still be written into the object.
QByteArray schemaWithTables(const QJsonArray& tables, const QString& name = QString())
{
    QJsonObject object { { QStringLiteral("tables"), tables } };
    if (!name.isNull()) {
        object.insert(QStringLiteral("name"), name);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The field list is empty, so for such a table the columns after id and createdTime come from the
// records alone.
QJsonObject tableEntry(const QString& id, const QString& name)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("fields"), QJsonArray() } };
}

// Builds a page of records with the ids rec0, rec1 and so on, each with one Name field. A non-null
// offset tells the importer that another page follows; without one the page is the last. Exported
// on its own, recordsPage(2) makes three lines: the header and two rows.
QByteArray recordsPage(int count, const QString& offset = QString())
{
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        records.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("rec%1").arg(i) },
            { QStringLiteral("createdTime"), QStringLiteral("2024-01-01T00:00:00.000Z") },
            { QStringLiteral("fields"), QJsonObject { { QStringLiteral("Name"), QStringLiteral("n%1").arg(i) } } } });
    }
    QJsonObject object { { QStringLiteral("records"), records } };
    if (!offset.isNull()) {
        object.insert(QStringLiteral("offset"), offset);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The fixture base: "Apartments" in two pages, "Districts" in one.
void serveFixtureBase(LocalHttpServer& server)
{
    server.setRoute(schemaPath, LocalHttpServer::Route::reply(200, interopFixture("airtable-base-schema.json")));
    // The replies are served in turn, so Apartments takes two requests. Its last page is the same
    // file that serves as the only page of Districts. That file holds two records, which gives 2 +
    // 2 = 4 for Apartments and 6 for the whole run.
    server.setReplies(apartmentsPath,
        { LocalHttpServer::Route::reply(200, interopFixture("airtable-list-records-page1.json")),
            LocalHttpServer::Route::reply(200, interopFixture("airtable-list-records.json")) });
    server.setRoute(districtsPath, LocalHttpServer::Route::reply(200, interopFixture("airtable-list-records.json")));
}

class AirtableImporterTest : public ::testing::Test {
protected:
    // Members are initialised before the constructor body runs, so the store already exists here.
    // It has to be in place before a test makes an importer, since setApiToken() writes through
    // KeychainHelper.
    AirtableImporterTest() { KeychainHelper::setStore(store); }
    ~AirtableImporterTest() override
    {
        // Work that a test left in the pool is finished before the store is taken away, so that no
        // late token write runs after the fake has been removed.
        BackgroundWork::pool()->waitForDone();
        KeychainHelper::setStore(nullptr);
    }

    void serveFixtureBase() { ::serveFixtureBase(server); }

    // The settings go in through the public setters, so a call also starts storing the token and
    // saves the base ID. The default base ID is the one in the fixture paths; another one needs
    // its own routes on the server.
    std::unique_ptr<Importer> makeImporter(
        const QString& token = QStringLiteral("t"), const QString& base = QStringLiteral("appTest"))
    {
        auto importer = std::make_unique<Importer>(server.baseAddress());
        importer->setApiToken(token);
        importer->setBaseID(base);
        return importer;
    }

    // An empty result means that the run gave no summary. The reason has to be read from the
    // importer's state afterwards.
    std::optional<Importer::SyncSummary> runSync(Importer& importer)
    {
        return awaitResult(importer.sync(root.path()), std::chrono::seconds(20));
    }

    // The argument is the folder name as it ends up on disk, after safeFilename(), and not the raw
    // name of the base. The default fits a schema without a name, for which the base ID is used.
    QString folder(const QString& base = QStringLiteral("appTest")) const
    {
        return QDir(root.path()).filePath(QStringLiteral("Airtable/") + base);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    ScopedHome home;
    // Ownership is shared with KeychainHelper, and the pointer is kept here so that tests can
    // fill, lock and inspect the store behind the importer.
    std::shared_ptr<FakeSecretStore> store = std::make_shared<FakeSecretStore>();
    LocalHttpServer server;
    QTemporaryDir root;
};

using AirtableImporter = AirtableImporterTest;

// --- The run against the real payloads ---------------------------------------------------------

TEST_F(AirtableImporter, ExportsEveryTableOfTheFixtureBaseAsGoldenCSVFiles)
{
    serveFixtureBase();
    // Both settings are padded with white space while the served paths hold plain appTest, so the
    // run can succeed only if the base ID is trimmed before the URL is built.
    auto importer = makeImporter(QStringLiteral("  t \n"), QStringLiteral(" appTest\n"));
    QList<State> states;
    // The state is read inside the handler, so the list records what a listener sees at the moment
    // of each signal and would also show a signal sent twice.
    QObject::connect(importer.get(), &Importer::stateChanged, [&] { states.append(importer->state()); });

    const auto summary = runSync(*importer);

    const QString base = folder();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(*summary, (Importer::SyncSummary { 2, 6, base }));
    EXPECT_EQ(importer->state(), State::done(2, 6, base));
    // The two numbers of a syncing state are the tables finished and the tables in total. Both are
    // 0 while the schema is being fetched, because the total is not known yet. Then follow 0 of 2
    // for Apartments and 1 of 2 for Districts. The second number of the done state counts records
    // instead.
    EXPECT_EQ(states,
        (QList<State> { State::syncing(std::nullopt, 0, 0), State::syncing(QStringLiteral("Apartments"), 0, 2),
            State::syncing(QStringLiteral("Districts"), 1, 2), State::done(2, 6, base) }));
    EXPECT_EQ(filesBelow(root.path()),
        (QStringList {
            QStringLiteral("Airtable/appTest/Apartments.csv"), QStringLiteral("Airtable/appTest/Districts.csv") }));
    const QByteArray apartments = fileBytes(base + QStringLiteral("/Apartments.csv"));
    EXPECT_TRUE(apartments.startsWith("id,createdTime,Name,Pictures,District,Address,Visited\n"
                                      "rec560UJdUtocSouk,2022-09-12T21:03:48.000Z,Union Square,,,333 Post St,1\n"));
    // Counting line feeds counts rows only while no cell holds a line break, since escapeCSV()
    // keeps a break inside the quotes.
    EXPECT_EQ(apartments.count('\n'), 5) << "a header and four records";
    EXPECT_EQ(apartments, airtableGolden(QStringLiteral("Apartments.csv")));
    EXPECT_EQ(fileBytes(base + QStringLiteral("/Districts.csv")), airtableGolden(QStringLiteral("Districts.csv")));
}

TEST_F(AirtableImporter, PagesWithTheHeldOffsetAndSendsTheTokenWithEveryRequest)
{
    serveFixtureBase();
    auto importer = makeImporter();
    ASSERT_TRUE(runSync(*importer).has_value());

    const auto& requests = server.requests();
    // One request for the schema, two for the pages of Apartments and one for Districts, in that
    // order.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].path(), schemaPath);
    EXPECT_EQ(requests[1].target, apartmentsPath + QStringLiteral("?pageSize=100"));
    // The offset is sent back exactly as the server gave it. Its slash has to be escaped as %2F in
    // the query, and decoding the query must give the slash again, which the next check confirms.
    EXPECT_EQ(requests[2].target, apartmentsPath + QStringLiteral("?pageSize=100&offset=itrSJ1l4jlPyxEG6c%2Frecxxx"));
    EXPECT_EQ(requests[2].queryItems(),
        (QList<std::pair<QString, QString>> { { QStringLiteral("pageSize"), QStringLiteral("100") },
            { QStringLiteral("offset"), QStringLiteral("itrSJ1l4jlPyxEG6c/recxxx") } }));
    EXPECT_EQ(requests[3].target, districtsPath + QStringLiteral("?pageSize=100"));
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, QByteArray("GET"));
        EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>("Bearer t"))
            << request.target.toStdString();
    }
}

TEST_F(AirtableImporter, ARunReplacesTheFilesOfAnEarlierOne)
{
    serveFixtureBase();
    // QFile creates no folders, so the path has to exist before the old file can be opened for
    // writing.
    QDir().mkpath(folder());
    QFile old(folder() + QStringLiteral("/Districts.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer than the new file, so that a partial overwrite would show\n");
    old.close();
    auto importer = makeImporter();
    ASSERT_TRUE(runSync(*importer).has_value());
    EXPECT_EQ(fileBytes(folder() + QStringLiteral("/Districts.csv")), airtableGolden(QStringLiteral("Districts.csv")));
}

// --- Failures ------------------------------------------------------------------------------------

const QByteArray permissionsBody
    = R"({"error":{"type":"INVALID_PERMISSIONS_OR_MODEL_NOT_FOUND","message":"Invalid permissions"}})";

// Each case makes either the schema request or the first records request fail and names the
// message expected. One and the same permissions body leads to different advice depending on the
// request: the schema request points to the schema.bases:read scope, the records request to
// data.records:read. A 403 with another error type keeps the general form made of status, type and
// message.
TEST_F(AirtableImporter, EndsTheRunWithTheTextOfEachRejection)
{
    // Three of the bytes are replaced by three others, so the length stays 1000. The distinct
    // start shows that the 240 characters kept are the first ones of the body.
    const QByteArray longBody = QByteArray(1000, 'x').replace(0, 3, "abc");
    const struct {
        bool onRecords; // the failing reply answers the first records request, the schema being the fixture's
        // With status 200 it is the body that fails. An empty list is valid JSON but not an
        // object, and is reported as malformed just like HTML. An object without tables, or with a
        // plain string among them, gets the message about the schema instead.
        int status;
        QByteArray body;
        QString message;
    } cases[] = {
        { false, 401, R"({"error":{"type":"AUTHENTICATION_REQUIRED","message":"no"}})",
            QStringLiteral("Airtable rejected the token. Check that your personal access token is copied correctly and "
                           "has not been revoked.") },
        { false, 403, permissionsBody,
            QStringLiteral(
                "Airtable rejected the base schema request. Check that the base ID starts with app, the token "
                "has access to that base, and the token includes the schema.bases:read scope.") },
        { true, 403, permissionsBody,
            QStringLiteral("Airtable rejected the records request. Check that the token has access to this base and "
                           "includes the data.records:read scope.") },
        { false, 403, R"({"error":{"type":"TYPE","message":"message"}})",
            QStringLiteral("Airtable API returned HTTP 403: TYPE. message") },
        { false, 500, longBody,
            QStringLiteral("Airtable API returned HTTP 500. ") + QString::fromLatin1(longBody.left(240)) },
        { true, 502, QByteArray(), QStringLiteral("Airtable API returned HTTP 502. ") },
        { false, 200, "[]", QStringLiteral("Airtable returned malformed JSON.") },
        { true, 200, "<html>", QStringLiteral("Airtable returned malformed JSON.") },
        { false, 200, R"({"name":"Base"})", QStringLiteral("Base schema did not include tables.") },
        { false, 200, R"({"tables":["Apartments"]})", QStringLiteral("Base schema did not include tables.") },
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.message.toStdString());
        // Each case has a server and a folder of its own, so neither the request count nor the
        // files can carry over from the case before.
        LocalHttpServer caseServer;
        QTemporaryDir caseRoot;
        if (failure.onRecords) {
            ::serveFixtureBase(caseServer);
            // This has to come after serveFixtureBase(), since it takes the place of the two
            // Apartments pages set there while the schema reply stays good.
            caseServer.setRoute(apartmentsPath, LocalHttpServer::Route::reply(failure.status, failure.body));
        } else {
            caseServer.setRoute(schemaPath, LocalHttpServer::Route::reply(failure.status, failure.body));
        }
        Importer importer(caseServer.baseAddress());
        importer.setApiToken(QStringLiteral("t"));
        importer.setBaseID(QStringLiteral("appTest"));
        EXPECT_FALSE(awaitResult(importer.sync(caseRoot.path())).has_value());
        EXPECT_EQ(importer.state(), State::error(failure.message));
        // Apartments is the first table, so its failing reply answers the second request, and
        // Districts is not asked for any more.
        EXPECT_EQ(caseServer.requests().size(), failure.onRecords ? 2 : 1) << "nothing more is fetched";
        EXPECT_TRUE(filesBelow(caseRoot.path()).isEmpty()) << filesBelow(caseRoot.path()).join(u' ').toStdString();
    }
}

TEST_F(AirtableImporter, ARefusedConnectionIsANetworkError)
{
    // Listening once lets the system pick a free port. After close() nothing listens on it, so a
    // connection there is refused at once and needs no outside network.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    Importer importer(QStringLiteral("http://127.0.0.1:%1").arg(port));
    importer.setApiToken(QStringLiteral("t"));
    importer.setBaseID(QStringLiteral("appTest"));

    EXPECT_FALSE(awaitResult(importer.sync(root.path())).has_value());
    ASSERT_EQ(importer.state().kind(), State::Case::error);
    // Only the prefix is fixed, because the rest is the network layer's own text and may differ
    // between systems. The size check then makes sure that some text does follow.
    EXPECT_TRUE(importer.state().message().startsWith(QStringLiteral("Airtable network error: ")))
        << importer.state().message().toStdString();
    EXPECT_GT(importer.state().message().size(), QStringLiteral("Airtable network error: ").size());
}

TEST_F(AirtableImporter, SendsNoTokenOverPlainHTTPToAnotherHost)
{
    // The refusal comes while the URL is built, before a request exists. Names under .invalid are
    // reserved and do not resolve, so a request that was sent after all would end in the network
    // error message and fail the comparison. Plain HTTP to the local host is allowed, as the test
    // above gets past this point with it.
    Importer importer(QStringLiteral("http://example.invalid"));
    importer.setApiToken(QStringLiteral("t"));
    importer.setBaseID(QStringLiteral("appTest"));
    EXPECT_FALSE(awaitResult(importer.sync(root.path())).has_value());
    EXPECT_EQ(importer.state(), State::error(QStringLiteral("Could not build the Airtable API URL.")));
}

TEST_F(AirtableImporter, ABlankSettingStopsTheRunBeforeAnyRequest)
{
    serveFixtureBase();
    // The last case leaves both settings blank and expects the token message, because the token is
    // checked before the base ID.
    const struct {
        QString token;
        QString base;
        QString message;
    } cases[] = {
        { QStringLiteral(" \n\t "), QStringLiteral("appTest"),
            QStringLiteral("Airtable personal access token is required.") },
        { QStringLiteral("t"), QStringLiteral("   "), QStringLiteral("Airtable base ID is required.") },
        { QString(), QStringLiteral("\n"), QStringLiteral("Airtable personal access token is required.") },
    };
    for (const auto& c : cases) {
        auto importer = makeImporter(c.token, c.base);
        EXPECT_FALSE(importer->isConfigured());
        EXPECT_FALSE(runSync(*importer).has_value());
        EXPECT_EQ(importer->state(), State::error(c.message));
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // The export folder is not created either, so a run that cannot start leaves no trace on disk.
    EXPECT_FALSE(QFileInfo::exists(QDir(root.path()).filePath(QStringLiteral("Airtable"))));
}

TEST_F(AirtableImporter, AFailureOnTheSecondTableKeepsTheFirstFile)
{
    serveFixtureBase();
    // Only the reply for Districts is replaced. The schema and both Apartments pages still
    // succeed, so the first file is written before the failure: tables are saved as they are
    // finished and not together at the end.
    server.setRoute(districtsPath, LocalHttpServer::Route::reply(500, "down"));
    auto importer = makeImporter();
    EXPECT_FALSE(runSync(*importer).has_value());
    EXPECT_EQ(importer->state(), State::error(QStringLiteral("Airtable API returned HTTP 500. down")));
    EXPECT_EQ(filesBelow(root.path()), QStringList { QStringLiteral("Airtable/appTest/Apartments.csv") });
    EXPECT_EQ(
        fileBytes(folder() + QStringLiteral("/Apartments.csv")), airtableGolden(QStringLiteral("Apartments.csv")));
}

TEST_F(AirtableImporter, ABaseWithoutTablesGetsItsFolderAndNoFiles)
{
    // An empty list of tables is a valid base and ends in the done state. A schema without the
    // tables key is an error, so the two must not be treated alike.
    server.setRoute(schemaPath, LocalHttpServer::Route::reply(200, schemaWithTables({})));
    auto importer = makeImporter();
    const auto summary = runSync(*importer);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(*summary, (Importer::SyncSummary { 0, 0, folder() }));
    EXPECT_EQ(importer->state(), State::done(0, 0, folder()));
    // The folder is made even though nothing goes into it, so the path given in the summary
    // exists.
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_TRUE(filesBelow(root.path()).isEmpty());
}

TEST_F(AirtableImporter, TheBaseNameNamesTheFolderAndUnusableTablesAreSkipped)
{
    // Only tblA has both an id and a name that are strings. The second entry has a number as its
    // id and the third has no name; both are passed over without an error and left out of the
    // counts, which gives one table and one record.
    QJsonArray tables { tableEntry(QStringLiteral("tblA"), QStringLiteral("Q1/Q2: plan")),
        QJsonObject { { QStringLiteral("id"), 7 }, { QStringLiteral("name"), QStringLiteral("numeric id") } },
        QJsonObject { { QStringLiteral("id"), QStringLiteral("tblB") } } };
    server.setRoute(
        schemaPath, LocalHttpServer::Route::reply(200, schemaWithTables(tables, QStringLiteral("Team: Plans"))));
    server.setRoute(QStringLiteral("/v0/appTest/tblA"), LocalHttpServer::Route::reply(200, recordsPage(1)));
    auto importer = makeImporter();
    ASSERT_TRUE(runSync(*importer).has_value());
    EXPECT_EQ(importer->state(), State::done(1, 1, folder(QStringLiteral("Team- Plans"))));
    EXPECT_EQ(filesBelow(root.path()), QStringList { QStringLiteral("Airtable/Team- Plans/Q1-Q2- plan.csv") });
}

// --- Names that would lead out of the folder, shared file names, endless paging ------------------

TEST_F(AirtableImporter, ABaseIDStaysOneSegmentOfTheRequestPath)
{
    // The slashes of the base ID ../../x are sent as %2F, so the whole ID remains one path segment
    // and the two dots do not move the request to another path. The same escaping has to hold for
    // the records request below.
    server.setRoute(QStringLiteral("/v0/meta/bases/..%2F..%2Fx/tables"),
        LocalHttpServer::Route::reply(
            200, schemaWithTables({ tableEntry(QStringLiteral("tbl1"), QStringLiteral("..")) }, QStringLiteral(".."))));
    server.setRoute(QStringLiteral("/v0/..%2F..%2Fx/tbl1"), LocalHttpServer::Route::reply(200, recordsPage(1)));
    auto importer = makeImporter(QStringLiteral("t"), QStringLiteral("../../x"));
    ASSERT_TRUE(runSync(*importer).has_value())
        << importer->state().message().toStdString() << " " << server.requestedPaths().join(u' ').toStdString();
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path(), QStringLiteral("/v0/meta/bases/..%2F..%2Fx/tables"));
    EXPECT_EQ(server.requests()[1].path(), QStringLiteral("/v0/..%2F..%2Fx/tbl1"));
    // A base and a table named ".." stay inside the export folder.
    EXPECT_EQ(filesBelow(root.path()), QStringList { QStringLiteral("Airtable/Airtable/Airtable.csv") });
}

TEST_F(AirtableImporter, TablesWhoseNamesMeetGetNumberedFiles)
{
    // All three names turn into A-B. The first table keeps that name and the later ones get -2 and
    // -3 in schema order. Their record counts are 1, 2 and 3, so the line counts of 2, 3 and 4,
    // headers included, show which table went into which file.
    QJsonArray tables { tableEntry(QStringLiteral("tbl1"), QStringLiteral("A/B")),
        tableEntry(QStringLiteral("tbl2"), QStringLiteral("A:B")),
        tableEntry(QStringLiteral("tbl3"), QStringLiteral("A|B")) };
    server.setRoute(schemaPath, LocalHttpServer::Route::reply(200, schemaWithTables(tables)));
    server.setRoute(QStringLiteral("/v0/appTest/tbl1"), LocalHttpServer::Route::reply(200, recordsPage(1)));
    server.setRoute(QStringLiteral("/v0/appTest/tbl2"), LocalHttpServer::Route::reply(200, recordsPage(2)));
    server.setRoute(QStringLiteral("/v0/appTest/tbl3"), LocalHttpServer::Route::reply(200, recordsPage(3)));
    auto importer = makeImporter();
    ASSERT_TRUE(runSync(*importer).has_value());
    EXPECT_EQ(importer->state(), State::done(3, 6, folder()));
    // The order is that of the sort in filesBelow(), not of the tables: a hyphen comes before a
    // full stop, which puts A-B.csv last.
    EXPECT_EQ(filesBelow(folder()),
        (QStringList { QStringLiteral("A-B-2.csv"), QStringLiteral("A-B-3.csv"), QStringLiteral("A-B.csv") }));
    EXPECT_EQ(fileBytes(folder() + QStringLiteral("/A-B.csv")).count('\n'), 2);
    EXPECT_EQ(fileBytes(folder() + QStringLiteral("/A-B-2.csv")).count('\n'), 3);
    EXPECT_EQ(fileBytes(folder() + QStringLiteral("/A-B-3.csv")).count('\n'), 4);
}

TEST_F(AirtableImporter, ARepeatedOffsetStopsTheRunAndKeepsEarlierFiles)
{
    QJsonArray tables { tableEntry(QStringLiteral("tbl1"), QStringLiteral("First")),
        tableEntry(QStringLiteral("tbl2"), QStringLiteral("Looping")) };
    server.setRoute(schemaPath, LocalHttpServer::Route::reply(200, schemaWithTables(tables)));
    server.setRoute(QStringLiteral("/v0/appTest/tbl1"), LocalHttpServer::Route::reply(200, recordsPage(1)));
    // The offsets run A, B, A. The third page repeats an offset that is not the latest one, so
    // comparing with the previous page alone would not notice the loop; the earlier offsets of the
    // table have to be remembered too.
    server.setReplies(QStringLiteral("/v0/appTest/tbl2"),
        { LocalHttpServer::Route::reply(200, recordsPage(1, QStringLiteral("A"))),
            LocalHttpServer::Route::reply(200, recordsPage(1, QStringLiteral("B"))),
            LocalHttpServer::Route::reply(200, recordsPage(1, QStringLiteral("A"))) });
    auto importer = makeImporter();
    EXPECT_FALSE(runSync(*importer).has_value());
    EXPECT_EQ(importer->state(), State::error(QStringLiteral("Airtable repeated a page offset; the export stopped.")));
    // One request for the schema, one for First and three for Looping. A sixth would mean that the
    // repeated offset had been followed.
    EXPECT_EQ(server.requests().size(), 5);
    // The records already fetched for Looping are not left behind as a partial file.
    EXPECT_EQ(filesBelow(folder()), QStringList { QStringLiteral("First.csv") });
}

// --- Settings ------------------------------------------------------------------------------------

TEST_F(AirtableImporter, StoresTheTokenInTheKeyringWithoutInteractionAndTheBaseIDUntrimmed)
{
    Importer importer(server.baseAddress());
    importer.setApiToken(QStringLiteral("patX.1"));
    importer.setBaseID(QStringLiteral(" app1 \n"));
    // A stored token is found again by exactly this pair of strings, so a change to either would
    // leave tokens stored earlier unread.
    const FakeSecretStore::Key key { AppIdentity::bundleIdentifier(), QStringLiteral("airtablePersonalAccessToken") };
    // The write finishes after setApiToken() has returned, so the test has to wait for the item
    // before it can look at it.
    ASSERT_TRUE(spinUntil([&] { return store->itemsSnapshot().count(key) == 1; }));
    EXPECT_EQ(store->itemsSnapshot().at(key), QByteArray("patX.1"));
    for (const auto& call : store->callsSnapshot()) {
        EXPECT_FALSE(call.allowUserInteraction);
    }
    // The base ID is saved with its space and line feed. Trimming happens where the value is used,
    // which is why the importer still counts as configured.
    EXPECT_EQ(UserDefaults::standard()->string(QStringLiteral("airtableBaseID")), QStringLiteral(" app1 \n"));
    EXPECT_TRUE(importer.isConfigured());

    // An emptied token removes the item; a new importer reads the base ID back.
    importer.setApiToken(QString());
    ASSERT_TRUE(spinUntil([&] { return store->itemsSnapshot().count(key) == 0; }));
    EXPECT_FALSE(importer.isConfigured());
    Importer reopened(server.baseAddress());
    EXPECT_EQ(reopened.baseID(), QStringLiteral(" app1 \n"));
    EXPECT_TRUE(reopened.apiToken().isEmpty());
}

TEST_F(AirtableImporter, LoadsTheStoredTokenOnceWithoutWritingItBack)
{
    const FakeSecretStore::Key key { AppIdentity::bundleIdentifier(), QStringLiteral("airtablePersonalAccessToken") };
    // Put straight into the fake, so this item does not show up among the operations compared at
    // the end.
    store->items[key] = "stored";
    Importer importer(server.baseAddress());
    // Building an importer does not bring in the stored token. It stays empty until
    // loadStoredKeyIfNeeded() is called and its result has arrived.
    EXPECT_TRUE(importer.apiToken().isEmpty());
    importer.loadStoredKeyIfNeeded();
    ASSERT_TRUE(spinUntil([&] { return importer.apiToken() == QStringLiteral("stored"); }));
    EXPECT_TRUE(importer.didLoadStoredKey());
    EXPECT_FALSE(importer.isLoadingStoredKey());

    // Emptying the token starts a removal. If the call after it read the store again, it could run
    // ahead of that removal and bring the old token back.
    importer.setApiToken(QString());
    importer.loadStoredKeyIfNeeded();
    ASSERT_TRUE(spinUntil([&] { return store->itemsSnapshot().count(key) == 0; }));
    // Lets results that are already queued reach the importer, so that a late second load would be
    // seen by the next check.
    drainEvents();
    EXPECT_TRUE(importer.apiToken().isEmpty()) << "loaded once only";
    // One read for the load and one removal for the emptied token. A write between them would mean
    // that the loaded token had been stored again as if the user had entered it.
    EXPECT_EQ(
        store->operations(), (std::vector { FakeSecretStore::Operation::copy, FakeSecretStore::Operation::remove }));
}

TEST_F(AirtableImporter, TellsWhenTheLatestStoreOfTheTokenFailed)
{
    Importer importer(server.baseAddress());
    // With the store locked the write fails, but the flag turns true only when the result has come
    // back, hence the wait. It speaks of the latest store alone: the later write of t2 succeeds
    // and clears it.
    store->locked = true;
    importer.setApiToken(QStringLiteral("t"));
    ASSERT_TRUE(spinUntil([&] { return importer.tokenStoreFailed(); }));
    // Unlocked only after the first write has reported its failure; unlocking earlier could let
    // that write succeed.
    store->locked = false;
    importer.setApiToken(QStringLiteral("t2"));
    EXPECT_TRUE(spinUntil([&] { return !importer.tokenStoreFailed(); }));
}

TEST_F(AirtableImporter, IsConfiguredOnlyWithBothSettingsAfterTrimming)
{
    const struct {
        QString token;
        QString base;
        bool configured;
    } cases[] = {
        { QString(), QString(), false },
        { QStringLiteral("t"), QString(), false },
        { QString(), QStringLiteral("app"), false },
        { QStringLiteral(" \n"), QStringLiteral("app"), false },
        { QStringLiteral("t"), QStringLiteral("\t\r\n"), false },
        { QStringLiteral(" t "), QStringLiteral("\napp\n"), true },
    };
    for (const auto& c : cases) {
        Importer importer;
        // Set even when the case has an empty value. A new importer starts with the base ID saved
        // by the pass before it, so a case that skipped this call would inherit that one.
        importer.setBaseID(c.base);
        importer.setApiToken(c.token);
        EXPECT_EQ(importer.isConfigured(), c.configured) << c.token.toStdString() << "|" << c.base.toStdString();
    }
    BackgroundWork::pool()->waitForDone();
}

// --- Pure rules ----------------------------------------------------------------------------------

TEST_F(AirtableImporter, SafeFilenameReplacesSeparatorsAndNamesNothingAirtable)
{
    // Each unusable character becomes one hyphen and runs are not merged, so a carriage return
    // with a line feed gives two. The line separator and the zero-width space in the table count
    // as unusable too, while accents and symbols stay. Outer spaces are removed. If the result is
    // empty, one dot or two dots, the name Airtable is used, since those cannot name a file; three
    // dots with a letter after them can, and are kept.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("Q1/Q2: plan"), QStringLiteral("Q1-Q2- plan") },
        { QStringLiteral("??"), QStringLiteral("--") },
        { QStringLiteral("   "), QStringLiteral("Airtable") },
        { QString(), QStringLiteral("Airtable") },
        { QStringLiteral(".."), QStringLiteral("Airtable") },
        { QStringLiteral(" . "), QStringLiteral("Airtable") },
        { QStringLiteral("a\tb"), QStringLiteral("a-b") },
        { QStringLiteral("\\%*|\"<>"), QStringLiteral("-------") },
        { QStringLiteral("a\r\nb"), QStringLiteral("a--b") },
        { QStringLiteral("x\u2028y\u200Bz"), QStringLiteral("x-y-z") },
        { QStringLiteral("  Café ✓ "), QStringLiteral("Café ✓") },
        { QStringLiteral("...x"), QStringLiteral("...x") },
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(Importer::safeFilename(name).toStdString(), expected.toStdString()) << name.toStdString();
    }
}

TEST_F(AirtableImporter, EscapeCSVQuotesOnlyWhereNeeded)
{
    // A comma, a double quote, a line feed or a carriage return puts the text in quotes, and
    // quotes inside it are doubled. A semicolon separates nothing in these files, so it needs
    // none.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("plain"), QStringLiteral("plain") },
        { QString(), QString() },
        { QStringLiteral("a,b"), QStringLiteral("\"a,b\"") },
        { QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"") },
        { QStringLiteral("line\nbreak"), QStringLiteral("\"line\nbreak\"") },
        { QStringLiteral("cr\rhere"), QStringLiteral("\"cr\rhere\"") },
        { QStringLiteral("semi;colon"), QStringLiteral("semi;colon") },
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Importer::escapeCSV(text).toStdString(), expected.toStdString());
    }
}

TEST_F(AirtableImporter, CsvValueWritesEachKindOfValue)
{
    // A QJsonDocument holds an array or an object at its top, so a bare value is wrapped in a list
    // and taken out again.
    const auto parse
        = [](const char* json) { return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0); };
    // Undefined and null both give an empty cell and cannot be told apart in the file. Booleans
    // become 1 and 0. Lists and objects are written as compact JSON with their keys sorted, so b
    // before a in the input comes out as a before b. Slashes are escaped in that JSON only; a
    // plain string keeps its slash as it is.
    const std::pair<QJsonValue, QString> cases[] = {
        { QJsonValue(QJsonValue::Undefined), QString() },
        { parse("null"), QString() },
        { parse("\"text / as is\""), QStringLiteral("text / as is") },
        { parse("3"), QStringLiteral("3") },
        { parse("2.5"), QStringLiteral("2.5") },
        { parse("-0.1"), QStringLiteral("-0.1") },
        { parse("true"), QStringLiteral("1") },
        { parse("false"), QStringLiteral("0") },
        { parse(R"(["x","y"])"), QStringLiteral(R"(["x","y"])") },
        { parse(R"({"b":"c/d","a":1})"), QStringLiteral(R"({"a":1,"b":"c\/d"})") },
        { parse(R"([{"z":true,"y":[null,false,1.5]},"q\"\\\n"])"),
            QStringLiteral(R"([{"y":[null,false,1.5],"z":true},"q\"\\\n"])") },
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(Importer::csvValue(value).toStdString(), expected.toStdString());
    }
    // Inside a file a list is quoted with its quotes doubled.
    EXPECT_EQ(Importer::escapeCSV(Importer::csvValue(parse(R"(["x","y"])"))), QStringLiteral(R"("[""x"",""y""]")"));
}

TEST_F(AirtableImporter, CsvAddsExtraFieldsAfterTheSchemaAndLeavesMissingCellsEmpty)
{
    // The schema fields come first, and Notes keeps its column although no record fills it. Other
    // fields follow in the order of the records that bring them in, sorted by name within one
    // record: rec1 adds Tags, rec3 adds Extra and then Zeta although Zeta stands first in its
    // JSON, and the last record adds Done.
    const QJsonArray records = QJsonDocument::fromJson(R"([
        {"id":"rec1","createdTime":"t1","fields":{"Name":"One","Tags":["x","y"]}},
        {"id":"rec2","createdTime":"t2"},
        {"id":"rec3","createdTime":"t3","fields":{"Zeta":"z","Extra":"e, f","Name":"Three"}},
        {"id":5,"fields":{"Done":true}}
    ])")
                                   .array();
    QList<QJsonObject> list;
    for (const QJsonValue& record : records) {
        list.append(record.toObject());
    }
    // There are eight columns, so each row has seven separating commas even when its record has no
    // fields. The last record has a number as its id and no createdTime, which leaves both cells
    // empty.
    EXPECT_EQ(Importer::csv(list, { QStringLiteral("Name"), QStringLiteral("Notes") }).toStdString(),
        "id,createdTime,Name,Notes,Tags,Extra,Zeta,Done\n"
        "rec1,t1,One,,\"[\"\"x\"\",\"\"y\"\"]\",,,\n"
        "rec2,t2,,,,,,\n"
        "rec3,t3,Three,,,\"e, f\",z,\n"
        ",,,,,,,1\n");
    EXPECT_EQ(Importer::csv({}, { QStringLiteral("Name") }), QStringLiteral("id,createdTime,Name\n"));
}

TEST_F(AirtableImporter, ApiErrorMessageCutsThePlainBodyAt240Characters)
{
    // Each pass adds an e and a combining accent, two QChars that make one visible character. The
    // limit counts visible characters, so 240 of them keep 480 QChars; a cut by QChars would keep
    // only 120 letters.
    QString accented;
    for (int i = 0; i < 300; ++i) {
        accented += QStringLiteral("e\u0301");
    }
    const QUrl url(QStringLiteral("https://api.airtable.com/v0/app/tbl"));
    EXPECT_EQ(Importer::apiErrorMessage(500, accented.toUtf8(), url),
        QStringLiteral("Airtable API returned HTTP 500. ") + accented.left(480));
    // Bytes that are not valid UTF-8 cause the whole body to be dropped, the readable part at its
    // end included.
    EXPECT_EQ(Importer::apiErrorMessage(500, QByteArray("\xff\xfe bad"), url),
        QStringLiteral("Airtable API returned HTTP 500. "));
    // A type without a message falls to the plain form.
    const QByteArray typeOnly = R"({"error":{"type":"TYPE"}})";
    EXPECT_EQ(Importer::apiErrorMessage(422, typeOnly, url),
        QStringLiteral("Airtable API returned HTTP 422. ") + QString::fromUtf8(typeOnly));
}

} // namespace
