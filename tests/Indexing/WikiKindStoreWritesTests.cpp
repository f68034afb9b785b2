// The writing side of the kind registry: adding kinds, the pending proposals, the change notice,
// and the records' JSON forms.
#include "Indexing/WikiKindStore.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/InternetDateTime.h"
#include "Support/Notifications.h"

#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Has no fraction of a second, because the stored form keeps whole seconds and the tests compare
// reread records with the originals for equality.
const QDateTime march4 = *InternetDateTime::parse(QStringLiteral("2025-03-04T09:15:00Z"));

// An empty slug is allowed here and leaves it to addKind to derive one from the display name, as
// "Client Projects" gives "client-projects". Hint and creation date are fixed, so specs from this
// helper differ just in the four arguments.
WikiKindSpec kind(const QString& slug, const QString& displayName, const QString& noun = QStringLiteral("vendor"),
    const QString& icon = QStringLiteral("shippingbox"))
{
    return WikiKindSpec { slug, displayName, noun, icon, QStringLiteral("A company we buy from."), march4 };
}

// Takes the default noun and icon. The slug of the inner spec also identifies the proposal, which
// is how a proposal is matched with a kind of the same name.
WikiKindProposal proposal(const QString& slug, const QString& displayName)
{
    return WikiKindProposal { kind(slug, displayName), QStringLiteral("Many meetings name them."), march4 };
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper alone; the
// calling test runs on with the failure recorded.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing folders, and in a fresh archive the parent folder may not be
    // there yet.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed, and so flushed, when it goes out of scope; the store can read the bytes
    // as soon as the helper has returned.
    file.write(bytes);
}

// Keeps the order of the list, so a comparison with the result checks the order of the kinds as
// well as their presence.
QStringList slugsOf(const QList<WikiKindSpec>& kinds)
{
    QStringList slugs;
    for (const WikiKindSpec& kindSpec : kinds) {
        slugs.append(kindSpec.slug);
    }
    return slugs;
}

QStringList slugsOf(const QList<WikiKindProposal>& proposals)
{
    QStringList slugs;
    for (const WikiKindProposal& proposal : proposals) {
        slugs.append(proposal.kindSpec.slug);
    }
    return slugs;
}

// A temporary archive whose store is the shared one, and the change notices it posts (each
// observer call reads the store's kinds again, as the main window does).
class WikiKindStoreWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Delivers notices still queued from an earlier test before the observer is connected;
        // otherwise they would be counted in this one.
        drainEvents();
        // setShared hands back the store it replaces, which TearDown puts back. The observer below
        // reads through shared(), so the store has to be in place before a notice arrives.
        previous = WikiKindStore::setShared(store);
        // No receiver object is given, so Qt cannot end the connection when the fixture is
        // destroyed. The lambda holds this, which makes the disconnect in TearDown necessary.
        connection = QObject::connect(&Notifications::instance(), &Notifications::wikiKindsChanged,
            [this] { kindsSeenByObservers.append(slugsOf(WikiKindStore::shared()->allKinds())); });
    }
    void TearDown() override
    {
        // Comes first, so that a notice still waiting in the event queue can no longer reach a
        // fixture that is about to go away.
        QObject::disconnect(connection);
        WikiKindStore::setShared(previous);
    }

    QString indexes() const { return MarkdownArchivePaths::indexesRoot(dir.path()); }
    // Runs the event loop first, because notices are queued. The result is a running total since
    // the last clear of the list, not the number since the last call: after one add and one save
    // it is 2.
    int notices()
    {
        drainEvents();
        return int(kindsSeenByObservers.size());
    }

    // Must stay above the store, whose initialiser calls dir.path(); members are initialised in
    // the order of their declaration.
    QTemporaryDir dir;
    // The store asks a function for the archive folder. This one holds its own copy of the path
    // and does not refer back to the fixture.
    std::shared_ptr<WikiKindStore> store = std::make_shared<WikiKindStore>([path = dir.path()] { return path; });
    std::shared_ptr<WikiKindStore> previous;
    QMetaObject::Connection connection;
    // One entry for each notice, with the slugs an observer could read at that moment. This shows
    // both how many notices came and whether the change was already visible.
    QList<QStringList> kindsSeenByObservers;
};

} // namespace

