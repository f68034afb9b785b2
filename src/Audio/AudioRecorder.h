#pragma once
#include "Audio/AudioFormatConverter.h"
#include "Audio/AudioRecorderError.h"
#include "Audio/AudioRecorderPersistenceError.h"
#include "Audio/AudioStartError.h"
#include "Platform/MicrophoneCapture.h"

#include <QByteArray>
#include <QFuture>
#include <QThreadPool>

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// Records one microphone and turns every buffer the capture engine delivers into mono 32-bit
// float samples at 16,000 Hz (the sample convention of all recorded audio). All samples of the
// current recording stay in memory; each freshly converted piece goes to onConvertedAudioChunk
// the moment it exists; stopRecording() first waits for the buffer the device is filling at the
// moment of release, and for any tap callback still converting, before it returns the recording.
//
// The device is the system default input unless `targetDeviceID` names one (an id from
// AudioDeviceManager). A chosen device that cannot be opened makes the start fail with
// noInputAvailable rather than record another microphone.
//
// Threads: start, stop, prewarm and resetForDeviceChange are called by one owner, one at a time.
// Tap buffers, their conversion and onConvertedAudioChunk run on the engine's thread; the stop's
// work (and onRecordingStopped) on the recorder's own stop thread. Set the callbacks while not
// recording. Diagnostics go to standard output, each line starting "AudioRecorder: ".
class AudioRecorder {
public:
    using DeviceID = std::uint32_t;

    // Engines come from the installed audio platform unless a factory is given.
    explicit AudioRecorder(MicrophoneCapture::Factory engineFactory = {});
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    std::function<void()> onRecordingStarted;
    std::function<void()> onRecordingStopped;
    std::function<void(const std::vector<float>&)> onConvertedAudioChunk;
    // The running capture ended on its own (the microphone was removed, the sound server went
    // away), with the cause; called once, on the engine's thread. The samples recorded so far
    // stay; the owner still calls stopRecording() to take them.
    std::function<void(const QString& cause)> onCaptureFailed;
    std::optional<DeviceID> targetDeviceID;

    // Starts a new, empty recording; calls onRecordingStarted on success. Fails with
    // noInputAvailable when there is no usable input, else with the engine's own error.
    std::expected<void, AudioStartError> startRecording();
    // Ends the recording and gives every sample of it.
    QFuture<std::vector<float>> stopRecording();
    // Empties the recorded samples; a running recording goes on.
    void resetBuffer();
    // Applies the target device and readies the engine so that the next start is quick.
    void prewarm();
    // Replaces the engine, forgets the applied device, then prewarms.
    void resetForDeviceChange();

    // A copy of every sample recorded so far.
    std::vector<float> audioBuffer() const;
    // How many samples are recorded so far.
    std::size_t sampleCount() const;

    static constexpr std::uint64_t stopFlushSlackNanoseconds = 5'000'000;
    static constexpr double targetSampleRate = 16000.0;
    // Frames per tap buffer: about 20 ms, at least one.
    static std::uint32_t tapBufferFrames(double sampleRate);
    // How long a stop waits for the buffer being filled: the part of one buffer duration not yet
    // elapsed since the last chunk (all of it before the first chunk) plus 5 ms; 0 without a
    // buffer duration.
    static std::uint64_t flushDelayNanoseconds(std::uint64_t bufferDurationNanoseconds,
        std::optional<std::uint64_t> lastChunkAtNanoseconds, std::uint64_t nowNanoseconds);

    // Stored audio (see WavFile).
    static std::expected<QByteArray, AudioRecorderPersistenceError> serializePlayableArchiveAudioBuffer(
        std::span<const float> samples);
    static std::expected<std::vector<float>, AudioRecorderPersistenceError> deserializeArchivedAudioBuffer(
        const QByteArray& data);
    static std::expected<std::vector<float>, AudioRecorderPersistenceError> deserializeAudioBuffer(
        const QByteArray& data);

private:
    static std::uint64_t monotonicNanoseconds();
    void rebuildEngine();
    void makeEngine();
    void applyTargetDeviceIfNeeded();
    void handleTapBuffer(const MicrophoneCapture::Buffer& buffer);
    AudioFormatConverter* converter(double sampleRate, std::uint32_t channelCount);
    void convert(const float* interleaved, std::uint32_t frames, AudioFormatConverter& converter);
    void convertWithManualDownmix(const MicrophoneCapture::Buffer& buffer);
    void appendConvertedFrames(std::vector<float> samples);
    std::vector<float> performStop();

    MicrophoneCapture::Factory engineFactory_;
    std::unique_ptr<MicrophoneCapture> engine_;
    std::optional<DeviceID> configuredTargetDeviceID_;

    mutable std::mutex bufferLock_;
    std::vector<float> audioBuffer_;

    std::mutex tapStateLock_;
    std::uint64_t tapBufferDurationNanoseconds_ = 20'000'000;
    std::optional<std::uint64_t> lastConvertedChunkAtNanoseconds_;
    int inFlightTapCallbacks_ = 0;
    std::optional<std::promise<void>> stopWaitContinuation_;

    // Used by the tap thread only (and reset at start, before the tap exists).
    std::unique_ptr<AudioFormatConverter> cachedConverter_;
    std::optional<std::pair<double, std::uint32_t>> cachedConverterSourceFormat_;

    // Runs the stops; declared last so that it finishes before anything else goes.
    QThreadPool stopQueue_;
};
