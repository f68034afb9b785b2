// The application object's side of the dossier index: which builder serves it, the upkeep after
// a saved note (the built kinds, qmd, the weekly kind proposals) and the first build of an
// approved kind.
#include "App/AppStateTestRig.h"
#include "App/WikiRoad.h"

#include "Indexing/IndexBuilder.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/MeetingCardStore.h"
#include "Indexing/WikiKindStore.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "QA/QMDService.h"
#include "Support/AppIdentity.h"
#include "Support/InternetDateTime.h"
#include "Wiki/LocalWikiEngine.h"
#include "support/FakeQmd.h"

namespace appstatetest {

namespace {

// Records what it is asked; a full build's stream stays open until the test finishes it.
class FakeIndexBuilder : public IndexBuilding {
public:
    QFuture<std::expected<IndexBuildEstimate, QString>> estimateBuildCost(const IndexKind&) override
    {
        return QtFuture::makeReadyFuture(
            std::expected<IndexBuildEstimate, QString>(std::unexpected(QStringLiteral("unused"))));
    }
    std::shared_ptr<BuildStream> buildFullIndex(const IndexKind& kind) override
    {
        builds.append(kind.rawValue);
        return BuildStream::make(
            [this](BuildStream&, BuildStream::Continuation continuation) { buildStreams.append(continuation); });
    }
    void updateForMeeting(const QString& meetingPath, const IndexKind& kind) override
    {
        updates.append({ meetingPath, kind.rawValue });
    }
    QFuture<std::expected<MergeDossierResult, QString>> mergeDossierBody(
        const IndexKind&, const QString&, const QString&, const QString&) override
    {
        return QtFuture::makeReadyFuture(
            std::expected<MergeDossierResult, QString>(std::unexpected(QStringLiteral("unused"))));
    }

    QStringList builds;
    QList<BuildStream::Continuation> buildStreams;
    QList<QPair<QString, QString>> updates;
};

class AppStateIndexUpkeep : public AppStateRig {
protected:
    void SetUp() override
    {
        AppStateRig::SetUp();
        QMDService::Testing::reset();
        archive = useArchive(QStringLiteral("Archive"));
        models.place(LocalCleanupModelKinds::wikiDefault, QByteArray("wiki model ").repeated(40));
        note = archive + QStringLiteral("/2026-03-01/standup.md");
    }
    void TearDown() override
    {
        appState.reset();
        drainEvents();
        QMDService::Testing::reset();
        if (previousStore) {
            WikiKindStore::setShared(previousStore);
        }
        AppStateRig::TearDown();
    }

    // A new archive folder, chosen as the saved folder, with a kind registry of its own.
    QString useArchive(const QString& name)
    {
        const QString folder = home.path() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        MeetingTranscriptSettings::saveSaveDirectory(folder);
        auto replaced = WikiKindStore::setShared(std::make_shared<WikiKindStore>());
        if (!previousStore) {
            previousStore = replaced;
        }
        return folder;
    }
    void writeCards(const QString& folder, int count)
    {
        for (int day = 1; day <= count; ++day) {
            MeetingCard card;
            card.meetingPath = QStringLiteral("2026-02-%1/sync.md").arg(day, 2, 10, QLatin1Char('0'));
            card.title = QStringLiteral("Sync");
            card.topics = { QStringLiteral("Pricing") };
            card.sourceModifiedAt = clock;
            card.generatedAt = clock;
            ASSERT_TRUE(MeetingCardStore::write(card, folder).has_value());
        }
    }
    void storeKey(const QString& key)
    {
        secrets->items[{ AppIdentity::bundleIdentifier(), QStringLiteral("claudeAPIKey") }] = key.toUtf8();
    }
    void useCloudBackend(const QString& key)
    {
        standard->set(QStringLiteral("agentBackend"), QStringLiteral("claude:claude-sonnet-4-6"));
        storeKey(key);
    }
    // Fake builders in place of both real ones; each made builder is kept here.
    void useFakeBuilders()
    {
        appState->wiki().localWikiEngineFactory
            = [this](std::shared_ptr<TextCleanupManager>, const QString&, LocalCleanupModelKind) {
                  localBuilders.push_back(std::make_shared<FakeIndexBuilder>());
                  return localBuilders.back();
              };
        appState->wiki().cloudIndexBuilderFactory = [this](const AnthropicProvider&, ClaudeAPIModel, const QString&) {
            cloudBuilders.push_back(std::make_shared<FakeIndexBuilder>());
            return cloudBuilders.back();
        };
    }
    std::shared_ptr<IndexBuilding> builder() { return appState->wiki().makeIndexBuilder(IndexKind::people()); }
    static IndexBuilder* cloud(const std::shared_ptr<IndexBuilding>& builder)
    {
        return dynamic_cast<IndexBuilder*>(builder.get());
    }
    static LocalWikiEngine* local(const std::shared_ptr<IndexBuilding>& builder)
    {
        return dynamic_cast<LocalWikiEngine*>(builder.get());
    }
    std::optional<QDateTime> lastProposalRun() const
    {
        return standard->date(QStringLiteral("wikiProposalsLastGeneratedAt"));
    }
    static WikiKindSpec named(const QString& displayName)
    {
        return WikiKindSpec { QString(), displayName, QStringLiteral("vendor"), QStringLiteral("tag"), QString(),
            *InternetDateTime::parse(QStringLiteral("2025-03-04T09:15:00Z")) };
    }
    QStringList backfillLines() const
    {
        QStringList lines;
        for (const auto& entry : appState->debugLogStore().entries()) {
            if (entry.message.startsWith(QStringLiteral("Wiki backfill"))) {
                EXPECT_EQ(entry.category, DebugLogCategory::model);
                lines << entry.message;
            }
        }
        return lines;
    }
    static void waitFor(const QFuture<void>& future)
    {
        EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }, std::chrono::seconds(30)))
            << "the check did not finish";
    }

    QString archive;
    QString note;
    std::shared_ptr<WikiKindStore> previousStore;
    std::vector<std::shared_ptr<FakeIndexBuilder>> localBuilders;
    std::vector<std::shared_ptr<FakeIndexBuilder>> cloudBuilders;
};

