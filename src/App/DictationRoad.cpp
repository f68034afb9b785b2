// The dictation road: starting a dictation, stopping and transcribing it, and handing the result
// to cleanup, the lab archive and the paste.
#include "App/DictationRoad.h"

#include "App/AppSettings.h"

#include "App/OverlayMessage.h"
#include "App/RecordingOverlayController.h"
#include "App/RecordingSpeakerFilteringToggleState.h"
#include "Audio/AudioInputWatch.h"
#include "Audio/AudioRecorder.h"
#include "Audio/SoundEffects.h"
#include "Cleanup/TextCleanupManager.h"
#include "Context/RecordingOCRPrefetch.h"
#include "Debug/DebugLogStore.h"
#include "Input/TextPaster.h"
#include "Lab/TranscriptionLabEntry.h"
#include "Lab/TranscriptionLabStageTimings.h"
#include "Lab/TranscriptionLabStore.h"
#include "Media/MediaPlaybackController.h"
#include "Support/EngineThreads.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/RawValue.h"
#include "Support/ReferenceDate.h"
#include "Support/UuidString.h"
#include "Transcription/ChunkedRecordingTranscriptionSession.h"
#include "Transcription/ModelManager.h"
#include "Transcription/RecordingSessionCoordinator.h"
#include "Transcription/RecordingTranscriptionSession.h"
#include "Transcription/SpeechModelCatalog.h"
#include "Transcription/SpeechTranscriber.h"
#include "UsageStats/UsageStatsStore.h"

#include <QCollator>
#include <QPromise>
#include <QTimer>

#include <algorithm>

namespace {

// Lets a chain of steps go on with a fallback when a future ends without a value, so that a
// cancelled or failed step still leads to the end of the dictation and the release of what it
// holds.
template <class T> T resultOr(const QFuture<T>& future, T fallback)
{
    auto result = FutureCallback::resultOf(future);
    return result ? std::move(*result) : std::move(fallback);
}

// Blank text counts as no text: "  hello \n" gives "hello", while "  \n" gives nullopt. The
// transcription relies on this to move on to its next source instead of accepting whitespace.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

DictationRoad::DictationRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    installCallbacks();
}

DictationRoad::~DictationRoad()
{
    // The services may outlive the road: leave them nothing that reaches it.
    audioRecorder().onRecordingStarted = nullptr;
    audioRecorder().onRecordingStopped = nullptr;
    audioRecorder().onCaptureFailed = nullptr;
    services_.audioInputWatch->onChange = nullptr;
    textPaster().onPasteStart = nullptr;
    textPaster().onPasteEnd = nullptr;
}

// The recorder and the paster may report from other threads, so their callbacks post to the main
// thread. The input watch's callback calls the road directly and so relies on being called on the
// main thread. Each holds the road weakly.
void DictationRoad::installCallbacks()
{
    const QPointer<DictationRoad> weakSelf(this);
    audioRecorder().onRecordingStarted = [weakSelf] {
        MainThread::post(weakSelf, [](DictationRoad& self) {
            // A trace may already be closed when the event arrives, and then the mark is dropped.
            if (self.activePerformanceTrace_) {
                self.activePerformanceTrace_->micLiveAt = self.now();
            }
        });
    };
    audioRecorder().onRecordingStopped = [weakSelf] {
        MainThread::post(weakSelf, [](DictationRoad& self) {
            if (self.activePerformanceTrace_) {
                self.activePerformanceTrace_->micColdAt = self.now();
            }
        });
    };
    audioRecorder().onCaptureFailed = [weakSelf](const QString& cause) {
        MainThread::post(weakSelf, [cause](DictationRoad& self) { self.audioCaptureFailed(cause); });
    };
    services_.audioInputWatch->onChange = [weakSelf](const std::optional<AudioSourceWatcher::Availability>& before,
                                              const AudioSourceWatcher::Availability& now) {
        if (weakSelf) {
            weakSelf->audioInputAvailabilityChanged(before, now);
        }
    };
    textPaster().onPasteStart = [weakSelf] {
        MainThread::post(weakSelf, [](DictationRoad& self) {
            if (self.activePerformanceTrace_) {
                self.activePerformanceTrace_->pasteStartAt = self.now();
            }
        });
    };
    textPaster().onPasteEnd = [weakSelf] {
        // The end of the paste normally closes the trace of a successful dictation, which is why
        // the success branch after the stop does not close it itself.
        MainThread::post(weakSelf, [](DictationRoad& self) { self.completeActivePerformanceTraceIfNeeded(); });
    };
}

void DictationRoad::log(DebugLogCategory category, const QString& message)
{
    services_.debugLogStore->record(category, message);
}

// ---- The chord and the performance trace -------------------------------------------------

void DictationRoad::pressDictationChord()
{
    // a refused chord leaves the trace of the dictation in flight alone
    if (isReadyToStartRecording()) {
        beginPerformanceTrace();
    }
    startRecording();
}

void DictationRoad::releaseDictationChord()
{
    // The release is stamped before the stop begins, so the trace measures from the user's action
    // and not from the recorder's answer.
    if (auto& trace = activePerformanceTrace()) {
        trace->hotkeyLiftedAt = now();
    }
    stopRecordingAndTranscribe();
}

void DictationRoad::keepOrDiscardAudioForToggleUpgrade()
{
    const std::size_t samples = audioRecorder().sampleCount();
    // At 16000 samples a second the limit is one second of audio. With 16000 samples the speech so
    // far is kept; with 15999 the buffer is emptied while the recording goes on.
    if (samples >= 16000) {
        log(DebugLogCategory::hotkey,
            QStringLiteral("Push-to-talk upgraded to toggle, keeping %1 samples of existing audio.").arg(samples));
    } else {
        audioRecorder().resetBuffer();
        log(DebugLogCategory::hotkey,
            QStringLiteral("Recording restarted (push-to-talk upgraded to toggle, %1 samples discarded).")
                .arg(samples));
    }
}

