#pragma once
#include "Audio/AudioStartError.h"
#include "Audio/SystemAudioRecorderError.h"
#include "Platform/SystemAudioCapture.h"

#include <QFuture>
#include <QThreadPool>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Records what the computer plays (the other side of a call): the default output's audio, asked
// of the audio server at 16,000 Hz and averaged to one channel here. Same outward shape as the
// microphone recorder: start, stop returning every sample, three callbacks, one chunk per
// delivered buffer. It has no device choice.
//
// The capture hears everything going to the output, the application's own start and stop sounds
// included: the audio server offers no way to leave one application out of an output's monitor.
//
// Start and stop run on the recorder's own thread, one at a time, and are called by one owner.
// Buffers and onConvertedAudioChunk arrive on the capture's thread. Set the callbacks while not
// recording. Diagnostics go to standard output, each line starting "SystemAudioRecorder: ".
class SystemAudioRecorder {
public:
    static constexpr double targetSampleRate = 16000.0;
    static constexpr std::uint32_t targetChannelCount = 1;

    // Captures come from the installed audio platform unless a factory is given.
    explicit SystemAudioRecorder(SystemAudioCapture::Factory captureFactory = {});
    ~SystemAudioRecorder();
    SystemAudioRecorder(const SystemAudioRecorder&) = delete;
    SystemAudioRecorder& operator=(const SystemAudioRecorder&) = delete;

    std::function<void()> onRecordingStarted;
    std::function<void()> onRecordingStopped;
    std::function<void(const std::vector<float>&)> onConvertedAudioChunk;
    // The capture ended on its own (the output went away, the sound server went away), with the
    // cause; called once, on the capture's thread. The samples so far stay for stopRecording().
    std::function<void(const QString& cause)> onCaptureFailed;

    // Starts capture; does nothing while recording. noDisplayAvailable when there is no output
    // device; any other failure is the platform's, unchanged.
    QFuture<std::expected<void, AudioStartError>> startRecording();
    // Waits 200 ms for audio in flight, stops and gives the recording; an empty array, and no
    // callback, when not recording. A capture that ended on its own gives what it recorded.
    QFuture<std::vector<float>> stopRecording();
    void resetBuffer();

    std::vector<float> audioBuffer() const;
    bool isRecording() const;

    // The capture's callbacks.
    void didOutputSamples(const float* samples, std::size_t floatCount, std::uint32_t channelCount);
    void didStopWithError(const QString& message);

    // Interleaved frames averaged to one channel; no channels gives nothing.
    static std::vector<float> monoSamples(const float* samples, std::size_t floatCount, std::uint32_t channelCount);

private:
    std::expected<void, AudioStartError> performStart();
    std::vector<float> performStop();

    SystemAudioCapture::Factory captureFactory_;
    mutable std::mutex stateLock_; // guards stream_ and isRecording_
    std::unique_ptr<SystemAudioCapture> stream_;
    bool isRecording_ = false;

    mutable std::mutex bufferLock_;
    std::vector<float> audioBuffer_;

    // Runs start and stop; declared last so that it finishes before anything else goes.
    QThreadPool queue_;
};