// Follows one successful add through its results: the derived slug, the folder, the stored record,
// the proposal that goes away and the single notice, although both the kinds and the proposals
// change.
TEST_F(WikiKindStoreWrites, ANameAloneBecomesAKindWithItsFolderAndDropsItsProposal)
{
    // The first proposal has the slug the new kind will get, the second does not and has to
    // survive. Saving posts a notice of its own, which is cleared so that the count starts from
    // zero again.
    store->saveProposals({ proposal(QStringLiteral("client-projects"), QStringLiteral("Client Projects")),
        proposal(QStringLiteral("vendors"), QStringLiteral("Vendors")) });
    ASSERT_EQ(notices(), 1);
    kindsSeenByObservers.clear();

    // The empty slug makes the store derive one. The call goes through shared() while the checks
    // below use store; both are the same object.
    const auto added = WikiKindStore::shared()->addKind(
        kind(QString(), QStringLiteral("Client Projects"), QStringLiteral("project"), QStringLiteral("briefcase")));
    ASSERT_TRUE(added.has_value()) << WikiKindStore::errorDescription(added.error()).toStdString();
    // The notice is queued: nobody hears of it before the call has returned and the lock is free.
    EXPECT_TRUE(kindsSeenByObservers.isEmpty());
    EXPECT_EQ(notices(), 1);
    // The built-in people kind comes first and added kinds follow. That the observer saw the new
    // slug proves the change was readable before the notice arrived.
    EXPECT_EQ(
        kindsSeenByObservers.first(), (QStringList { QStringLiteral("people"), QStringLiteral("client-projects") }));

    EXPECT_TRUE(QFileInfo(indexes() + QStringLiteral("/client-projects")).isDir());
    EXPECT_EQ(slugsOf(store->proposals()), QStringList { QStringLiteral("vendors") });
    const WikiKindSpec stored = store->kindSpec(QStringLiteral("client-projects"));
    EXPECT_EQ(stored,
        (WikiKindSpec { QStringLiteral("client-projects"), QStringLiteral("Client Projects"), QStringLiteral("project"),
            QStringLiteral("briefcase"), QStringLiteral("A company we buy from."), march4 }));

    // A fresh store reads the same kind back from the file.
    WikiKindStore reread([path = dir.path()] { return path; });
    EXPECT_EQ(reread.allKinds(), (QList<WikiKindSpec> { WikiKindSpec::people(), stored }));
}