void DictationRoad::beginPerformanceTrace()
{
    // Replaces a trace that is still open, so callers first check that no dictation in flight owns
    // it. The cleanup flag belongs to the same dictation and is reset with it.
    activePerformanceTrace_.emplace(UuidString::make(), now());
    activePerformanceTrace_->hotkeyDetectedAt = now();
    activeCleanupAttempted_ = false;
}

void DictationRoad::completeActivePerformanceTraceIfNeeded()
{
    if (!activePerformanceTrace_) {
        return;
    }
    // The paste-end callback sets no time of its own, and a dictation that never reached the paste
    // has none either; both get the current time here, so the summary has an end.
    if (!activePerformanceTrace_->pasteEndAt) {
        activePerformanceTrace_->pasteEndAt = now();
    }
    const QString line = activePerformanceTrace_->summary(
        settings().speechModel(), rawValue(settings().cleanupBackend()), activeCleanupAttempted_);
    log(DebugLogCategory::performance, line);
    // With the trace gone a second call returns at the top, so a paste that ends after a failure
    // path has closed the trace logs no second line.
    activePerformanceTrace_.reset();
    activeCleanupAttempted_ = false;
    recordingOCRPrefetch().cancel();
}

// ---- Starting ----------------------------------------------------------------------------

bool DictationRoad::canAttemptCleanup() const
{
    return textCleanupManager().isReady();
}

bool DictationRoad::selectedSpeechModelSupportsSpeakerFiltering() const
{
    return RecordingSpeakerFilteringToggleState(settings().speechModel()).isEnabled;
}

EmptyTranscriptionDisposition DictationRoad::emptyTranscriptionDisposition(std::size_t audioSampleCount)
{
    return DictationThresholds::emptyTranscriptionDisposition(audioSampleCount);
}

bool DictationRoad::isReadyToStartRecording() const
{
    // The loaded model must be the selected one, with no reload in flight; otherwise the recording
    // could be transcribed by a model the user has already switched away from.
    if (modelManager().modelName() != settings().speechModel() || services_.speechAnalyzerReloadsInFlight() != 0) {
        return false;
    }
    switch (modelManager().state()) {
    case ModelManagerState::ready:
        return status() == AppStatus::ready;
    case ModelManagerState::loading:
        // A dictation may begin while the model loads, because the stop waits for the load before
        // it transcribes. Any busy or error status still refuses, so a press during a running
        // dictation starts nothing.
        return status() == AppStatus::ready || status() == AppStatus::loading;
    case ModelManagerState::idle:
    case ModelManagerState::error:
        return false;
    }
    return false;
}

std::optional<OverlayMessage> DictationRoad::speechModelFailureNotice() const
{
    if (modelManager().state() != ModelManagerState::error || services_.speechAnalyzerReloadsInFlight() != 0) {
        return std::nullopt;
    }
    QString reason;
    // The reason is sought in order: the model's own error, then the application's message, then a
    // fixed sentence, so the notice does not appear without a reason.
    if (const auto& error = modelManager().error(); error && !error->localizedDescription().isEmpty()) {
        reason = error->localizedDescription();
    } else {
        reason = services_.errorMessage().value_or(QStringLiteral("The speech model did not load."));
    }
    return OverlayMessage::speechModelFailed(reason);
}

// Settled means no longer loading, not ready: next may find the model in error or idle and must
// check the state itself. When nothing loads, next runs at once, before this method returns.
void DictationRoad::whenSpeechModelSettled(std::function<void()> next)
{
    if (modelManager().state() != ModelManagerState::loading) {
        next();
        return;
    }
    log(DebugLogCategory::model, QStringLiteral("Waiting for the speech model to load before transcribing."));
    // The lambda must be able to drop its own connection, which exists only once connect() has
    // returned, so both share this holder and it is filled by the assignment.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection
        = connect(&modelManager(), &ModelManager::stateChanged, this, [this, connection, next = std::move(next)] {
              if (modelManager().state() == ModelManagerState::loading) {
                  return;
              }
              // Disconnected before next() runs, so a later state change, even one caused by
              // next(), cannot run the continuation a second time.
              disconnect(*connection);
              next();
          });
}

