#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "QA/ClaudeAPIModel.h"
#include "Wiki/GeneratedWikiEngine.h"
#include "Wiki/WikiKindProposer.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AnthropicProvider;
class AppSettings;
class DebugLogStore;
class IndexBuilding;
class TextCleanupManager;
struct IndexKind;
struct WikiKindSpec;

// The road into the generated wiki and the dossier index: one engine per generation run, the
// wiki kinds approved and proposed, the builder each kind's index is kept by and the upkeep after
// every saved meeting note. Owned by the application object, which hands in the services below;
// they must outlive the road. Main thread only.
class WikiRoad : public QObject {
    Q_OBJECT

public:
    // What the road reads and writes: the settings (the wiki model, the cloud model, the last
    // proposal run), the local-model service, the debug log and the clock.
    struct Services {
        AppSettings* settings = nullptr;
        std::shared_ptr<TextCleanupManager> textCleanupManager;
        std::shared_ptr<DebugLogStore> debugLogStore;
        std::function<QDateTime()> clock;
    };

    explicit WikiRoad(Services services, QObject* parent = nullptr);
    ~WikiRoad() override;

    // ---- Wiki generation (WikiRoad.cpp) ----------------------------------------------
    // One wiki generation over the meeting note: a new engine on the archive folder (the saved
    // meeting folder, else "Vornt Saffel Meetings" in Documents), the app's local-model service
    // and the wiki model kind; the engine lives until the run ends.
    QFuture<GeneratedWikiEngine::RunResult> generateMeetingWiki(const QString& meetingURL,
        GeneratedWikiEngine::ProgressHandler onProgress, GeneratedWikiEngine::ReviewHandler review,
        std::stop_token stop = {});
    using GenerateMeetingWiki = std::function<QFuture<GeneratedWikiEngine::RunResult>(const QString& meetingURL,
        GeneratedWikiEngine::ProgressHandler onProgress, GeneratedWikiEngine::ReviewHandler review,
        std::stop_token stop)>;
    // The main window's hook for it: holds the road weakly; once it is gone a call fails with a
    // cancellation error and nothing else happens.
    GenerateMeetingWiki generateMeetingWikiHandler();

    // ---- Wiki kinds (WikiRoadKinds.cpp) ----------------------------------------------
    // A new proposer over the local-model service, the archive folder and the wiki model kind.
    std::unique_ptr<WikiKindProposer> makeWikiKindProposer();
    // Adds the kind to the registry. A refusal or file error is logged ("Couldn't add wiki kind
    // '<name>': <why>", category model) and its description returned; nothing on success. An
    // added kind's first full build starts on the local engine, whatever the backend; its error
    // events are logged as "Wiki backfill (<slug>): …", a build that fails as "Wiki backfill
    // (<slug>) failed: …".
    std::optional<QString> approveWikiKind(const WikiKindSpec& kindSpec);
    // The user asks for suggestions: up to 3 proposals from a new proposer, saved in the registry
    // (an empty list clears the pending ones); a model error comes back and nothing is saved.
    QFuture<WikiKindProposer::Result> generateWikiProposals();
    // The main window's hooks for the two (`onGenerateWikiProposals`, `onApproveWikiKind`): they
    // hold the road weakly; once it is gone they give an empty list and nothing.
    using GenerateWikiProposals = std::function<QFuture<WikiKindProposer::Result>()>;
    GenerateWikiProposals generateWikiProposalsHandler();
    using ApproveWikiKind = std::function<std::optional<QString>(const WikiKindSpec& kindSpec)>;
    ApproveWikiKind approveWikiKindHandler();

    // ---- Index builders and index upkeep (WikiRoadIndexUpkeep.cpp) ------------------------
    // The builder of the dossier index; every kind gets the same one. The cloud builder when the
    // agent backend is a cloud model and a non-empty "claudeAPIKey" is stored (read without
    // interaction), on the "claudeAPIModel" setting (sonnet when that names no model; the model
    // inside the backend value is not used); it is reused only while that model, the key and the
    // archive folder all stay. Otherwise the local engine on the wiki model and the archive
    // folder, reused while both stay (a change of the wiki model drops it).
    std::shared_ptr<IndexBuilding> makeIndexBuilder(const IndexKind& kind);
    // The main window's hook for it (`onMakeIndexBuilder`): holds the road weakly; once it is
    // gone it gives no builder.
    using MakeIndexBuilder = std::function<std::shared_ptr<IndexBuilding>(const IndexKind& kind)>;
    MakeIndexBuilder makeIndexBuilderHandler();
    // The weekly kind proposals after a saved note: nothing while the last run (stored under
    // "wikiProposalsLastGeneratedAt") is less than 7 days old or in the future, while proposals
    // wait for the user, or while the archive has fewer than 8 meeting cards (counted on a
    // worker). Otherwise it stores now as the last run, before the run, and lets a new proposer
    // suggest up to 3 kinds: found ones are saved, none stores nothing, an error is logged
    // ("Wiki proposal generation failed: …"). One check at a time: a call during a check does
    // nothing. The future finishes when the check has decided and a started run has ended.
    QFuture<void> maybeGenerateWikiProposals();
    // Hooks of the index upkeep (tests set them; empty otherwise): make the cloud builder and the
    // local engine in place of IndexBuilder and LocalWikiEngine.
    std::function<std::shared_ptr<IndexBuilding>(
        const AnthropicProvider& provider, ClaudeAPIModel model, const QString& saveDir)>
        cloudIndexBuilderFactory;
    std::function<std::shared_ptr<IndexBuilding>(
        std::shared_ptr<TextCleanupManager> cleanupManager, const QString& saveDir, LocalCleanupModelKind model)>
        localWikiEngineFactory;
    // The archive index upkeep after a saved note: every kind whose folder exists under
    // ".indexes" has its builder update for the note, qmd hears that the archive changed, and the
    // weekly kind proposals get their chance. Returns at once. The hook below replaces all of it.
    void triggerIndexUpdates(const QString& noteFile);
    // Receives every saved note of an ended meeting in place of triggerIndexUpdates' own work.
    std::function<void(const QString& noteFile)> indexUpdateTrigger;

private:
    // how many kinds one proposal run asks for
    static constexpr int proposalsPerRun = 3;
    void log(const QString& message);
    std::shared_ptr<IndexBuilding> indexBuilder(const IndexKind& kind);
    std::shared_ptr<IndexBuilding> localWikiEngine();
    // The first full build of an approved kind, on the local engine, its errors logged.
    void startWikiBackfill(const IndexKind& kind);
    // The cloud builder made last and what it was made for.
    struct ClaudeIndexBuilder {
        ClaudeAPIModel model;
        QString apiKey;
        QString saveDirPath;
        std::shared_ptr<IndexBuilding> builder;
    };
    std::optional<ClaudeIndexBuilder> claudeIndexBuilder;
    // The local engine made last and what it was made for.
    struct LocalWikiEngineCache {
        LocalCleanupModelKind model;
        QString saveDirPath;
        std::shared_ptr<IndexBuilding> engine;
    };
    std::optional<LocalWikiEngineCache> localWikiEngineCache;
    // a weekly proposal check is under way
    bool wikiProposalCheckRunning_ = false;

    Services services_;
};