// Sets up one kind, then tries names that clash with it or with the built-in one, or that give no
// usable slug. The two files, the folders and the notice count must be the same afterwards as
// before.
TEST_F(WikiKindStoreWrites, RefusedNamesStoreAndPostNothing)
{
    ASSERT_TRUE(store->addKind(kind(QStringLiteral("vendors"), QStringLiteral("Vendors"))).has_value());
    ASSERT_EQ(notices(), 1);
    const QByteArray kindsBefore = fileContents(store->kindsURL());
    const QByteArray proposalsBefore = fileContents(store->proposalsURL());
    // With an empty slug the display name is tested, otherwise the slug. Either is normalised
    // before the comparison: " VENDORS " and the slug "Vendors" both become "vendors". A duplicate
    // error carries the normalised slug, while an invalid one carries the text as given, such as
    // "!!!".
    const struct {
        const char* slug;
        const char* displayName;
        WikiKindStore::StoreError error;
        const char* description;
    } cases[] = {
        { "", "People", WikiKindStore::StoreError::duplicateSlug(QStringLiteral("people")),
            "A wiki named 'people' already exists." },
        { "", " VENDORS ", WikiKindStore::StoreError::duplicateSlug(QStringLiteral("vendors")),
            "A wiki named 'vendors' already exists." },
        { "Vendors", "Suppliers", WikiKindStore::StoreError::duplicateSlug(QStringLiteral("vendors")),
            "A wiki named 'vendors' already exists." },
        { "", "!!!", WikiKindStore::StoreError::invalidSlug(QStringLiteral("!!!")), "'!!!' isn't a usable wiki name." },
        { "", "untitled", WikiKindStore::StoreError::invalidSlug(QStringLiteral("untitled")),
            "'untitled' isn't a usable wiki name." },
        { "", "", WikiKindStore::StoreError::invalidSlug(QString()), "'' isn't a usable wiki name." },
    };
    for (const auto& c : cases) {
        const auto added = store->addKind(kind(QString::fromUtf8(c.slug), QString::fromUtf8(c.displayName)));
        ASSERT_FALSE(added.has_value()) << c.displayName;
        // The error is either a StoreError, for a refused name, or a QString with a message, for
        // trouble with a file. Callers have to tell the two apart.
        const auto* refusal = std::get_if<WikiKindStore::StoreError>(&added.error());
        ASSERT_NE(refusal, nullptr) << c.displayName;
        EXPECT_EQ(*refusal, c.error) << c.displayName;
        EXPECT_EQ(WikiKindStore::errorDescription(added.error()), QString::fromUtf8(c.description));
    }
    // Still the one notice from adding vendors during the setup.
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(fileContents(store->kindsURL()), kindsBefore);
    EXPECT_EQ(fileContents(store->proposalsURL()), proposalsBefore);
    // A folder made before the name was checked would show up here next to vendors.
    EXPECT_EQ(QDir(indexes()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList { QStringLiteral("vendors") });
}

// Icons outside the allowed list become "folder". A noun that is empty or all white space becomes
// "entry", but any other noun is kept as typed: "Market" keeps its capital and " vendor " its
// spaces.
TEST_F(WikiKindStoreWrites, IconsAndNounsAreNormalised)
{
    const struct {
        const char* name;
        const char* icon;
        const char* noun;
        const char* storedIcon;
        const char* storedNoun;
    } cases[] = {
        { "Teams", "person.3", "team", "folder", "team" },
        { "Ideas", "", "idea", "folder", "idea" },
        { "Launches", "rocket", "launch", "folder", "launch" },
        { "Markets", "globe", "Market", "globe", "Market" },
        { "Blanks", "tag", "   ", "tag", "entry" },
        { "Tabs", "tag", " \t ", "tag", "entry" },
        { "Empties", "tag", "", "tag", "entry" },
        { "Vendors", "tag", " vendor ", "tag", " vendor " },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store
                        ->addKind(kind(
                            QString(), QString::fromUtf8(c.name), QString::fromUtf8(c.noun), QString::fromUtf8(c.icon)))
                        .has_value())
            << c.name;
    }
    // Reads from disk through a second store, so the checks see what was written and not what the
    // first store may hold in memory.
    WikiKindStore reread([path = dir.path()] { return path; });
    for (const auto& c : cases) {
        // The kinds were added without a slug, so the same slug function is used to find them
        // again.
        const WikiKindSpec kindSpec
            = reread.kindSpec(MarkdownArchivePaths::slugForIndexEntry(QString::fromUtf8(c.name)));
        EXPECT_EQ(kindSpec.displayName, QString::fromUtf8(c.name));
        EXPECT_EQ(kindSpec.iconSystemName, QString::fromUtf8(c.storedIcon)) << c.name;
        EXPECT_EQ(kindSpec.entityNoun, QString::fromUtf8(c.storedNoun)) << c.name;
    }
    // The eight cases and the built-in people kind make 9. A smaller number would mean that two
    // names had shared a slug or that a record was lost.
    EXPECT_EQ(reread.allKinds().size(), 1 + qsizetype(std::size(cases)));
}