QFuture<void> DictationRoad::startRecording()
{
    // The last start failed for want of audio (no source, no sound server, a device error): the
    // engine is rebuilt on a fresh connection and the start tried again, without the menu.
    if (hasAudioStartError()) {
        log(DebugLogCategory::hotkey,
            QStringLiteral("Resetting the audio engine before recording after: ")
                + services_.errorMessage().value_or(QString()));
        // The selected device is set before the reset, so that the rebuilt engine works with the
        // current choice.
        audioRecorder().targetDeviceID = services_.selectedInputDeviceID();
        services_.resetAudioRecorder();
        services_.setErrorMessage(std::nullopt);
        // The failed start left the status at error, which isReadyToStartRecording() refuses; it
        // has to be settled before the check below for the new attempt to get through.
        services_.settleStatusAfterPipelineRelease();
    }
    const QString selectedModel = settings().speechModel();
    const bool modelReady = modelManager().state() == ModelManagerState::ready;
    const QString loadedModel = modelManager().modelName();
    const int reloads = services_.speechAnalyzerReloadsInFlight();
    if (!isReadyToStartRecording()) {
        log(DebugLogCategory::hotkey,
            QStringLiteral("Recording start skipped because app is not ready. status=") + rawValue(status())
                + QStringLiteral(", modelReady=") + yesNo(modelReady) + QStringLiteral(", loadedSpeechModel=")
                + loadedModel + QStringLiteral(", selectedSpeechModel=") + selectedModel
                + QStringLiteral(", speechAnalyzerReloadsInFlight=") + QString::number(reloads));
        // The order of the notices matters: a failed load also counts as not ready, so it is
        // tested before the loading notice. A press during a running dictation normally matches
        // none of the branches and is only logged.
        if (const auto failure = speechModelFailureNotice()) {
            // nothing loads: the failure says why, not a loading notice
            overlay().show(*failure);
        } else if (status() == AppStatus::loading || !modelReady || loadedModel != selectedModel || reloads >= 1) {
            overlay().show(OverlayMessage::modelLoading());
            // only the notice itself: a dictation started in the meantime keeps its pill
            QTimer::singleShot(1500, this, [this] { overlay().dismissIfShowing(OverlayMessage::modelLoading()); });
        } else if (status() == AppStatus::error) {
            // an error of something else keeps the app from recording: the chord says which
            overlay().show(OverlayMessage::dictationUnavailable(services_.errorMessage().value_or(
                QStringLiteral("Something went wrong. \u201cDebug Log...\u201d in the menu says what."))));
        }
        return QtFuture::makeReadyFuture();
    }
    // The chord opens the trace before it calls this method; a start from elsewhere gets its trace
    // here.
    if (!activePerformanceTrace()) {
        beginPerformanceTrace();
    }
    // The pipeline has one owner at a time. Once acquired here it is released by the failure
    // branch of finishStartingRecording() or by finishDictation after the stop; a new way out
    // between those points must release it too, or later dictations are turned away as busy.
    if (!services_.pipeline->acquire(PipelineOwner::liveRecording)) {
        log(DebugLogCategory::hotkey,
            QStringLiteral("Recording start skipped because the transcription pipeline is busy."));
        activePerformanceTrace().reset();
        setActiveCleanupAttempted(false);
        return QtFuture::makeReadyFuture();
    }
    // the speech engine makes its working memory while the user speaks
    dictationEngineHold_ = modelManager().keepReadyForTranscription();
    // From here until the recorder runs, a release of the chord is remembered (see the stop).
    dictationStartPending_ = true;
    stopRequestedDuringStart_ = false;
    auto done = FutureCallback::startedPromise<void>();
    // The future finishes when the attempt is over, whether or not the recorder started. A caller
    // that needs the outcome must look at the recording flag or the status.
    FutureCallback::whenFinished(prepareRecordingSessionIfNeeded(), this, [this, done](const QFuture<void>&) {
        finishStartingRecording();
        done->finish();
    });
    return done->future();
}

void DictationRoad::finishStartingRecording()
{
    // the engines' threads for this dictation follow how busy the CPUs are while it is spoken
    EngineThreads::watchFromNow();
    // The window capture and the prompt prefill only serve the cleanup, so both are skipped, and
    // earlier ones cancelled, when no cleanup can follow.
    const bool cleanupPossible = settings().cleanupEnabled() && canAttemptCleanup();
    if (cleanupPossible && settings().frontmostWindowContextEnabled()) {
        recordingOCRPrefetch().start(ocrCustomWords());
    } else {
        recordingOCRPrefetch().cancel();
    }
    // Each started dictation gets a new number, by which a window capture that arrives late is
    // recognised as belonging to an older one. It is raised before the prefill reads it.
    ++promptPrefillDictation_;
    if (cleanupPossible) {
        startCleanupPromptPrefill();
    } else {
        textCleanupManager().cancelPromptPrefill();
    }
    // Playing media is paused before the microphone opens, so that its sound does not get into the
    // recording.
    services_.mediaPlaybackController().pauseIfPlaying();

    audioRecorder().targetDeviceID = services_.selectedInputDeviceID();
    const auto started = audioRecorder().startRecording();
    // Cleared on success and failure alike: from here on a stop request takes the normal path
    // instead of being remembered.
    dictationStartPending_ = false;
    if (!started) {
        // A release remembered during the failed start has nothing left to stop. The lines that
        // follow give back what this start took: the window capture, the paused media, the engine
        // hold, the pipeline and the trace.
        stopRequestedDuringStart_ = false;
        recordingOCRPrefetch().cancel();
        // the media this dictation paused plays on
        services_.mediaPlaybackController().resumeIfPaused();
        dictationEngineHold_.reset();
        services_.pipeline->release(PipelineOwner::liveRecording);
        activePerformanceTrace().reset();
        services_.setErrorMessage(
            QStringLiteral("Failed to start recording: ") + started.error().localizedDescription());
        services_.setStatus(AppStatus::error);
        log(DebugLogCategory::hotkey,
            QStringLiteral("Failed to start recording: ") + started.error().descriptionWithCause());
        // Only a missing input gets a notice of its own; other start failures are told through the
        // status and the error message set above.
        if (started.error() == AudioStartError(AudioRecorderError::noInputAvailable)) {
            overlay().show(OverlayMessage::noSoundDetected());
        }
        return;
    }
    log(DebugLogCategory::hotkey, QStringLiteral("Recording started."));
    services_.soundEffects().playStart();
    overlay().show(OverlayMessage::recording());
    services_.setIsRecording(true);
    services_.setStatus(AppStatus::recording);
    // The remembered release is acted on only now, since stopRecordingAndTranscribe() returns
    // early until the recording flag is set. The exchange clears the request as it reads it, so it
    // is used once.
    if (std::exchange(stopRequestedDuringStart_, false)) {
        log(DebugLogCategory::hotkey,
            QStringLiteral("Stopping the recording for a release that came while it was starting."));
        stopRecordingAndTranscribe();
    }
}

void DictationRoad::warmCleanupPrompt()
{
    if (!settings().cleanupEnabled() || !textCleanupManager().isReady()) {
        return;
    }
    const auto kind = textCleanupManager().selectedCleanupModelKind();
    // Outside a dictation there is no window text, so only the base prompt, which does not depend
    // on it, is prefilled.
    textCleanupManager().startPromptPrefill(activeCleanupPromptComponents(std::nullopt).basePrompt, kind);
}

