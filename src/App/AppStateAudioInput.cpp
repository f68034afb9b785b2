// The audio input of the application object when it comes and goes: a microphone or sound server
// that vanishes during a dictation, and one that appears (again) while the app waits for it.
#include "App/AppState.h"

#include "App/OverlayMessage.h"
#include "App/RecordingOverlayController.h"
#include "Audio/AudioInputWatch.h"
#include "Audio/AudioRecorder.h"
#include "Debug/DebugLogStore.h"

void AppState::audioCaptureFailed(const QString& cause)
{
    if (!isRecording() || pipelineOwner() != PipelineOwner::liveRecording || isTranscribing()) {
        log(DebugLogCategory::hotkey,
            QStringLiteral("Audio input ended outside a recording: ") + cause + QLatin1Char('.'));
        return;
    }
    log(DebugLogCategory::hotkey,
        QStringLiteral("Recording interrupted: ") + cause + QStringLiteral(". Transcribing what was recorded."));
    // the notice stays up through the transcription (the stop leaves it there)
    recordingInterrupted_ = true;
    overlay().show(OverlayMessage::audioInputLost());
    stopRecordingAndTranscribe();
}

void AppState::audioInputAvailabilityChanged(
    const std::optional<AudioSourceWatcher::Availability>& before, const AudioSourceWatcher::Availability& now)
{
    log(DebugLogCategory::model, AudioInputWatch::describe(now));
    const auto usable = [](const AudioSourceWatcher::Availability& a) { return a.serverReachable && a.inputAvailable; };
    if (!usable(now) || (before && usable(*before))) {
        return;
    }
    // the first answer only matters when a dictation already failed for want of an input
    if (!before && !hasAudioStartError()) {
        return;
    }
    if (isRecording() || isTranscribing() || dictationStartPending_) {
        return;
    }
    // a fresh engine on the new connection and source
    audioRecorder().targetDeviceID = selectedInputDeviceID();
    resetAudioRecorder_();
    if (hasAudioStartError()) {
        setErrorMessage(std::nullopt);
        settleStatusAfterPipelineRelease();
        log(DebugLogCategory::model,
            QStringLiteral("Audio engine reset cleared the audio input error: the input is back."));
    } else {
        log(DebugLogCategory::model, QStringLiteral("Audio engine reset: the input is back."));
    }
}