// ---- Builder choice ----------------------------------------------------------------------------

TEST_F(AppStateIndexUpkeep, TheCloudBackendWithoutAUsableKeyGivesTheLocalEngine)
{
    standard->set(QStringLiteral("agentBackend"), QStringLiteral("claude:claude-opus-4-7"));
    build();
    const auto noKey = builder();
    ASSERT_NE(local(noKey), nullptr);

    storeKey(QString());
    EXPECT_EQ(builder(), noKey);

    // a key that cannot be read without unlocking the keyring
    storeKey(QStringLiteral("sk-ant-locked"));
    secrets->locked = true;
    EXPECT_EQ(builder(), noKey);
    EXPECT_EQ(secrets->unlockPrompts, 0);
    for (const auto& call : secrets->calls) {
        EXPECT_FALSE(call.allowUserInteraction);
    }
}

TEST_F(AppStateIndexUpkeep, ACloudBuilderIsMadeForTheModelSettingAndKeptWhileItStays)
{
    // the model inside the backend value plays no part
    standard->set(QStringLiteral("agentBackend"), QStringLiteral("claude:claude-haiku-4-5"));
    standard->set(QStringLiteral("claudeAPIModel"), QStringLiteral("claude-opus-4-7"));
    storeKey(QStringLiteral("sk-ant-first"));
    build();

    const auto opus = builder();
    ASSERT_NE(cloud(opus), nullptr);
    EXPECT_EQ(cloud(opus)->model, ClaudeAPIModel::opus);
    EXPECT_EQ(cloud(opus)->provider.model, ClaudeAPIModel::opus);
    EXPECT_EQ(cloud(opus)->provider.apiKey, QStringLiteral("sk-ant-first"));
    EXPECT_EQ(cloud(opus)->saveDir, archive);
    EXPECT_EQ(builder(), opus);
    // every kind gets the same builder
    EXPECT_EQ(appState->wiki().makeIndexBuilder(IndexKind(QStringLiteral("vendors"))), opus);

    appState->settings().setClaudeAPIModel(QStringLiteral("claude-haiku-4-5"));
    const auto haiku = builder();
    ASSERT_NE(cloud(haiku), nullptr);
    EXPECT_NE(haiku, opus);
    EXPECT_EQ(cloud(haiku)->model, ClaudeAPIModel::haiku);

    appState->settings().setClaudeAPIModel(QStringLiteral("claude-2"));
    const auto unknown = builder();
    ASSERT_NE(cloud(unknown), nullptr);
    EXPECT_EQ(cloud(unknown)->model, ClaudeAPIModel::sonnet);
    // no setting at all means sonnet too: the same builder
    standard->remove(QStringLiteral("claudeAPIModel"));
    EXPECT_EQ(builder(), unknown);
}

