// The wiki road's side of the dossier index: which builder serves it, the upkeep after
// every saved meeting (the built kinds, qmd, the weekly kind proposals) and the first build of an
// approved kind.
#include "App/WikiRoad.h"

#include "App/AppSettings.h"
#include "Cleanup/TextCleanupManager.h"
#include "Debug/DebugLogStore.h"
#include "Indexing/IndexBuilder.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/MeetingCardStore.h"
#include "Indexing/WikiKindStore.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/KeychainHelper.h"
#include "QA/AgentBackend.h"
#include "QA/AnthropicProvider.h"
#include "QA/QMDService.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/UserDefaults.h"
#include "Wiki/LocalWikiEngine.h"

#include <QFileInfo>
#include <QtConcurrent>

namespace {

constexpr qint64 proposalIntervalSeconds = 7 * 24 * 60 * 60;
constexpr int proposalCardThreshold = 8;

} // namespace

// ---- Builder choice ----------------------------------------------------------------------------

std::shared_ptr<IndexBuilding> WikiRoad::makeIndexBuilder(const IndexKind& kind)
{
    return indexBuilder(kind);
}

WikiRoad::MakeIndexBuilder WikiRoad::makeIndexBuilderHandler()
{
    return [self = QPointer<WikiRoad>(this)](const IndexKind& kind) -> std::shared_ptr<IndexBuilding> {
        if (!self) {
            return nullptr;
        }
        return self->makeIndexBuilder(kind);
    };
}

std::shared_ptr<IndexBuilding> WikiRoad::indexBuilder(const IndexKind&)
{
    if (!AgentBackend::resolveFromDefaults(*UserDefaults::standard()).isLocal()) {
        const std::optional<QString> key = KeychainHelper::get(AppSettings::Keys::claudeAPIKey, false);
        if (key && !key->isEmpty()) {
            const ClaudeAPIModel model = ClaudeAPIModels::fromRawValue(services_.settings->claudeAPIModel())
                                             .value_or(ClaudeAPIModels::defaultModel);
            const QString root = MeetingTranscriptSettings::effectiveSaveDirectory();
            // A builder keeps the key and the folder it was made with: a new key or folder needs a
            // new builder as much as a new model does.
            if (claudeIndexBuilder && claudeIndexBuilder->model == model && claudeIndexBuilder->apiKey == *key
                && claudeIndexBuilder->saveDirPath == root) {
                return claudeIndexBuilder->builder;
            }
            const AnthropicProvider provider(model, *key);
            std::shared_ptr<IndexBuilding> builder = cloudIndexBuilderFactory
                ? cloudIndexBuilderFactory(provider, model, root)
                : std::make_shared<IndexBuilder>(provider, model, root);
            claudeIndexBuilder = ClaudeIndexBuilder { model, *key, root, builder };
            return builder;
        }
    }
    return localWikiEngine();
}

std::shared_ptr<IndexBuilding> WikiRoad::localWikiEngine()
{
    const LocalCleanupModelKind model = services_.settings->selectedWikiModelKind();
    const QString root = MeetingTranscriptSettings::effectiveSaveDirectory();
    if (localWikiEngineCache && localWikiEngineCache->model == model && localWikiEngineCache->saveDirPath == root) {
        return localWikiEngineCache->engine;
    }
    std::shared_ptr<IndexBuilding> engine = localWikiEngineFactory
        ? localWikiEngineFactory(services_.textCleanupManager, root, model)
        : std::make_shared<LocalWikiEngine>(services_.textCleanupManager, root, model);
    localWikiEngineCache = LocalWikiEngineCache { model, root, engine };
    return engine;
}

// ---- First build of an approved kind -------------------------------------------------------------

