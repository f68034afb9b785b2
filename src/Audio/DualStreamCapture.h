#pragma once
#include "Audio/AudioRecorder.h"
#include "Audio/MeetingAudioCapturing.h"
#include "Audio/SystemAudioRecorder.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// A meeting's audio: the user's microphone and the system audio recorded side by side, every
// converted chunk tagged with its source and the seconds since the capture started. When system
// audio cannot be captured the meeting goes on with the microphone alone.
//
// The microphone is the one the user chose for dictation (the device provider, by default the
// saved choice in the standard user defaults), resolved afresh at every start.
//
// Start and stop run on the capture's own thread, one at a time. onAudioChunk is called from both
// recorders' threads and is not serialized here.
class DualStreamCapture final : public MeetingAudioCapturing {
public:
    using InputDeviceProvider = std::function<std::optional<AudioRecorder::DeviceID>()>;

    explicit DualStreamCapture(MicrophoneCapture::Factory microphone = {}, SystemAudioCapture::Factory systemAudio = {},
        InputDeviceProvider inputDevice = {});
    ~DualStreamCapture() override;

    // Starts the microphone, then system audio; fails only with the microphone's error.
    QFuture<std::expected<void, AudioStartError>> start() override;
    // Stops both and gives their full recordings; two empty arrays when not active.
    QFuture<MeetingAudioBuffers> stop() override;
    bool isActive() const override { return isActive_.load(); }

private:
    std::expected<void, AudioStartError> performStart();
    MeetingAudioBuffers performStop();
    void installForwarders();
    void removeForwarders();
    void forward(AudioStreamSource source, const std::vector<float>& samples);

    InputDeviceProvider inputDevice_;
    std::mutex startTimeLock_;
    std::optional<std::chrono::steady_clock::time_point> startTime_;
    std::atomic<bool> isActive_ = false;
    AudioRecorder micRecorder_;
    SystemAudioRecorder systemRecorder_;
    // Runs start and stop; declared last so that it finishes before anything else goes.
    QThreadPool queue_;
};