// Reading and writing treat such a file differently. Reading falls back to the built-in kind
// alone, but adding must fail, since writing that short list back would wipe out what the user
// still has in the file.
TEST_F(WikiKindStoreWrites, AnUndecodableKindsFileIsNeverWrittenOver)
{
    // Well-formed JSON, but the record lacks keys such as the noun and the creation date. One
    // incomplete record is enough to make the whole file undecodable.
    const QByteArray kept = R"([{"slug": "vendors", "displayName": "Vendors"}])";
    writeBytes(store->kindsURL(), kept);
    ASSERT_EQ(slugsOf(store->allKinds()), QStringList { QStringLiteral("people") });

    const auto added = store->addKind(kind(QString(), QStringLiteral("Companies")));
    ASSERT_FALSE(added.has_value());
    const QString* fileError = std::get_if<QString>(&added.error());
    ASSERT_NE(fileError, nullptr);
    EXPECT_TRUE(fileError->contains(store->kindsURL())) << fileError->toStdString();
    EXPECT_TRUE(fileError->contains(QStringLiteral("unreadable")));
    EXPECT_EQ(fileContents(store->kindsURL()), kept);
    // The failed add must leave no traces: no folder for the kind, no proposals file and no
    // notice.
    EXPECT_FALSE(QFileInfo::exists(indexes() + QStringLiteral("/companies")));
    EXPECT_FALSE(QFileInfo::exists(store->proposalsURL()));
    EXPECT_EQ(notices(), 0);
}

TEST_F(WikiKindStoreWrites, AFileInPlaceOfTheIndexFolderGivesTheWriteError)
{
    // With a plain file where the folder should be, no folder for a kind can be created below it.
    writeBytes(indexes(), "not a folder");
    const auto added = store->addKind(kind(QString(), QStringLiteral("Companies")));
    ASSERT_FALSE(added.has_value());
    // The message alternative of the error, not a StoreError: the name was fine and the disk was
    // the obstacle.
    ASSERT_TRUE(std::holds_alternative<QString>(added.error()));
    EXPECT_FALSE(std::get<QString>(added.error()).isEmpty());
    EXPECT_EQ(fileContents(indexes()), QByteArray("not a folder"));
    // The kind must not linger in the store after the failed write, or the list would show
    // something no file holds.
    EXPECT_EQ(slugsOf(store->allKinds()), QStringList { QStringLiteral("people") });
    EXPECT_EQ(notices(), 0);
}

TEST_F(WikiKindStoreWrites, SavedProposalsLeaveOutExistingKinds)
{
    ASSERT_TRUE(store->addKind(kind(QStringLiteral("vendors"), QStringLiteral("Vendors"))).has_value());
    ASSERT_EQ(notices(), 1);
    // People is built in and vendors was just added, so the first and third are left out; the
    // second and fourth stay, in their given order.
    const QList<WikiKindProposal> given { proposal(QStringLiteral("people"), QStringLiteral("People")),
        proposal(QStringLiteral("companies"), QStringLiteral("Companies")),
        proposal(QStringLiteral("vendors"), QStringLiteral("Vendors")),
        proposal(QStringLiteral("projects"), QStringLiteral("Projects")) };
    store->saveProposals(given);
    EXPECT_EQ(notices(), 2);
    EXPECT_EQ(store->proposals(), (QList<WikiKindProposal> { given[1], given[3] }));

    // Both files: pretty-printed, keys sorted, whole-second dates, never the built-in kind.
    for (const QString& path : { store->kindsURL(), store->proposalsURL() }) {
        const QByteArray bytes = fileContents(path);
        EXPECT_TRUE(bytes.contains("\"createdAt\": \"2025-03-04T09:15:00Z\"")) << path.toStdString();
        EXPECT_FALSE(bytes.contains("\"people\"")) << path.toStdString();
        // One kind with a line for each bracket, brace and key takes 2 + 2 + 6 = 10 lines, so more
        // than 8 line breaks rule out the compact form.
        EXPECT_GT(bytes.count('\n'), 8);
        // Each search finds the first occurrence, so the positions compared belong to the first
        // record in the file.
        const qsizetype createdAt = bytes.indexOf("\"createdAt\"");
        EXPECT_LT(createdAt, bytes.indexOf("\"displayName\""));
        EXPECT_LT(bytes.indexOf("\"extractionHint\""), bytes.indexOf("\"iconSystemName\""));
        EXPECT_LT(bytes.indexOf("\"iconSystemName\""), bytes.indexOf("\"slug\""));
    }
    EXPECT_LT(fileContents(store->proposalsURL()).indexOf("\"proposedAt\""),
        fileContents(store->proposalsURL()).indexOf("\"rationale\""));
    WikiKindStore reread([path = dir.path()] { return path; });
    EXPECT_EQ(reread.proposals(), store->proposals());
    EXPECT_EQ(reread.allKinds(), store->allKinds());

    // An empty list is written as an empty array; the file is not deleted. The save posts a notice
    // like any other, which brings the total to 3.
    store->saveProposals({});
    EXPECT_EQ(fileContents(store->proposalsURL()).trimmed(), QByteArray("[]"));
    EXPECT_TRUE(store->proposals().isEmpty());
    EXPECT_EQ(notices(), 3);
}