void WikiRoad::startWikiBackfill(const IndexKind& kind)
{
    std::shared_ptr<IndexBuilding> engine = localWikiEngine();
    const QString prefix = QStringLiteral("Wiki backfill (") + kind.rawValue + QLatin1Char(')');
    const auto logLine = [self = QPointer<WikiRoad>(this)](const QString& line) {
        if (self) {
            self->log(line);
        }
    };
    // The stream lives, and keeps the engine, until it has finished.
    auto reading = std::make_shared<std::shared_ptr<IndexBuilding::BuildStream>>(engine->buildFullIndex(kind));
    (*reading)->setHandlers(
        [logLine, prefix](const IndexBuildEvent& event) {
            if (const auto* error = event.as<IndexBuildEvent::Error>()) {
                logLine(prefix + QStringLiteral(": ") + error->message);
            }
        },
        [logLine, prefix, reading, engine](const std::optional<QString>& error) {
            if (error) {
                logLine(prefix + QStringLiteral(" failed: ") + *error);
            }
            // the stream holds this handler: let it go once it has returned
            MainThread::post([reading] { reading->reset(); });
        });
}

// ---- Upkeep after a saved note -------------------------------------------------------------------

void WikiRoad::triggerIndexUpdates(const QString& noteFile)
{
    if (indexUpdateTrigger) {
        indexUpdateTrigger(noteFile);
        return;
    }
    const QString root = MeetingTranscriptSettings::effectiveSaveDirectory();
    // every kind gets the same builder: chosen once, for the first kind that has been built
    std::shared_ptr<IndexBuilding> builder;
    for (const IndexKind& kind : IndexKind::allCases()) {
        // A kind never built has no folder and waits for its first build.
        if (!QFileInfo(MarkdownArchivePaths::indexRoot(root, kind)).isDir()) {
            continue;
        }
        if (!builder) {
            builder = indexBuilder(kind);
        }
        if (builder) {
            builder->updateForMeeting(noteFile, kind);
        }
    }
    QMDService(root).noteArchiveChanged();
    maybeGenerateWikiProposals();
}

QFuture<void> WikiRoad::maybeGenerateWikiProposals()
{
    if (wikiProposalCheckRunning_) {
        return QtFuture::makeReadyFuture();
    }
    if (const std::optional<QDateTime> last = services_.settings->wikiProposalsLastGeneratedAt()) {
        // A date in the future holds the run off as well.
        if (last->secsTo(services_.clock()) < proposalIntervalSeconds) {
            return QtFuture::makeReadyFuture();
        }
    }
    // Pending proposals wait for the user.
    if (!WikiKindStore::shared()->proposals().isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    wikiProposalCheckRunning_ = true;
    auto decided = FutureCallback::startedPromise<void>();
    const QString root = MeetingTranscriptSettings::effectiveSaveDirectory();
    FutureCallback::whenFinished(
        QtConcurrent::run(BackgroundWork::pool(), [root] { return MeetingCardStore::allCards(root).size(); }), this,
        [this, decided](QFuture<qsizetype> counted) {
            if (FutureCallback::resultOf(counted).value_or(0) < proposalCardThreshold) {
                wikiProposalCheckRunning_ = false;
                decided->finish();
                return;
            }
            // Stored before the run: a run that fails or finds nothing waits a week as well.
            services_.settings->setWikiProposalsLastGeneratedAt(services_.clock());
            std::shared_ptr<WikiKindProposer> proposer = makeWikiKindProposer();
            const QPointer<WikiRoad> self(this);
            FutureCallback::whenFinished(proposer->propose(proposalsPerRun), nullptr,
                [self, proposer, decided](QFuture<WikiKindProposer::Result> done) {
                    const auto result = FutureCallback::resultOf(done);
                    if (self) {
                        self->wikiProposalCheckRunning_ = false;
                        if (result && !*result) {
                            self->log(QStringLiteral("Wiki proposal generation failed: ")
                                + LocalStructuredLLM::errorDescription(result->error()));
                        }
                    }
                    if (result && *result && !(*result)->isEmpty()) {
                        WikiKindStore::shared()->saveProposals(**result);
                    }
                    decided->finish();
                });
        });
    return decided->future();
}
