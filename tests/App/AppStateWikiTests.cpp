// The application object's wiki generation: the archive folder it picks, the engine over its
// local-model service and wiki model, and the weak hook of the main window.
#include "App/AppStateTestRig.h"

#include "Meeting/MeetingTranscriptSettings.h"
#include "Wiki/GeneratedWikiPaths.h"

namespace appstatetest {

using AppState = AppStateRig;

namespace {

const QString reply = QStringLiteral(
    R"({"topics": [{"topic": "Pilot", "description": "Ships in August.", "index_candidate": "yes"}], "claims": [],
        "entities": [{"entity_name": "Bramwick Ostel", "entity_type": "Person", "relevant_context": "Leads the pilot."}]})");

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST_F(AppState, WikiGenerationWithoutASavedFolderWorksInTheDocumentsArchive)
{
    ASSERT_FALSE(MeetingTranscriptSettings::loadSaveDirectory().has_value());
    const QString archive = home.path() + QStringLiteral("/Documents/Vornt Saffel Meetings");
    write(archive + QStringLiteral("/2026-07-16/weekly-sync.md"), "# Weekly Sync\n\nBramwick Ostel leads the pilot.\n");
    models.place(LocalCleanupModelKinds::wikiDefault, QByteArray("wiki model ").repeated(40));
    llm.queuedReplies = {{reply}};
    build();
    ASSERT_EQ(appState->settings().selectedWikiModelKind(), LocalCleanupModelKind::qwen35_4b_q4_k_m);

    const auto hook = appState->generateMeetingWikiHandler();
    QStringList statuses;
    const auto result = awaitResult(hook(archive + QStringLiteral("/2026-07-16/weekly-sync.md"),
                                         [&statuses](const GeneratedWikiProgress& event) {
                                             if (const auto* status = event.as<GeneratedWikiProgress::Status>()) {
                                                 statuses << status->text;
                                             }
                                         },
                                         {}, {}));
    ASSERT_TRUE(result.has_value()) << result.error().description.toStdString();
    EXPECT_EQ(result->overviewURL, archive + QStringLiteral("/wikis/meetings/2026-07-16-weekly-sync.md"));
    EXPECT_EQ(result->touchedURLs, (QStringList{result->overviewURL, archive + QStringLiteral("/wikis/people/bramwick-ostel.md"),
                                                archive + QStringLiteral("/wikis/topics/pilot.md")}));
    EXPECT_EQ(result->usage.modelDisplayName, QStringLiteral("Qwen 3.5 4B (local)"));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Reading source meeting"), QStringLiteral("Extracting meeting intelligence"),
                                     QStringLiteral("Writing 2vo Vorez pages"), QStringLiteral("Saving Git history")}));
}

TEST_F(AppState, TheWikiHookHandsTheReviewOn)
{
    const QString archive = home.path() + QStringLiteral("/Documents/Vornt Saffel Meetings");
    write(archive + QStringLiteral("/2026-07-16/weekly-sync.md"), "# Weekly Sync\n");
    models.place(LocalCleanupModelKinds::wikiDefault, QByteArray("wiki model ").repeated(40));
    llm.queuedReplies = {{reply}};
    build();
    int reviews = 0;
    const auto result = awaitResult(appState->generateMeetingWikiHandler()(
        archive + QStringLiteral("/2026-07-16/weekly-sync.md"), {},
        [&reviews](const GeneratedWikiReviewDraft& draft) {
            ++reviews;
            return QtFuture::makeReadyFuture(GeneratedWikiReviewDecision::discardAll(draft));
        },
        {}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(result->touchedURLs, QStringList{result->overviewURL});
}

TEST_F(AppState, WikiGenerationUsesTheSavedFolder)
{
    const QString archive = home.path() + QStringLiteral("/Elsewhere");
    QDir().mkpath(archive);
    MeetingTranscriptSettings::saveSaveDirectory(archive);
    write(home.path() + QStringLiteral("/Documents/Vornt Saffel Meetings/x.md"), "# X\n");
    build();
    const auto result = awaitResult(appState->generateMeetingWikiHandler()(
        home.path() + QStringLiteral("/Documents/Vornt Saffel Meetings/x.md"), {}, {}, {}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, GeneratedWikiError::Kind::outsideArchive);
}

TEST_F(AppState, TheWikiHookOfAGoneApplicationObjectCancels)
{
    build();
    const auto hook = appState->generateMeetingWikiHandler();
    appState.reset();
    int events = 0;
    const auto result = awaitResult(hook(home.path() + QStringLiteral("/x.md"), [&events](const GeneratedWikiProgress&) { ++events; }, {}, {}));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(events, 0);
}

}  // namespace appstatetest