TEST_F(WikiKindStoreWrites, RemovingAProposalAlwaysRewritesAndPosts)
{
    // Written by hand in another layout, so that a rewrite shows.
    writeBytes(store->proposalsURL(),
        QJsonDocument(QJsonArray { proposal(QStringLiteral("companies"), QStringLiteral("Companies")).toJson(),
                          proposal(QStringLiteral("projects"), QStringLiteral("Projects")).toJson() })
            .toJson(QJsonDocument::Compact));
    const QByteArray before = fileContents(store->proposalsURL());
    // Matches neither proposal, so the list stays the same. The file still changes from the
    // compact layout to the store's own, and a notice goes out.
    store->removeProposal(QStringLiteral("unknown"));
    EXPECT_EQ(notices(), 1);
    EXPECT_NE(fileContents(store->proposalsURL()), before);
    EXPECT_EQ(slugsOf(store->proposals()), (QStringList { QStringLiteral("companies"), QStringLiteral("projects") }));

    store->removeProposal(QStringLiteral("companies"));
    EXPECT_EQ(notices(), 2);
    EXPECT_EQ(slugsOf(store->proposals()), QStringList { QStringLiteral("projects") });
}

// A slug doubles as a folder name. A complete record with an unsuitable slug is skipped on its own
// and its neighbours are kept, unlike a record with missing keys, which makes the whole file
// undecodable.
TEST_F(WikiKindStoreWrites, KindsWhoseSlugCannotBeTheirOwnFolderAreDroppedOnReading)
{
    QStringList elements;
    for (const char* slug : { "../x", "a/b", "_cards", ".hidden", "", "a b", "vendors", "café-ü" }) {
        elements.append(
            QString::fromUtf8(QJsonDocument(kind(QString::fromUtf8(slug), QStringLiteral("X")).toJson()).toJson()));
    }
    // Joins the separate objects into one array by hand. The line breaks that the printer adds to
    // each object do no harm in JSON.
    writeBytes(store->kindsURL(), (QLatin1Char('[') + elements.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8());
    // Of the eight slugs two remain. Letters outside ASCII are accepted, while a slash, a space, a
    // leading dot or underscore and the empty slug are not.
    EXPECT_EQ(slugsOf(store->allKinds()),
        (QStringList { QStringLiteral("people"), QStringLiteral("vendors"), QString::fromUtf8("café-ü") }));
    EXPECT_EQ(store->kindSpec(QStringLiteral("../x")), WikiKindSpec::fallback(QStringLiteral("../x")));
}

// The list is compared in order, so moving an icon fails the test as well as adding or removing
// one.
TEST(WikiKindSpec, OnlyTheTwelveIconsSurvive)
{
    const QStringList allowed { QStringLiteral("building.2"), QStringLiteral("briefcase"), QStringLiteral("folder"),
        QStringLiteral("lightbulb"), QStringLiteral("cpu"), QStringLiteral("banknote"),
        QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("person.2.wave.2"), QStringLiteral("shippingbox"),
        QStringLiteral("tag"), QStringLiteral("globe"), QStringLiteral("book") };
    EXPECT_EQ(WikiKindSpec::allowedIcons(), allowed);
    for (const QString& icon : allowed) {
        EXPECT_EQ(WikiKindSpec::coercedIcon(icon), icon);
    }
    // Matching is exact: a capital letter, a leading space or a mere beginning such as "building"
    // for "building.2" all lead to "folder".
    for (const char* icon : { "person.3", "", "rocket", "Folder", " tag", "building" }) {
        EXPECT_EQ(WikiKindSpec::coercedIcon(QString::fromUtf8(icon)), QStringLiteral("folder")) << icon;
    }
}

TEST(WikiKindSpec, JsonRoundTripsWithAWholeSecondUtcDate)
{
    const WikiKindSpec kindSpec = kind(QStringLiteral("vendors"), QStringLiteral("Vendors"));
    const QJsonObject json = kindSpec.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and says nothing
    // about the order in which toJson inserts them.
    EXPECT_EQ(json.keys(),
        (QStringList { QStringLiteral("createdAt"), QStringLiteral("displayName"), QStringLiteral("entityNoun"),
            QStringLiteral("extractionHint"), QStringLiteral("iconSystemName"), QStringLiteral("slug") }));
    EXPECT_EQ(json.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2025-03-04T09:15:00Z"));
    EXPECT_EQ(WikiKindSpec::fromJson(json), kindSpec);
}

TEST(WikiKindProposal, JsonRoundTripsAndNeedsEveryKey)
{
    const WikiKindProposal given = proposal(QStringLiteral("companies"), QStringLiteral("Companies"));
    QJsonObject json = given.toJson();
    EXPECT_EQ(json.keys(),
        (QStringList { QStringLiteral("kind"), QStringLiteral("proposedAt"), QStringLiteral("rationale") }));
    // Unknown keys are ignored on reading; the record still equals the original.
    json.insert(QStringLiteral("extra"), 1);
    EXPECT_EQ(WikiKindProposal::fromJson(json), given);
    EXPECT_EQ(given.id(), QStringLiteral("companies"));

    // Starts from a fresh copy on each call, so an object made here lacks exactly one key.
    const auto without = [&given](const char* key) {
        QJsonObject object = given.toJson();
        object.remove(QString::fromUtf8(key));
        return object;
    };
    QJsonObject kindWithoutDate = given.toJson();
    // toObject returns a copy, so the changed inner object has to be inserted again to take
    // effect.
    QJsonObject kindSpec = kindWithoutDate.value(QStringLiteral("kind")).toObject();
    kindSpec.remove(QStringLiteral("createdAt"));
    kindWithoutDate.insert(QStringLiteral("kind"), kindSpec);
    QJsonObject badDate = given.toJson();
    // A date without a time is refused, not read as midnight.
    badDate.insert(QStringLiteral("proposedAt"), QStringLiteral("2025-03-04"));
    QJsonObject nullRationale = given.toJson();
    // The key is present but null, which counts as little as a missing key; it is not read as
    // empty text.
    nullRationale.insert(QStringLiteral("rationale"), QJsonValue::Null);
    for (const QJsonObject& object :
        { without("kind"), without("rationale"), without("proposedAt"), kindWithoutDate, badDate, nullRationale }) {
        EXPECT_FALSE(WikiKindProposal::fromJson(object).has_value()) << QJsonDocument(object).toJson().toStdString();
    }
}
