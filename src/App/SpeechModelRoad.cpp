/*
 * Loads speech models and keeps the app's status and error message in step with the model manager.
 * A finished load is presented at once, unless a dictation holds the pipeline; then
 * settleStatusAfterPipelineRelease() presents it later. Reloads for a changed language form a
 * chain, each waiting for the one before, for running sessions and for the manager before it
 * loads. speechAnalyzerReloadsInFlight_ counts them from request to finish, and
 * canStartSpeechAnalyzerConsumer() refuses while it isn't zero.
 */
#include "App/SpeechModelRoad.h"

#include "App/AppSettings.h"
#include "App/PipelineOwner.h"
#include "Support/FutureCallback.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechModelCatalog.h"

#include <QTimer>

#include <algorithm>

SpeechModelRoad::SpeechModelRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

// Works from its arguments alone and changes nothing; presentSpeechModelState() applies the
// returned pair.
std::pair<AppStatus, std::optional<QString>> SpeechModelRoad::nextSpeechModelPresentation(
    ModelManagerState managerState, const std::optional<ModelManagerError>& managerError, AppStatus currentStatus,
    const std::optional<QString>& currentErrorMessage, bool errorIsSpeechModels)
{
    switch (managerState) {
    case ModelManagerState::idle:
    case ModelManagerState::loading:
        return { currentStatus, currentErrorMessage };
    case ModelManagerState::ready:
        if (errorIsSpeechModels) {
            // what failed works again: its error goes with it
            const bool settles = currentStatus == AppStatus::error || currentStatus == AppStatus::loading;
            // Other statuses stay: while recording, the model's old error message is cleared but
            // the status remains recording.
            return { settles ? AppStatus::ready : currentStatus, std::nullopt };
        }
        // The message came from elsewhere, so a ready model doesn't clear it, and an error status
        // stays too; only loading gives way to ready.
        return { currentStatus == AppStatus::loading ? AppStatus::ready : currentStatus, currentErrorMessage };
    case ModelManagerState::error:
        // The menu says why: the load's own error, when the manager has one.
        if (managerError && !managerError->localizedDescription().isEmpty()) {
            return { AppStatus::error, managerError->localizedDescription() };
        }
        return { AppStatus::error, currentErrorMessage };
    }
    return { currentStatus, currentErrorMessage };
}

// Narrower than isSpeechAnalyzerSessionActive() in that a running meeting or chat doesn't count by
// itself, yet wider in that cleaning up does.
bool SpeechModelRoad::dictationHoldsPipeline() const
{
    return services_.pipeline->owner() == PipelineOwner::liveRecording || services_.dictationRunning()
        || services_.status() == AppStatus::recording || services_.status() == AppStatus::transcribing
        || services_.status() == AppStatus::cleaningUp;
}

// The returned future tells only that the load has ended; whether it succeeded is read from the
// manager's state.
QFuture<void> SpeechModelRoad::loadSpeechModel(const QString& name)
{
    const QString preferredLanguage = services_.settings->preferredLanguage();
    // "auto" is passed on as no language at all.
    const std::optional<QString> language
        = preferredLanguage == QLatin1String("auto") ? std::nullopt : std::optional<QString>(preferredLanguage);
    // QPromise can't be copied, so a shared pointer lets the callback keep it alive until the load
    // ends.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    FutureCallback::whenFinished(
        services_.modelManager->loadModel(name, language), this, [this, promise](const QFuture<void>&) {
            // A dictation under way keeps its status; its end shows the outcome
            // (settleStatusAfterPipelineRelease).
            if (!dictationHoldsPipeline()) {
                presentSpeechModelState();
            }
            // Finished after the presentation, so whoever waits on the future finds the status
            // already updated.
            promise->finish();
        });
    return result;
}

void SpeechModelRoad::presentSpeechModelState()
{
    const ModelManagerState state = services_.modelManager->state();
    // True only while the message on show is still the one this road put there. If a load failed
    // with "A" and another part has since shown "B", a ready model leaves "B" alone.
    const bool errorIsSpeechModels = speechModelErrorShown_ && *speechModelErrorShown_ == services_.errorMessage();
    const auto [status, message] = nextSpeechModelPresentation(
        state, services_.modelManager->error(), services_.status(), services_.errorMessage(), errorIsSpeechModels);
    // Idle and loading keep the remembered error, so a retry that passes through loading can still
    // recognize and clear it once ready.
    if (state == ModelManagerState::error) {
        speechModelErrorShown_ = message;
    } else if (state == ModelManagerState::ready) {
        speechModelErrorShown_.reset();
    }
    services_.setStatus(status);
    services_.setErrorMessage(message);
}

void SpeechModelRoad::settleStatusAfterPipelineRelease()
{
    switch (services_.modelManager->state()) {
    case ModelManagerState::error:
        presentSpeechModelState();
        break;
    case ModelManagerState::loading:
        services_.setStatus(AppStatus::loading);
        break;
    case ModelManagerState::idle:
        services_.setStatus(AppStatus::ready);
        break;
    case ModelManagerState::ready:
        // Set first because the presentation turns only loading or error into ready; a status left
        // at transcribing would otherwise stay. The call after it then clears the model's own old
        // error.
        services_.setStatus(AppStatus::ready);
        presentSpeechModelState();
        break;
    }
}