// The prefill grows in stages while the user speaks: first the base prompt, then the full prompt
// without window text, and the prompt with the window text once the capture is in. If the capture
// is late or fails, the earlier stages remain.
void DictationRoad::startCleanupPromptPrefill()
{
    const auto kind = textCleanupManager().selectedCleanupModelKind();
    const CleanupPromptComponents withoutWindow = activeCleanupPromptComponents(std::nullopt);
    textCleanupManager().startPromptPrefill(withoutWindow.basePrompt, kind);
    textCleanupManager().extendPromptPrefill(withoutWindow.fullPrompt(), kind);
    const auto capture = recordingOCRPrefetch().pending();
    if (!capture) {
        return;
    }
    const int dictation = promptPrefillDictation_;
    FutureCallback::whenFinished(
        *capture, this, [this, dictation, kind](const QFuture<RecordingOCRPrefetchResult>& captured) {
            const auto result = FutureCallback::resultOf(captured);
            // A late capture is dropped when its dictation is over: one begun for dictation 4 that
            // arrives when the counter reads 5 must not put an old window's text into the new
            // prompt. Cleanup may also have been switched off in the meantime.
            if (dictation != promptPrefillDictation_ || !result || !result->context || !settings().cleanupEnabled()) {
                return;
            }
            textCleanupManager().extendPromptPrefill(activeCleanupPromptComponents(result->context).fullPrompt(), kind);
        });
}

// Sets up what listens to the audio while it is recorded: a live transcription session, a speaker
// filter, both or neither. It must run before the recorder starts, so that the first chunks
// already have a receiver.
QFuture<void> DictationRoad::prepareRecordingSessionIfNeeded()
{
    // What the previous dictation left behind is dropped first, the chunk callback foremost, so
    // that new audio cannot reach an old session.
    audioRecorder().onConvertedAudioChunk = nullptr;
    activeRecordingSessionCoordinator.reset();
    activeRecordingTranscriptionSession.reset();
    // Begun while the model loads: no live session or speaker filter without the engines; the
    // whole recording is transcribed once the model is in.
    if (modelManager().state() == ModelManagerState::loading) {
        return QtFuture::makeReadyFuture();
    }

    const auto descriptor = SpeechModelCatalog::model(settings().speechModel());
    std::shared_ptr<RecordingTranscriptionSession> session;
    if (descriptor) {
        // An injected factory comes first, then a session made by the model manager, and last a
        // chunked session for the one backend named here. If none applies, the session stays null
        // and the whole recording is transcribed after the stop.
        if (recordingTranscriptionSessionFactory) {
            session = recordingTranscriptionSessionFactory(*descriptor);
        } else if (auto managed = modelManager().makeRecordingTranscriptionSession()) {
            session = std::move(managed);
        } else if (descriptor->backend == SpeechBackendKind::speechToolkit) {
            QPointer<DictationRoad> self(this);
            session = ChunkedRecordingTranscriptionSession::make(17920, 8960, [self](std::vector<float> window) {
                // any thread: the transcription itself starts on the main thread
                auto promise = FutureCallback::startedPromise<std::optional<QString>>();
                // The session waits for this promise, so it is finished on each path: with nothing
                // when the road is gone, otherwise with the window's text or an empty answer after
                // a failure.
                MainThread::post([self, promise, window = std::move(window)] {
                    if (!self) {
                        promise->addResult(std::nullopt);
                        promise->finish();
                        return;
                    }
                    FutureCallback::whenFinished(self->transcribeAudioBuffer(window), self.data(),
                        [promise](const QFuture<std::optional<QString>>& future) {
                            promise->addResult(resultOr(future, std::optional<QString>()));
                            promise->finish();
                        });
                });
                return promise->future();
            });
        }
    }
    activeRecordingTranscriptionSession = session;

    std::shared_ptr<RecordingSessionCoordinator> coordinator;
    // The filter is made only when the user asked for it and the selected model supports it.
    // Without a coordinator the result later says that filtering did not run.
    if (settings().ignoreOtherSpeakers() && selectedSpeechModelSupportsSpeakerFiltering()) {
        coordinator = recordingSessionCoordinatorFactory
            ? recordingSessionCoordinatorFactory()
            : std::shared_ptr<RecordingSessionCoordinator>(modelManager().makeRecordingSessionCoordinator());
    }
    // The recorder's callback holds the session weakly, so it does not prolong its life; a chunk
    // that comes after the session is gone is dropped, and lock() keeps the session alive for the
    // length of one call.
    std::weak_ptr<RecordingTranscriptionSession> weakSession = session;
    if (coordinator) {
        activeRecordingSessionCoordinator = coordinator;
        std::weak_ptr<RecordingSessionCoordinator> weakCoordinator = coordinator;
        // Both receivers get the same chunks, so that when the speaker filter yields no usable
        // text the live session can answer for the same audio.
        audioRecorder().onConvertedAudioChunk = [weakCoordinator, weakSession](const std::vector<float>& chunk) {
            if (auto c = weakCoordinator.lock()) {
                c->appendAudioChunk(chunk);
            }
            if (auto s = weakSession.lock()) {
                s->appendAudioChunk(chunk);
            }
        };
    } else if (session) {
        audioRecorder().onConvertedAudioChunk = [weakSession](const std::vector<float>& chunk) {
            if (auto s = weakSession.lock()) {
                s->appendAudioChunk(chunk);
            }
        };
    }
    return QtFuture::makeReadyFuture();
}

// ---- Stopping ----------------------------------------------------------------------------

