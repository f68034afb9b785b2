// The dictation's audio input when it comes and goes: a microphone or sound server that vanishes
// during a dictation, and one that appears (again) while the app waits for it.
#include "App/DictationRoad.h"

#include "App/OverlayMessage.h"
#include "App/RecordingOverlayController.h"
#include "Audio/AudioInputWatch.h"
#include "Audio/AudioRecorder.h"
#include "Debug/DebugLogStore.h"

bool DictationRoad::hasAudioStartError() const
{
    const std::optional<QString> message = services_.errorMessage();
    return status() == AppStatus::error && !isRecording() && !isTranscribing_ && message
        && message->startsWith(QStringLiteral("Failed to start recording: "));
}

void DictationRoad::audioCaptureFailed(const QString& cause)
{
    if (!isRecording() || services_.pipeline->owner() != PipelineOwner::liveRecording || isTranscribing()) {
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

void DictationRoad::audioInputAvailabilityChanged(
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
    audioRecorder().targetDeviceID = services_.selectedInputDeviceID();
    services_.resetAudioRecorder();
    if (hasAudioStartError()) {
        services_.setErrorMessage(std::nullopt);
        services_.settleStatusAfterPipelineRelease();
        log(DebugLogCategory::model,
            QStringLiteral("Audio engine reset cleared the audio input error: the input is back."));
    } else {
        log(DebugLogCategory::model, QStringLiteral("Audio engine reset: the input is back."));
    }
}