QFuture<void> SpeechModelRoad::restorePreferredSpeechModelIfNeeded(const QString& name)
{
    // The name alone isn't enough: a model of that name that isn't ready is loaded again.
    if (services_.modelManager->modelName() == name && services_.modelManager->isReady()) {
        return QtFuture::makeReadyFuture();
    }
    return loadSpeechModel(name);
}

bool SpeechModelRoad::isSpeechAnalyzerSessionActive() const
{
    if (services_.dictationRunning() || services_.status() == AppStatus::recording
        || services_.status() == AppStatus::transcribing) {
        return true;
    }
    return services_.pipeline->isBusy() || services_.meetingRunning() || services_.chatRunning();
}

QFuture<void> SpeechModelRoad::reloadSpeechAnalyzerForPreferredLanguageIfNeeded()
{
    const auto descriptor = SpeechModelCatalog::model(services_.settings->speechModel());
    if (!descriptor || descriptor->backend != SpeechBackendKind::speechAnalyzer) {
        return QtFuture::makeReadyFuture();
    }
    // Counted at the request, not when its turn comes, so consumers are refused from now on and an
    // earlier reload can see that another follows.
    ++speechAnalyzerReloadsInFlight_;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // Reloads go in turn: each starts once the one before it has finished. Waiting side by side,
    // a later one could find the dictation over just as the earlier one's load came in, see the
    // model ready, show loading again, and be done before the earlier one said a later reload was
    // still to come (loading shown again with nothing left to load).
    const QFuture<void> before = std::exchange(lastSpeechAnalyzerReload_, result);
    FutureCallback::whenFinished(before, this, [this, promise](const QFuture<void>&) { reloadWaitForIdle(promise); });
    return result;
}

// Checks again every 10 ms through the event loop, so the main thread isn't blocked. Cancellation
// is noticed at the next check.
void SpeechModelRoad::reloadWaitForIdle(std::shared_ptr<QPromise<void>> promise)
{
    if (promise->isCanceled()) {
        finishSpeechAnalyzerReload(promise);
        return;
    }
    if (isSpeechAnalyzerSessionActive()) {
        QTimer::singleShot(10, this, [this, promise] { reloadWaitForIdle(promise); });
        return;
    }
    // Only ready turns into loading; an error on show stays until the load has an outcome.
    if (services_.status() == AppStatus::ready) {
        services_.setStatus(AppStatus::loading);
    }
    reloadWaitForManager(promise);
}

void SpeechModelRoad::reloadWaitForManager(std::shared_ptr<QPromise<void>> promise)
{
    if (promise->isCanceled()) {
        finishSpeechAnalyzerReload(promise);
        return;
    }
    if (services_.modelManager->state() == ModelManagerState::loading) {
        QTimer::singleShot(10, this, [this, promise] { reloadWaitForManager(promise); });
        return;
    }
    // The model is read from the settings now, so a choice made during the waits is the one
    // loaded.
    FutureCallback::whenFinished(
        loadSpeechModel(services_.settings->speechModel()), this, [this, promise](const QFuture<void>&) {
            // With two reloads in flight, the first load's end may have shown ready; loading is
            // put back because the count is still 2. The second finds 1 and leaves its outcome
            // standing.
            if (speechAnalyzerReloadsInFlight_ > 1 && !promise->isCanceled()) {
                // A later reload loads once more.
                services_.setStatus(AppStatus::loading);
            }
            finishSpeechAnalyzerReload(promise);
        });
}

// Ends a reload on the cancelled paths as well, so the count drops once for each.
void SpeechModelRoad::finishSpeechAnalyzerReload(std::shared_ptr<QPromise<void>> promise)
{
    const int before = speechAnalyzerReloadsInFlight_;
    speechAnalyzerReloadsInFlight_ = std::max(0, before - 1);
    // Needed when the last reload is cancelled after loading was shown: no load follows to replace
    // that status, so it goes back to ready here if the model is.
    if (before <= 1 && !isSpeechAnalyzerSessionActive() && services_.status() == AppStatus::loading
        && services_.modelManager->isReady()) {
        services_.setStatus(AppStatus::ready);
    }
    // Comes last, since it lets the next reload in the chain go on, which must find the count
    // already lowered.
    promise->finish();
}

bool SpeechModelRoad::canStartSpeechAnalyzerConsumer() const
{
    const auto descriptor = SpeechModelCatalog::model(services_.settings->speechModel());
    if (!descriptor || descriptor->backend != SpeechBackendKind::speechAnalyzer) {
        return true;
    }
    // The name is compared because the setting can already point to another model than the loaded
    // one. The count catches a reload that is still waiting while status and manager both read
    // ready.
    return services_.status() == AppStatus::ready && services_.modelManager->state() == ModelManagerState::ready
        && services_.modelManager->modelName() == services_.settings->speechModel()
        && speechAnalyzerReloadsInFlight_ == 0;
}