QFuture<void> DictationRoad::stopRecordingAndTranscribe()
{
    if (dictationStartPending_) {
        // The release came before the microphone was live: stop as soon as it is.
        stopRequestedDuringStart_ = true;
        return QtFuture::makeReadyFuture();
    }
    // Guarded on the recording itself, not on the status shown.
    if (!isRecording() || services_.pipeline->owner() != PipelineOwner::liveRecording || isTranscribing()) {
        return QtFuture::makeReadyFuture();
    }
    // Set before the recorder is asked to stop, because its answer comes later: a second release
    // in between meets the guard above and is ignored.
    setIsTranscribing(true);
    log(DebugLogCategory::hotkey, QStringLiteral("Recording stopped. Starting transcription."));
    auto done = FutureCallback::startedPromise<void>();
    FutureCallback::whenFinished(
        audioRecorder().stopRecording(), this, [this, done](const QFuture<std::vector<float>>& stopped) {
            // A stop that fails gives an empty buffer and goes on through the normal path, so the
            // pipeline and the status are still released at its end.
            std::vector<float> buffer = resultOr(stopped, std::vector<float>());
            // The callback is removed only after the recorder has finished stopping, so chunks
            // delivered during the stop still reach the live session.
            audioRecorder().onConvertedAudioChunk = nullptr;
            // The coordinator and the session move into locals, so this dictation keeps its own
            // while the members are free for the next one.
            auto coordinator = std::exchange(activeRecordingSessionCoordinator, nullptr);
            auto session = std::exchange(activeRecordingTranscriptionSession, nullptr);
            services_.soundEffects().playStop();
            services_.mediaPlaybackController().resumeIfPaused();
            services_.setIsRecording(false);
            services_.setStatus(AppStatus::transcribing);
            if (!recordingInterrupted_) {
                overlay().show(OverlayMessage::transcribing());
            }
            if (auto& trace = activePerformanceTrace()) {
                trace->transcriptionStartAt = now();
            }
            WindowContextProvider provider;
            if (settings().frontmostWindowContextEnabled()) {
                QPointer<DictationRoad> self(this);
                // Only a way to ask for the window text is handed on. The capture is resolved when
                // the processing calls this, which it does only if a cleanup will use the text.
                provider = [self]() -> QFuture<std::optional<RecordingOCRPrefetchResult>> {
                    if (!self) {
                        return QtFuture::makeReadyFuture(std::optional<RecordingOCRPrefetchResult>());
                    }
                    return self->recordingOCRPrefetch().resolve();
                };
            }
            // The length is taken before the buffer is moved away; it is needed at the end to tell
            // silence from a recording that was too short.
            const std::size_t sampleCount = buffer.size();
            // The continuation is stored in a std::function, which must be copyable; sharing the
            // samples avoids copying the audio with it. They are moved out once, when the
            // processing starts.
            auto recorded = std::make_shared<std::vector<float>>(std::move(buffer));
            // The pipeline is released and the dictation's future finished, whatever came of it.
            const auto finishDictation = [this, done] {
                // The flags are cleared and the engine hold dropped before the pipeline is
                // released, and the status is settled after the release. The future finishes last,
                // so whoever waits for it finds the road ready for another dictation.
                setIsTranscribing(false);
                recordingInterrupted_ = false;
                dictationEngineHold_.reset();
                services_.pipeline->release(PipelineOwner::liveRecording);
                services_.settleStatusAfterPipelineRelease();
                done->finish();
            };
            whenSpeechModelSettled([=, this] {
                if (modelManager().state() != ModelManagerState::ready) {
                    // The load this dictation waited for failed: the app's status carries the
                    // model's error, and the recording is not passed off as silence.
                    const auto& failure = modelManager().error();
                    overlay().dismiss();
                    log(DebugLogCategory::model,
                        QStringLiteral("The speech model did not load, so the recording was not transcribed: ")
                            + (failure ? failure->localizedDescription() : QStringLiteral("unknown error")));
                    // No paste will follow on this path, so the trace has to be closed here.
                    completeActivePerformanceTraceIfNeeded();
                    finishDictation();
                    return;
                }
                // The two flags at the end ask for the paste and for the debug snapshot. No
                // archived window text is passed, so the provider is asked for it when the cleanup
                // needs it.
                FutureCallback::whenFinished(processRecordingResult(std::move(*recorded), coordinator, session,
                                                 std::nullopt, provider, true, true),
                    this, [this, finishDictation, sampleCount](const QFuture<bool>& processed) {
                        const bool produced = resultOr(processed, false);
                        if (produced) {
                            // A dictation is counted only when it produced a transcript; silence
                            // and aborted short recordings leave the statistics alone.
                            services_.usageStats->record(UsageStatsStore::Event::dictation, 1, now());
                            // Only the progress notices are dismissed. The clipboard notice may
                            // have been shown by the paste just before, and a plain dismiss would
                            // take it away unread.
                            overlay().dismissIfShowing(OverlayMessage::transcribing());
                            overlay().dismissIfShowing(OverlayMessage::cleaningUp());
                        } else if (recordingInterrupted_) {
                            // the interruption notice stays
                            completeActivePerformanceTraceIfNeeded();
                        } else {
                            // Without a transcript the length decides what the user is told: one
                            // disposition reports that no sound was detected, while the other, for
                            // a short recording, closes the notice without a word.
                            if (emptyTranscriptionDisposition(sampleCount)
                                == EmptyTranscriptionDisposition::noSoundDetected) {
                                overlay().show(OverlayMessage::noSoundDetected());
                                log(DebugLogCategory::model,
                                    QStringLiteral("No sound detected. Check mic in Settings → Recording."));
                            } else {
                                overlay().dismiss();
                                log(DebugLogCategory::model,
                                    QStringLiteral("Empty transcription cancelled after a short recording."));
                            }
                            completeActivePerformanceTraceIfNeeded();
                        }
                        finishDictation();
                    });
            });
        });
    return done->future();
}

QFuture<std::optional<QString>> DictationRoad::transcribeAudioBuffer(const std::vector<float>& samples)
{
    if (transcribeAudioBufferOverride) {
        return transcribeAudioBufferOverride(samples);
    }
    const QString language = settings().preferredLanguage();
    // The setting "auto" is no language code, so it is passed on as no language; any other value
    // goes through as it is.
    return services_.transcriber->transcribe(
        samples, language == QStringLiteral("auto") ? std::nullopt : std::optional<QString>(language));
}