TEST_F(AppStateIndexUpkeep, ANewKeyOrANewFolderGivesANewCloudBuilder)
{
    useCloudBackend(QStringLiteral("sk-ant-first"));
    build();
    const auto first = builder();
    ASSERT_NE(cloud(first), nullptr);

    storeKey(QStringLiteral("sk-ant-second"));
    const auto rekeyed = builder();
    ASSERT_NE(cloud(rekeyed), nullptr);
    EXPECT_NE(rekeyed, first);
    EXPECT_EQ(cloud(rekeyed)->provider.apiKey, QStringLiteral("sk-ant-second"));

    const QString moved = useArchive(QStringLiteral("Moved"));
    const auto relocated = builder();
    ASSERT_NE(cloud(relocated), nullptr);
    EXPECT_NE(relocated, rekeyed);
    EXPECT_EQ(cloud(relocated)->saveDir, moved);
    EXPECT_EQ(cloud(relocated)->provider.apiKey, QStringLiteral("sk-ant-second"));

    // to the local backend and back: the cloud builder is still the one
    standard->set(QStringLiteral("agentBackend"), QStringLiteral("local:qwen35_4b_q4_k_m"));
    EXPECT_NE(local(builder()), nullptr);
    standard->set(QStringLiteral("agentBackend"), QStringLiteral("claude:claude-sonnet-4-6"));
    EXPECT_EQ(builder(), relocated);
}

