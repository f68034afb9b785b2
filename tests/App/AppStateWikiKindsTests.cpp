// The application object's side of the wiki kinds: approving a kind through the main window's
// hook and asking the local model for suggestions.
#include "App/AppStateTestRig.h"
#include "App/WikiRoad.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/MeetingCardStore.h"
#include "Indexing/WikiKindStore.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/InternetDateTime.h"

namespace appstatetest {

namespace {

// The application object over an archive in the saved folder, with eight meeting cards and the
// shared kind registry pointed at the archive setting afresh.
class AppStateWikiKinds : public AppStateRig {
protected:
    // The archive folder is saved in the settings before the new registry is made and before any
    // card is written, so both refer to the same folder.
    void SetUp() override
    {
        AppStateRig::SetUp();
        archive = home.path() + QStringLiteral("/Archive");
        QDir().mkpath(archive);
        MeetingTranscriptSettings::saveSaveDirectory(archive);
        // setShared() returns the registry it replaces; it is kept so that TearDown can put it
        // back for other tests.
        previousStore = WikiKindStore::setShared(std::make_shared<WikiKindStore>());
        for (int day = 1; day <= 8; ++day) {
            MeetingCard card;
            // The day is padded to two digits, so the paths run from 2026-07-01/sync.md to
            // 2026-07-08/sync.md. Cards alone are written, without the notes they point to.
            card.meetingPath = QStringLiteral("2026-07-%1/sync.md").arg(day, 2, 10, QLatin1Char('0'));
            card.title = QStringLiteral("Sync");
            card.topics = { QStringLiteral("Pricing") };
            card.sourceModifiedAt = clock;
            card.generatedAt = clock;
            ASSERT_TRUE(MeetingCardStore::write(card, archive).has_value());
        }
        // The file is 440 bytes of repeated text: the tests that expect a reply script it through
        // llm.replyPieces.
        models.place(LocalCleanupModelKinds::wikiDefault, QByteArray("wiki model ").repeated(40));
    }
    // The order matters: the object goes first, then its queued work is drained while this test's
    // registry is still the shared one, and only then does the earlier registry return.
    void TearDown() override
    {
        appState.reset();
        drainEvents();
        WikiKindStore::setShared(previousStore);
        AppStateRig::TearDown();
    }

    // Just the display name varies between these specs, so differing results of an approval come
    // from the name.
    static WikiKindSpec named(const QString& displayName)
    {
        return WikiKindSpec { QString(), displayName, QStringLiteral("vendor"), QStringLiteral("tag"), QString(),
            *InternetDateTime::parse(QStringLiteral("2025-03-04T09:15:00Z")) };
    }
    // Asks the shared registry on every call, so it shows what is stored now and not what a
    // handler returned.
    QStringList storedProposalNames() const
    {
        QStringList names;
        for (const WikiKindProposal& proposal : WikiKindStore::shared()->proposals()) {
            names << proposal.kindSpec.displayName;
        }
        return names;
    }
    // The file behind the pending suggestions, for tests that must tell an empty list from a file
    // that was never written.
    QString proposalsFile() const
    {
        return MarkdownArchivePaths::indexesRoot(archive) + QStringLiteral("/_wiki_proposals.json");
    }