// Tries up to three sources in order: the speaker-filtered text, the live session's text, then a
// transcription of the whole buffer. The lambdas below are these steps, and each path ends in one
// call of answer, which finishes the promise; a second call would add a second result.
QFuture<DictationRoad::RecordingTranscriptionResult> DictationRoad::transcribedTextForRecording(
    const std::vector<float>& audioBuffer, std::shared_ptr<RecordingSessionCoordinator> coordinator,
    std::shared_ptr<RecordingTranscriptionSession> session)
{
    struct Run {
        std::vector<float> audioBuffer;
        std::shared_ptr<RecordingSessionCoordinator> coordinator;
        std::shared_ptr<RecordingTranscriptionSession> session;
        // Holds the session's answer when it was requested early, so that liveSession waits for
        // that one instead of calling finishTranscription() again.
        std::optional<QFuture<std::optional<QString>>> concurrentSessionText;
        std::optional<DiarizationSummary> summary;
        std::shared_ptr<QPromise<RecordingTranscriptionResult>> promise
            = FutureCallback::startedPromise<RecordingTranscriptionResult>();
    };
    auto run = std::make_shared<Run>();
    run->audioBuffer = audioBuffer;
    run->coordinator = std::move(coordinator);
    run->session = std::move(session);
    QPointer<DictationRoad> self(this);

    auto answer = [run](std::optional<QString> text) {
        RecordingTranscriptionResult result;
        result.rawTranscription = std::move(text);
        // True whenever a filter was present, even if its text was not used in the end; the
        // summary tells whether it fell back.
        result.speakerFilteringRan = run->coordinator != nullptr;
        result.diarizationSummary = run->summary;
        run->promise->addResult(std::move(result));
        run->promise->finish();
    };
    auto batch = [run, self, answer] {
        if (!self) {
            answer(std::nullopt);
            return;
        }
        FutureCallback::whenFinished(self->transcribeAudioBuffer(run->audioBuffer), self.data(),
            [answer](
                const QFuture<std::optional<QString>>& text) { answer(resultOr(text, std::optional<QString>())); });
    };
    auto liveSession = [run, self, answer, batch] {
        if (!run->session) {
            batch();
            return;
        }
        QFuture<std::optional<QString>> text
            = run->concurrentSessionText ? *run->concurrentSessionText : run->session->finishTranscription();
        FutureCallback::whenFinished(
            text, self.data(), [run, answer, batch](const QFuture<std::optional<QString>>& finished) {
                // A blank answer is treated like none, so a session that heard only silence does
                // not pass an empty text on to cleanup and paste.
                if (auto usable = trimmedNonEmpty(resultOr(finished, std::optional<QString>()))) {
                    answer(usable);
                } else if (!run->session->allowsBatchFallback()) {
                    // Such a session has the last word: its blank answer stands and the whole
                    // buffer is not transcribed again.
                    answer(std::nullopt);
                } else {
                    batch();
                }
            });
    };

    // A session that can finish alongside the speaker filter is started now, so that its text may
    // already be there if the filter gives none.
    if (run->session && run->session->supportsConcurrentFinalization()) {
        run->concurrentSessionText = run->session->finishTranscription();
    }
    if (run->coordinator) {
        FutureCallback::whenFinished(run->coordinator->finishResult(), this,
            [run, answer, liveSession](const QFuture<RecordingSessionCoordinatorResult>& finished) {
                const auto result = FutureCallback::resultOf(finished);
                if (result) {
                    run->summary = result->summary;
                    const auto filtered = trimmedNonEmpty(result->filteredTranscript);
                    // The filtered text counts only when the filter did not fall back and the text
                    // is not blank. The live session is then cancelled, since its text is no
                    // longer wanted.
                    if (!result->summary.usedFallback && filtered) {
                        if (run->session) {
                            run->session->cancel();
                        }
                        answer(filtered);
                        return;
                    }
                }
                // Reached when the filter failed, fell back or gave blank text. A summary it did
                // deliver is kept and goes into the result with the other source's text.
                liveSession();
            });
    } else {
        liveSession();
    }
    return run->promise->future();
}

// ---- Result processing -------------------------------------------------------------------

QFuture<bool> DictationRoad::finishRecordingForTesting(std::vector<float> audioBuffer,
    std::shared_ptr<RecordingSessionCoordinator> recordingSessionCoordinator,
    std::shared_ptr<RecordingTranscriptionSession> recordingTranscriptionSession,
    std::optional<OCRContext> archivedWindowContext, WindowContextProvider windowContextProvider)
{
    return processRecordingResult(std::move(audioBuffer), std::move(recordingSessionCoordinator),
        std::move(recordingTranscriptionSession), std::move(archivedWindowContext), std::move(windowContextProvider),
        true, true);
}

