// The road into the generated wiki: one engine per generation run.
#include "App/WikiRoad.h"

#include "App/AppSettings.h"
#include "Debug/DebugLogStore.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/FutureCallback.h"

#include <QPromise>

// Runs each wiki generation on an engine of its own, apart from localWikiEngineCache, and hands
// the caller a future that ends with one result or error. The cache dropped here serves the index
// builds; a build under way keeps its engine, since only the road's own reference goes.
WikiRoad::WikiRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    // The next local engine is made on the new wiki model.
    connect(
        services_.settings, &AppSettings::selectedWikiModelKindChanged, this, [this] { localWikiEngineCache.reset(); });
}

WikiRoad::~WikiRoad() = default;

void WikiRoad::log(const QString& message)
{
    services_.debugLogStore->record(DebugLogCategory::model, message);
}

QFuture<GeneratedWikiEngine::RunResult> WikiRoad::generateMeetingWiki(const QString& meetingURL,
    GeneratedWikiEngine::ProgressHandler onProgress, GeneratedWikiEngine::ReviewHandler review, std::stop_token stop)
{
    const QString archiveRoot = MeetingTranscriptSettings::effectiveSaveDirectory();
    // Folder and model are read on each call, so a changed setting reaches the next run, not one
    // under way.
    auto engine = std::make_shared<GeneratedWikiEngine>(
        services_.textCleanupManager, archiveRoot, services_.settings->selectedWikiModelKind());
    auto run = engine->generate(meetingURL, std::move(onProgress), std::move(review), std::move(stop));
    // QPromise can be moved but not copied; the shared pointer lets the lambda below hold it while
    // this method still takes its future.
    auto promise = std::make_shared<QPromise<GeneratedWikiEngine::RunResult>>();
    promise->start();
    // the engine is released once its run has ended
    FutureCallback::whenFinished(run, nullptr, [engine, promise](QFuture<GeneratedWikiEngine::RunResult> done) {
        // A run that ended without a result counts as cancelled, so the caller does not meet a
        // finished future with nothing in it.
        promise->addResult(FutureCallback::resultOf(done).value_or(std::unexpected(GeneratedWikiError::cancelled())));
        promise->finish();
    });
    return promise->future();
}

WikiRoad::GenerateMeetingWiki WikiRoad::generateMeetingWikiHandler()
{
    return [self = QPointer<WikiRoad>(this)](const QString& meetingURL, GeneratedWikiEngine::ProgressHandler onProgress,
               GeneratedWikiEngine::ReviewHandler review,
               std::stop_token stop) -> QFuture<GeneratedWikiEngine::RunResult> {
        if (!self) {
            // Finished before it is returned, so the caller gets the error the same way as after a
            // real run.
            QPromise<GeneratedWikiEngine::RunResult> gone;
            gone.start();
            gone.addResult(std::unexpected(GeneratedWikiError::cancelled()));
            gone.finish();
            return gone.future();
        }
        return self->generateMeetingWiki(meetingURL, std::move(onProgress), std::move(review), std::move(stop));
    };
}
