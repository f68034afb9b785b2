/*
 * Takes a test sample from microphone to text in two asynchronous steps. start() fills the
 * recorder and the engine hold; stop() moves both out of the members and into the callbacks, first
 * for the samples, then for the text; finishTranscription() publishes the outcome. Listeners learn
 * of each step through stateChanged and read the values back from the getters.
 */
#include "App/SettingsWindow/SettingsDictationTestController.h"

#include "Audio/AudioDeviceManager.h"
#include "Support/FutureCallback.h"
#include "Support/UserDefaults.h"
#include "Transcription/SpeechTranscriber.h"

#include <QPointer>

#include <utility>

SettingsDictationTestController::Dependencies SettingsDictationTestController::Dependencies::forTranscriber(
    SpeechTranscriber& transcriber)
{
    Dependencies dependencies;
    // Both functions keep the transcriber by reference, so it must outlive these dependencies and
    // the copy of transcribe that stop() hands to its callback.
    dependencies.transcribe = [&transcriber](std::vector<float> samples) {
        return transcriber.transcribe(std::move(samples), std::nullopt);
    };
    dependencies.keepEngineReady = [&transcriber] { return transcriber.keepReady(); };
    return dependencies;
}

SettingsDictationTestController::SettingsDictationTestController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , dependencies_(std::move(dependencies))
{
    // Only the recorder and device get defaults; transcribe and keepEngineReady may stay empty and
    // are tested where they are used.
    if (!dependencies_.makeRecorder) {
        dependencies_.makeRecorder = [] { return std::make_unique<AudioRecorder>(); };
    }
    if (!dependencies_.targetDevice) {
        dependencies_.targetDevice
            = [] { return AudioDeviceManager::selectedInputDeviceID(*UserDefaults::standard()); };
    }
}

SettingsDictationTestController::~SettingsDictationTestController() = default;

void SettingsDictationTestController::start()
{
    if (isRecording_) {
        return;
    }
    auto recorder = dependencies_.makeRecorder();
    recorder->targetDeviceID = dependencies_.targetDevice();
    recorder->prewarm();
    // the engine gets ready while the user speaks
    std::shared_ptr<void> hold = dependencies_.keepEngineReady ? dependencies_.keepEngineReady() : nullptr;
    // On failure the local recorder and hold are released by the return, and the members are left
    // alone, so the earlier transcript survives beside the new error.
    if (!recorder->startRecording()) {
        lastError_ = startFailedMessage();
        Q_EMIT stateChanged();
        return;
    }
    recorder_ = std::move(recorder);
    engineHold_ = std::move(hold);
    transcript_.reset();
    lastError_.reset();
    isRecording_ = true;
    Q_EMIT stateChanged();
}

void SettingsDictationTestController::stop()
{
    if (!isRecording_ || !recorder_) {
        return;
    }
    isRecording_ = false;
    isTranscribing_ = true;
    // Shared, since both callbacks below keep the recorder alive; emptying recorder_ lets start()
    // store a new one while this sample is still being finished.
    std::shared_ptr<AudioRecorder> recorder(std::move(recorder_));
    // held until the transcription has answered, also when the controller goes meanwhile
    std::shared_ptr<void> hold = std::exchange(engineHold_, nullptr);
    Q_EMIT stateChanged();

    QPointer<SettingsDictationTestController> self(this);
    // Copied so that the callback does not read it from the controller.
    const Transcribe transcribe = dependencies_.transcribe;
    // The recorder's own stop thread finishes the samples; the controller takes them on the main
    // thread and hands them to the transcriber, whose answer comes back here too.
    FutureCallback::whenFinished(recorder->stopRecording(), this,
        [self, recorder, transcribe, hold](QFuture<std::vector<float>> stopped) mutable {
            std::exception_ptr error;
            // A stop without a result counts as an empty sample, which still goes on to the
            // transcriber.
            std::vector<float> samples = FutureCallback::outcomeOf(stopped, error).value_or(std::vector<float> {});
            if (!self) {
                return;
            }
            if (!transcribe) {
                // no transcriber to ask: the sample has no text
                self->finishTranscription(std::nullopt);
                return;
            }
            FutureCallback::whenFinished(transcribe(std::move(samples)), self.data(),
                [self, recorder, hold = std::move(hold)](QFuture<std::optional<QString>> transcribed) mutable {
                    // Let go before the outcome is published, and even when the controller is
                    // gone.
                    hold.reset();
                    std::exception_ptr failure;
                    const auto text = FutureCallback::outcomeOf(transcribed, failure);
                    if (self) {
                        // A failed transcription and one that found no text both arrive as none,
                        // and so show the same message.
                        self->finishTranscription(text.value_or(std::nullopt));
                    }
                });
        });
}

void SettingsDictationTestController::finishTranscription(const std::optional<QString>& text)
{
    // None also clears the transcript of an earlier sample.
    transcript_ = text;
    if (text) {
        lastError_.reset();
    } else {
        lastError_ = noTranscriptMessage();
    }
    isTranscribing_ = false;
    Q_EMIT stateChanged();
}