// Takes a recording through transcript, window text, cleanup and hand-over. The future gives true
// once a transcript was handed on, even if it only reached the clipboard, and false when there was
// none. The lambdas stand in reverse order of their steps, because each captures the one that
// follows it.
QFuture<bool> DictationRoad::processRecordingResult(std::vector<float> audioBuffer,
    std::shared_ptr<RecordingSessionCoordinator> recordingSessionCoordinator,
    std::shared_ptr<RecordingTranscriptionSession> recordingTranscriptionSession,
    std::optional<OCRContext> archivedWindowContext, WindowContextProvider windowContextProvider, bool shouldPaste,
    bool shouldRecordDebugSnapshot)
{
    // What the steps below share: the audio, the window text once known, the transcript.
    struct Run {
        std::vector<float> audioBuffer;
        std::optional<OCRContext> windowContext;
        RecordingTranscriptionResult transcript;
        bool filteringEnabled = false;
        std::shared_ptr<QPromise<bool>> promise = FutureCallback::startedPromise<bool>();
        void finish(bool pasted)
        {
            promise->addResult(pasted);
            promise->finish();
        }
    };
    auto run = std::make_shared<Run>();
    run->audioBuffer = std::move(audioBuffer);
    run->windowContext = archivedWindowContext;
    QPointer<DictationRoad> self(this);

    // 4. The cleaned text: archived for the lab, its snapshot taken, pasted.
    const auto handOver
        = [self, run, shouldPaste, shouldRecordDebugSnapshot](const QString& raw, const CleanupAnswer& cleaned) {
              // Archiving comes before the paste, because the entry's timings are read from the
              // active trace and the end of the paste closes that trace.
              self->archiveRecordingForLab(run->audioBuffer, run->windowContext, raw, cleaned.text,
                  cleaned.cleanupUsedFallback, run->filteringEnabled, run->transcript.speakerFilteringRan,
                  run->transcript.diarizationSummary);
              if (shouldRecordDebugSnapshot) {
                  self->recordCleanupDebugSnapshot(raw, run->windowContext, cleaned.text, cleaned.attemptedCleanup);
              }
              if (!shouldPaste) {
                  run->finish(true);
                  return;
              }
              // the paster decides once the target has answered its probes
              self->textPaster().paste(cleaned.text, [self, run](PasteResult result) {
                  // A text that only reached the clipboard still counts as produced; the user is
                  // merely told to paste it. The promise is finished even if the road has gone in
                  // the meantime.
                  if (self && result == PasteResult::copiedToClipboard) {
                      self->showClipboardFallbackMessage();
                  }
                  run->finish(true);
              });
          };

    // 3. The cleanup, with whatever window text there is by now.
    const auto cleanAndHandOver = [self, run, handOver](const QString& raw) {
        FutureCallback::whenFinished(self->cleanedTranscriptionResult(raw, run->windowContext), self,
            [self, raw, handOver](const QFuture<CleanupAnswer>& cleanedFuture) {
                // If the cleanup ends without a value, the raw transcript is handed over as the
                // text, so the dictated words are not lost.
                const CleanupAnswer cleaned = resultOr(cleanedFuture, CleanupAnswer { raw, QString(), false, true });
                // The flag was raised before the cleanup began; the answer now says whether one
                // was really attempted, and the trace's summary reports that.
                self->setActiveCleanupAttempted(cleaned.attemptedCleanup);
                if (cleaned.attemptedCleanup) {
                    if (auto& trace = self->activePerformanceTrace()) {
                        trace->cleanupEndAt = self->now();
                    }
                }
                handOver(raw, cleaned);
            });
    };
    const auto beginCleanup = [self, run, shouldPaste, cleanAndHandOver](const QString& raw, bool windowTextTimedOut) {
        if (auto& trace = self->activePerformanceTrace()) {
            trace->cleanupStartAt = self->now();
        }
        self->services_.setStatus(AppStatus::cleaningUp);
        if (shouldPaste && !self->recordingInterrupted_) {
            self->overlay().show(OverlayMessage::cleaningUp());
        }
        // A capture that was too slow and one that brought nothing are logged differently. The
        // limit is printed in seconds, so 1500 milliseconds would read as 1.5.
        if (windowTextTimedOut) {
            self->log(DebugLogCategory::ocr,
                QStringLiteral(
                    "Frontmost-window OCR was not ready %1 s after the transcript; cleaning up without window context.")
                    .arg(double(windowTextWaitLimit.count()) / 1000.0));
        } else if (self->settings().frontmostWindowContextEnabled() && !run->windowContext) {
            self->log(DebugLogCategory::ocr, QStringLiteral("No frontmost-window OCR context was captured."));
        }
        cleanAndHandOver(raw);
    };

    // 1. The transcript.
    auto transcribed = transcribedTextForRecording(
        run->audioBuffer, std::move(recordingSessionCoordinator), std::move(recordingTranscriptionSession));
    FutureCallback::whenFinished(transcribed, this, [=, this](const QFuture<RecordingTranscriptionResult>& finished) {
        // A transcription that fails outright becomes an empty result and so takes the path for no
        // transcript below.
        run->transcript = resultOr(finished, RecordingTranscriptionResult {});
        run->filteringEnabled = settings().ignoreOtherSpeakers() && selectedSpeechModelSupportsSpeakerFiltering();
        if (!run->transcript.rawTranscription) {
            recordingOCRPrefetch().cancel();
            // The audio is offered to the lab archive even without a transcript, so that a
            // recording which gave no text can still be kept.
            archiveRecordingForLab(run->audioBuffer, run->windowContext, std::nullopt, std::nullopt, false,
                run->filteringEnabled, run->transcript.speakerFilteringRan, run->transcript.diarizationSummary);
            if (auto& trace = activePerformanceTrace()) {
                trace->transcriptionEndAt = now();
            }
            run->finish(false);
            return;
        }
        if (auto& trace = activePerformanceTrace()) {
            trace->transcriptionEndAt = now();
        }
        const QString raw = *run->transcript.rawTranscription;
        if (!(settings().cleanupEnabled() && canAttemptCleanup())) {
            recordingOCRPrefetch().cancel();
            // This skips beginCleanup, so no cleanup notice or status appears and no start mark is
            // set, but the text still goes through the same hand-over.
            cleanAndHandOver(raw);
            return;
        }
        setActiveCleanupAttempted(true);
        // Nothing is awaited when window text is switched off, already supplied by the caller, or
        // has no provider.
        if (!settings().frontmostWindowContextEnabled() || archivedWindowContext || !windowContextProvider) {
            beginCleanup(raw, false);
            return;
        }
        // 2. The window text, awaited for a bounded time: its result or the limit, whichever
        // comes first, decides.
        FutureCallback::whenFinishedWithin(windowContextProvider(), this, windowTextWaitLimit,
            [=, this](const std::optional<QFuture<std::optional<RecordingOCRPrefetchResult>>>& prefetched) {
                // An empty optional means that the limit passed first; a future without a result
                // means that the capture ended and brought nothing. Both clean up without window
                // text, but only the first is reported as a timeout.
                const auto result
                    = prefetched ? resultOr(*prefetched, std::optional<RecordingOCRPrefetchResult>()) : std::nullopt;
                if (result) {
                    if (auto& trace = activePerformanceTrace()) {
                        trace->ocrCaptureDuration = result->elapsed;
                    }
                    run->windowContext = result->context;
                } else {
                    run->windowContext.reset();
                }
                beginCleanup(raw, !prefetched);
            });
    });
    return run->promise->future();
}