    QString archive;
    std::shared_ptr<WikiKindStore> previousStore;
};

} // namespace

// The hook answers with nothing on success and with the text to show on refusal; a refusal is also
// logged with the kind's display name in front.
TEST_F(AppStateWikiKinds, ApprovingAKindStoresItOrReportsWhyNot)
{
    build();
    const auto approve = appState->wiki().approveWikiKindHandler();

    // The identifier comes from the display name: "Vendors" becomes "vendors", which names both
    // the kind and its folder under the indexes root.
    EXPECT_EQ(approve(named(QStringLiteral("Vendors"))), std::nullopt);
    EXPECT_TRUE(WikiKindStore::shared()->kindExists(QStringLiteral("vendors")));
    EXPECT_TRUE(QFileInfo(MarkdownArchivePaths::indexesRoot(archive) + QStringLiteral("/vendors")).isDir());

    // "People" is refused because it reduces to the existing "people" kind; a difference in
    // capitals does not make a new one. "?" fails earlier, as no usable name can be made from it.
    EXPECT_EQ(approve(named(QStringLiteral("People"))), QStringLiteral("A wiki named 'people' already exists."));
    EXPECT_TRUE(logMessages().contains(
        QStringLiteral("Couldn't add wiki kind 'People': A wiki named 'people' already exists.")));
    EXPECT_EQ(approve(named(QStringLiteral("?"))), QStringLiteral("'?' isn't a usable wiki name."));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Couldn't add wiki kind '?': '?' isn't a usable wiki name.")));
    for (const auto& entry : appState->debugLogStore().entries()) {
        if (entry.message.startsWith(QStringLiteral("Couldn't add wiki kind"))) {
            EXPECT_EQ(entry.category, DebugLogCategory::model);
        }
    }
    // The two kinds are "people" and the new "vendors", so neither refusal left an entry behind.
    EXPECT_EQ(WikiKindStore::shared()->allKinds().size(), 2);

    // The hook outlives the object. It then answers with nothing, as on success, yet stores no
    // kind, so an empty answer by itself does not prove that a kind was added.
    appState.reset();
    EXPECT_EQ(approve(named(QStringLiteral("Companies"))), std::nullopt);
    EXPECT_FALSE(WikiKindStore::shared()->kindExists(QStringLiteral("companies")));
}

// The second suggestion in the reply has a name and nothing else, and it must still be accepted
// beside the complete one.
TEST_F(AppStateWikiKinds, SuggestionsAreSavedAndGivenBack)
{
    llm.replyPieces
        = { QStringLiteral(R"({"proposals": [{"name": "Companies", "entity_noun": "company", "rationale": "Firms."},
                                                        {"name": "Projects"}]})") };
    build();
    // The first pair of parentheses fetches the hook, the second runs it and gives the pending
    // result.
    const auto result = awaitResult(appState->wiki().generateWikiProposalsHandler()());
    ASSERT_TRUE(result.has_value()) << LocalStructuredLLM::errorDescription(result.error()).toStdString();
    ASSERT_EQ(result->size(), 2);
    EXPECT_EQ(WikiKindStore::shared()->proposals(), *result);
    EXPECT_EQ(storedProposalNames(), (QStringList { QStringLiteral("Companies"), QStringLiteral("Projects") }));
    // The user's request neither reads nor moves the weekly date.
    EXPECT_FALSE(standard->object(QStringLiteral("wikiProposalsLastGeneratedAt")).has_value());
}

// An empty list is a valid answer and replaces the earlier suggestions, whereas a failure, tested
// next, keeps them.
TEST_F(AppStateWikiKinds, AnEmptyAnswerClearsThePendingSuggestions)
{
    WikiKindStore::shared()->saveProposals({ WikiKindProposal {
        named(QStringLiteral("Old")), QStringLiteral("Before."), QDateTime::currentDateTimeUtc() } });
    ASSERT_FALSE(WikiKindStore::shared()->proposals().isEmpty());
    llm.replyPieces = { QStringLiteral(R"({"proposals": []})") };
    build();
    const auto result = awaitResult(appState->wiki().generateWikiProposalsHandler()());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isEmpty());
    // Read from disk, since the registry would report an empty list for a missing file as well;
    // here the file must exist and hold an empty array.
    QFile file(proposalsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), QByteArray("[]"));
}

TEST_F(AppStateWikiKinds, AFailingModelPassesItsErrorBackAndStoresNothing)
{
    WikiKindStore::shared()->saveProposals({ WikiKindProposal {
        named(QStringLiteral("Old")), QStringLiteral("Before."), QDateTime::currentDateTimeUtc() } });
    // Makes creating the model fail, so the error arises before a reply exists. It must reach the
    // caller unchanged, and "Old" must survive.
    llm.failCreation = true;
    build();
    const auto result = awaitResult(appState->wiki().generateWikiProposalsHandler()());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(LocalStructuredLLM::errorDescription(result.error()),
        QStringLiteral("The selected local model is not available."));
    EXPECT_EQ(storedProposalNames(), QStringList { QStringLiteral("Old") });
}

// After the object is gone the hook still completes, with an empty list and no error. Unlike an
// empty answer from the model, this runs no generation and writes no suggestions file.
TEST_F(AppStateWikiKinds, HooksOfAGoneApplicationObjectDoNothing)
{
    build();
    const auto generate = appState->wiki().generateWikiProposalsHandler();
    appState.reset();
    const auto result = awaitResult(generate());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isEmpty());
    EXPECT_TRUE(llm.generatedSegments().empty());
    EXPECT_FALSE(QFileInfo::exists(proposalsFile()));
}

TEST_F(AppStateWikiKinds, EachProposerIsNewAndUsesTheCurrentSettings)
{
    build();
    const auto first = appState->wiki().makeWikiKindProposer();
    const auto second = appState->wiki().makeWikiKindProposer();
    // Both proposers are held at the same time, so differing addresses prove two objects and not
    // one address used again.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->saveDir(), archive);
    EXPECT_EQ(first->llm().modelKind(), appState->settings().selectedWikiModelKind());
    EXPECT_EQ(first->llm().cleanupManager().get(), &appState->textCleanupManager());
    const QString elsewhere = home.path() + QStringLiteral("/Elsewhere");
    QDir().mkpath(elsewhere);
    // The setting changes while the application object lives on; a proposer made afterwards must
    // pick up the new folder, so the object may not keep the one from construction.
    MeetingTranscriptSettings::saveSaveDirectory(elsewhere);
    EXPECT_EQ(appState->wiki().makeWikiKindProposer()->saveDir(), elsewhere);
}

} // namespace appstatetest