TEST_F(AppStateIndexUpkeep, TheLocalEngineFollowsTheWikiModelAndTheFolder)
{
    standard->set(QStringLiteral("agentBackend"), QStringLiteral("local:qwen35_2b_q4_k_m"));
    storeKey(QStringLiteral("sk-ant-unused"));
    build();

    const auto first = builder();
    ASSERT_NE(local(first), nullptr);
    // the wiki model, not the backend's
    EXPECT_EQ(local(first)->modelKind(), LocalCleanupModelKinds::wikiDefault);
    EXPECT_EQ(local(first)->saveDir(), archive);
    EXPECT_EQ(local(first)->llm().cleanupManager().get(), &appState->textCleanupManager());
    EXPECT_EQ(builder(), first);

    const QString moved = useArchive(QStringLiteral("Moved"));
    const auto relocated = builder();
    ASSERT_NE(local(relocated), nullptr);
    EXPECT_NE(relocated, first);
    EXPECT_EQ(local(relocated)->saveDir(), moved);
    EXPECT_EQ(builder(), relocated);

    appState->settings().setSelectedWikiModelKind(LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
    const auto remodelled = builder();
    ASSERT_NE(local(remodelled), nullptr);
    EXPECT_NE(remodelled, relocated);
    EXPECT_EQ(local(remodelled)->modelKind(), LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
}

TEST_F(AppStateIndexUpkeep, TheMainWindowHookGivesTheSameBuilderUntilTheAppIsGone)
{
    useCloudBackend(QStringLiteral("sk-ant-first"));
    build();
    const WikiRoad::MakeIndexBuilder onMakeIndexBuilder = appState->wiki().makeIndexBuilderHandler();
    const auto given = onMakeIndexBuilder(IndexKind::people());
    ASSERT_NE(cloud(given), nullptr);
    EXPECT_EQ(given, appState->wiki().makeIndexBuilder(IndexKind::people()));

    standard->set(QStringLiteral("agentBackend"), QStringLiteral("local:qwen35_4b_q4_k_m"));
    const auto engine = onMakeIndexBuilder(IndexKind::people());
    ASSERT_NE(local(engine), nullptr);
    EXPECT_EQ(engine, appState->wiki().makeIndexBuilder(IndexKind::people()));

    appState.reset();
    EXPECT_EQ(onMakeIndexBuilder(IndexKind::people()), nullptr);
}

// ---- Upkeep after a saved note -----------------------------------------------------------------

TEST_F(AppStateIndexUpkeep, ASavedNoteUpdatesOnlyTheBuiltKindsThenTellsQmdAndChecksForProposals)
{
    QDir().mkpath(MarkdownArchivePaths::indexRoot(archive, IndexKind::people()));
    writeCards(archive, 8);
    FakeQmd qmd(home.path());
    llm.replyPieces = { QStringLiteral(R"({"proposals": [{"name": "Companies"}]})") };
    build();
    useFakeBuilders();

    appState->wiki().triggerIndexUpdates(note);
    ASSERT_EQ(localBuilders.size(), 1u);
    EXPECT_EQ(localBuilders[0]->updates, (QList<QPair<QString, QString>> { { note, QStringLiteral("people") } }));

    QMDService::Testing::waitForMaintenance();
    EXPECT_EQ(QMDService::Testing::maintenancesStarted(), 1);
    ASSERT_FALSE(qmd.calls().isEmpty());
    EXPECT_EQ(
        qmd.calls().first().mid(0, 3), (QStringList { QStringLiteral("collection"), QStringLiteral("add"), archive }));

    // the cards are counted on a worker
    EXPECT_TRUE(spinUntil([&] { return lastProposalRun() == clock; }));
    EXPECT_TRUE(spinUntil([] { return !WikiKindStore::shared()->proposals().isEmpty(); }));
    EXPECT_EQ(WikiKindStore::shared()->proposals().first().kindSpec.displayName, QStringLiteral("Companies"));
}

TEST_F(AppStateIndexUpkeep, EveryKindWithAFolderIsUpdatedByTheChosenBuilder)
{
    QDir().mkpath(MarkdownArchivePaths::indexRoot(archive, IndexKind::people()));
    ASSERT_TRUE(WikiKindStore::shared()->addKind(named(QStringLiteral("Vendors"))).has_value());
    ASSERT_TRUE(WikiKindStore::shared()->addKind(named(QStringLiteral("Projects"))).has_value());
    // registered, never built
    ASSERT_TRUE(
        QDir(MarkdownArchivePaths::indexRoot(archive, IndexKind(QStringLiteral("projects")))).removeRecursively());
    useCloudBackend(QStringLiteral("sk-ant-first"));
    build();
    useFakeBuilders();

    appState->wiki().triggerIndexUpdates(note);
    EXPECT_TRUE(localBuilders.empty());
    ASSERT_EQ(cloudBuilders.size(), 1u);
    EXPECT_EQ(cloudBuilders[0]->updates,
        (QList<QPair<QString, QString>> { { note, QStringLiteral("people") }, { note, QStringLiteral("vendors") } }));
    // without qmd nothing is started
    EXPECT_EQ(QMDService::Testing::maintenancesStarted(), 0);
}

TEST_F(AppStateIndexUpkeep, ProposalsAreAskedForAtMostWeeklyWhenNoneWaitAndTheArchiveHasEightCards)
{
    struct Case {
        const char* name;
        std::optional<qint64> lastRunSecondsAgo;
        bool proposalPending;
        int cards;
        bool runs;
    };
    const qint64 day = 24 * 60 * 60;
    const Case cases[] = {
        { "last run 6 days ago", 6 * day, false, 8, false },
        { "8 days ago, one pending", 8 * day, true, 8, false },
        { "8 days ago, 7 cards", 8 * day, false, 7, false },
        { "8 days ago, 8 cards", 8 * day, false, 8, true },
        { "a second short of 7 days", 7 * day - 1, false, 8, false },
        { "exactly 7 days", 7 * day, false, 8, true },
        { "never run", std::nullopt, false, 8, true },
        { "a run dated tomorrow", -day, false, 8, false },
    };
    llm.replyPieces = { QStringLiteral(R"({"proposals": [{"name": "Companies"}, {"name": "Projects"}, {"name": "Teams"},
                                                        {"name": "Products"}]})") };
    build();
    int caseNumber = 0;
    for (const Case& c : cases) {
        const QString folder = useArchive(QStringLiteral("Case%1").arg(++caseNumber));
        writeCards(folder, c.cards);
        if (c.proposalPending) {
            WikiKindStore::shared()->saveProposals(
                { WikiKindProposal { named(QStringLiteral("Vendors")), QStringLiteral("Waiting."), clock } });
        }
        const std::optional<QDateTime> before
            = c.lastRunSecondsAgo ? std::optional(clock.addSecs(-*c.lastRunSecondsAgo)) : std::nullopt;
        appState->settings().setWikiProposalsLastGeneratedAt(before);
        const std::size_t generations = llm.generatedSegments().size();

        waitFor(appState->wiki().maybeGenerateWikiProposals());

        if (c.runs) {
            EXPECT_EQ(lastProposalRun(), clock) << c.name;
            EXPECT_EQ(llm.generatedSegments().size(), generations + 1) << c.name;
            // at most three are asked for
            EXPECT_EQ(WikiKindStore::shared()->proposals().size(), 3) << c.name;
        } else {
            EXPECT_EQ(lastProposalRun(), before) << c.name;
            EXPECT_EQ(llm.generatedSegments().size(), generations) << c.name;
            EXPECT_EQ(WikiKindStore::shared()->proposals().size(), c.proposalPending ? 1 : 0) << c.name;
        }
    }
}

TEST_F(AppStateIndexUpkeep, AFailedProposalRunIsLoggedAndStillWaitsAWeek)
{
    writeCards(archive, 8);
    llm.failCreation = true;
    build();
    waitFor(appState->wiki().maybeGenerateWikiProposals());
    EXPECT_TRUE(logMessages().contains(
        QStringLiteral("Wiki proposal generation failed: The selected local model is not available.")))
        << logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lastProposalRun(), clock);
    EXPECT_TRUE(WikiKindStore::shared()->proposals().isEmpty());
}