void DictationRoad::archiveRecordingForLab(const std::vector<float>& audioBuffer,
    const std::optional<OCRContext>& windowContext, const std::optional<QString>& rawTranscription,
    const std::optional<QString>& correctedTranscription, bool cleanupUsedFallback, bool speakerFilteringEnabled,
    bool speakerFilteringRan, const std::optional<DiarizationSummary>& diarizationSummary)
{
    if (!DictationThresholds::shouldArchiveForLab(settings().transcriptionLabEnabled(), audioBuffer.size())) {
        return;
    }
    // A failure here is logged and goes no further: archiving is a side product and must not keep
    // the text from being pasted.
    const auto wav = AudioRecorder::serializePlayableArchiveAudioBuffer(audioBuffer);
    if (!wav) {
        log(DebugLogCategory::model,
            QStringLiteral("Failed to archive transcription lab recording: ") + localizedDescription(wav.error()));
        return;
    }
    TranscriptionLabEntry entry;
    entry.id = QUuid::createUuid();
    entry.createdAt = ReferenceDate::secondsSinceReference(now());
    // The file is named after the entry's own id, so entry and audio can be matched and two
    // recordings do not share a file.
    entry.audioFileName = UuidString::from(entry.id) + QStringLiteral(".wav");
    // The buffer holds 16000 samples a second, so 40000 samples make 2.5 seconds.
    entry.audioDuration = double(audioBuffer.size()) / 16000.0;
    entry.windowContext = windowContext;
    entry.rawTranscription = rawTranscription;
    entry.correctedTranscription = correctedTranscription;
    entry.speechModelID = settings().speechModel();
    entry.cleanupModelName = settings().cleanupEnabled() ? textCleanupManager().selectedCleanupModelDisplayName()
                                                         : QStringLiteral("Cleanup disabled");
    entry.cleanupUsedFallback = cleanupUsedFallback;
    entry.speakerFilteringEnabled = speakerFilteringEnabled;
    entry.speakerFilteringRan = speakerFilteringRan;
    entry.speakerFilteringUsedFallback = diarizationSummary ? diarizationSummary->usedFallback : false;
    entry.diarizationSummary = diarizationSummary;

    TranscriptionLabStageTimings timings;
    if (const auto& trace = activePerformanceTrace()) {
        // A duration needs both of its marks. A dictation that skipped the cleanup step has no
        // start mark, so its cleanup time stays unset. The marks differ in milliseconds and are
        // stored in seconds: 850 becomes 0.85.
        if (trace->transcriptionStartAt && trace->transcriptionEndAt) {
            timings.transcriptionDuration
                = double(trace->transcriptionStartAt->msecsTo(*trace->transcriptionEndAt)) / 1000.0;
        }
        if (trace->cleanupStartAt && trace->cleanupEndAt) {
            timings.cleanupDuration = double(trace->cleanupStartAt->msecsTo(*trace->cleanupEndAt)) / 1000.0;
        }
    }
    // written on the store's worker: a long recording's audio never holds the main thread
    services_.transcriptionLabStore->insertInBackground(std::move(entry), *wav, timings,
        [self = QPointer<DictationRoad>(this)](const std::expected<void, QString>& inserted) {
            if (self && !inserted) {
                self->log(DebugLogCategory::model,
                    QStringLiteral("Failed to archive transcription lab recording: ") + inserted.error());
            }
        });
}

void DictationRoad::recordCleanupDebugSnapshot(const QString& rawTranscription,
    const std::optional<OCRContext>& windowContext, const QString& cleanedOutput, bool attemptedCleanup)
{
    // user text: the sensitive channel only
    DebugLogStore& store = *services_.debugLogStore;
    store.recordSensitive(DebugLogCategory::cleanup, QStringLiteral("Raw transcription:\n") + rawTranscription);
    store.recordSensitive(DebugLogCategory::cleanup,
        QStringLiteral("cleanupEnabled=") + yesNo(settings().cleanupEnabled()) + QStringLiteral(" attemptedCleanup=")
            + yesNo(attemptedCleanup) + QStringLiteral(" backend=") + rawValue(settings().cleanupBackend()));
    // Window text counts as captured only when it is not empty, and the line written here says
    // whether there was some, not what it said.
    const bool captured = windowContext && !windowContext->windowContents.isEmpty();
    store.recordSensitive(DebugLogCategory::cleanup,
        QStringLiteral("Cleanup context summary: windowContext=")
            + (captured ? QStringLiteral("captured") : QStringLiteral("none")));
    store.recordSensitive(DebugLogCategory::cleanup, QStringLiteral("Final cleaned output:\n") + cleanedOutput);
}

void DictationRoad::showClipboardFallbackMessage()
{
    const auto& target = textPaster().lastPasteTargetApplication;
    overlay().show(
        OverlayMessage::clipboardFallback(target ? std::optional<QString>(target->displayName) : std::nullopt));
}

void DictationRoad::alwaysAllowLastPasteTarget()
{
    const auto target = textPaster().lastPasteTargetApplication;
    if (!target) {
        return;
    }
    // For a target that is already allowed the list stays untouched, but the paste is still tried
    // again below.
    if (!settings().isPasteApplicationAlwaysAllowed(target->bundleIdentifier)) {
        auto list = settings().alwaysAllowedPasteApplications();
        list.append(*target);
        // by name in the user's order, ignoring case; equal names keep their order (the setter
        // persists the list)
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits are compared as numbers, so "Editor 2" comes before "Editor 10".
        collator.setNumericMode(true);
        std::stable_sort(
            list.begin(), list.end(), [&](const PasteTargetApplication& a, const PasteTargetApplication& b) {
                return collator.compare(a.displayName, b.displayName) < 0;
            });
        settings().setAlwaysAllowedPasteApplications(list);
    }
    // The retry comes after the list is stored, so that the target already counts as allowed when
    // the paster decides again.
    textPaster().retryLastClipboardPaste();
    overlay().dismiss();
}
