// The application object's road into the generated wiki: one engine per generation run.
#include "App/AppState.h"

#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/FutureCallback.h"

#include <QPromise>

// Runs one wiki generation for a meeting and hands back a future for its result. Each call builds
// its own engine from the current save directory and model choice, so later settings changes do
// not touch a run under way. The handler below wraps this for callers that may outlive the
// application object.
QFuture<GeneratedWikiEngine::RunResult> AppState::generateMeetingWiki(const QString& meetingURL,
    GeneratedWikiEngine::ProgressHandler onProgress, GeneratedWikiEngine::ReviewHandler review, std::stop_token stop)
{
    const QString archiveRoot = MeetingTranscriptSettings::effectiveSaveDirectory();
    auto engine
        = std::make_shared<GeneratedWikiEngine>(textCleanupManager_, archiveRoot, settings_->selectedWikiModelKind());
    auto run = engine->generate(meetingURL, std::move(onProgress), std::move(review), std::move(stop));
    auto promise = std::make_shared<QPromise<GeneratedWikiEngine::RunResult>>();
    promise->start();
    // the engine is released once its run has ended
    FutureCallback::whenFinished(run, nullptr, [engine, promise](QFuture<GeneratedWikiEngine::RunResult> done) {
        // A run that ends without a result is reported as cancelled, so the caller's future still
        // receives a value.
        promise->addResult(FutureCallback::resultOf(done).value_or(std::unexpected(GeneratedWikiError::cancelled())));
        promise->finish();
    });
    return promise->future();
}

AppState::GenerateMeetingWiki AppState::generateMeetingWikiHandler()
{
    return [self = QPointer<AppState>(this)](const QString& meetingURL, GeneratedWikiEngine::ProgressHandler onProgress,
               GeneratedWikiEngine::ReviewHandler review,
               std::stop_token stop) -> QFuture<GeneratedWikiEngine::RunResult> {
        if (!self) {
            // With the application object gone, the caller gets a finished future holding the
            // cancelled error.
            QPromise<GeneratedWikiEngine::RunResult> gone;
            gone.start();
            gone.addResult(std::unexpected(GeneratedWikiError::cancelled()));
            gone.finish();
            return gone.future();
        }
        return self->generateMeetingWiki(meetingURL, std::move(onProgress), std::move(review), std::move(stop));
    };
}