TEST_F(AppStateIndexUpkeep, ANoteSavedDuringACheckStartsNoSecondRun)
{
    writeCards(archive, 8);
    llm.replyPieces = { QStringLiteral(R"({"proposals": [{"name": "Companies"}]})") };
    build();
    const QFuture<void> first = appState->wiki().maybeGenerateWikiProposals();
    const QFuture<void> second = appState->wiki().maybeGenerateWikiProposals();
    waitFor(first);
    waitFor(second);
    EXPECT_EQ(llm.generatedSegments().size(), 1u);
}

// ---- First build of an approved kind -----------------------------------------------------------

TEST_F(AppStateIndexUpkeep, ARefusedKindStartsNoBuild)
{
    build();
    useFakeBuilders();
    EXPECT_TRUE(appState->wiki().approveWikiKind(named(QStringLiteral("People"))).has_value());
    drainEvents();
    for (const auto& fake : localBuilders) {
        EXPECT_TRUE(fake->builds.isEmpty());
    }
    EXPECT_TRUE(backfillLines().isEmpty());
}

TEST_F(AppStateIndexUpkeep, AnApprovedKindIsBuiltOnTheLocalEngineAndItsErrorsAreLogged)
{
    useCloudBackend(QStringLiteral("sk-ant-first"));
    build();
    useFakeBuilders();
    ASSERT_NE(builder(), nullptr);
    ASSERT_EQ(cloudBuilders.size(), 1u);

    EXPECT_EQ(appState->wiki().approveWikiKindHandler()(named(QStringLiteral("Key Vendors"))), std::nullopt);
    ASSERT_EQ(localBuilders.size(), 1u);
    EXPECT_EQ(localBuilders[0]->builds, QStringList { QStringLiteral("key-vendors") });
    EXPECT_TRUE(cloudBuilders[0]->builds.isEmpty());

    // the build reports later: the stream is still read
    drainEvents();
    const auto stream = localBuilders[0]->buildStreams.value(0);
    stream.yield(IndexBuildEvent::error(QStringLiteral("Couldn't read 2026-02-01/sync.md")));
    stream.yield(IndexBuildEvent::status(QStringLiteral("Grouping names")));
    stream.yield(IndexBuildEvent::entryWritten(QStringLiteral("acme"), QStringLiteral("Acme")));
    stream.yield(IndexBuildEvent::error(QStringLiteral("Dossier not written: acme")));
    stream.finish(QStringLiteral("The selected local model is not available."));
    EXPECT_EQ(backfillLines(),
        (QStringList { QStringLiteral("Wiki backfill (key-vendors): Couldn't read 2026-02-01/sync.md"),
            QStringLiteral("Wiki backfill (key-vendors): Dossier not written: acme"),
            QStringLiteral("Wiki backfill (key-vendors) failed: The selected local model is not available.") }));
}

TEST_F(AppStateIndexUpkeep, ABuildThatEndsWellLogsNothing)
{
    build();
    useFakeBuilders();
    EXPECT_EQ(appState->wiki().approveWikiKind(named(QStringLiteral("Vendors"))), std::nullopt);
    ASSERT_EQ(localBuilders.size(), 1u);
    drainEvents();
    const auto stream = localBuilders[0]->buildStreams.value(0);
    EXPECT_FALSE(stream.isTerminated());
    stream.yield(IndexBuildEvent::completed());
    stream.finish();
    drainEvents();
    EXPECT_TRUE(backfillLines().isEmpty());
}

} // namespace

} // namespace appstatetest
