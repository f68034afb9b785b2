/*
 * Records from a MicrophoneCapture engine into one growing buffer of mono samples at the target
 * rate. startRecording selects the device, resets the per-recording state and installs a tap; each
 * tap buffer then passes through handleTapBuffer, a cached converter and appendConvertedFrames.
 * stopRecording runs performStop on a one-thread pool, which waits for the last audio, removes the
 * tap and lets running callbacks finish before it copies the result. bufferLock_ guards the
 * samples, and tapStateLock_ guards the timing and callback count shared by the tap and the stop.
 */
#include "Audio/AudioRecorder.h"

#include "Audio/AudioDiagnostics.h"
#include "Audio/WavFile.h"
#include "Platform/AudioPlatform.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

void diagnostic(const QString& line)
{
    AudioDiagnostics::write("AudioRecorder", line);
}

QString formatDescription(double sampleRate, std::uint32_t channels)
{
    return QStringLiteral("<%1 ch, %2 Hz, Float32>").arg(channels).arg(sampleRate);
}

} // namespace

AudioRecorder::AudioRecorder(MicrophoneCapture::Factory engineFactory)
    : engineFactory_(engineFactory ? std::move(engineFactory)
                                   : MicrophoneCapture::Factory([] { return AudioPlatform::makeMicrophoneCapture(); }))
{
    // With one thread, overlapping stop requests run one after another.
    stopQueue_.setMaxThreadCount(1);
    stopQueue_.setObjectName(QStringLiteral("VorntSaffel.AudioRecorder.stop"));
    makeEngine();
}

void AudioRecorder::makeEngine()
{
    engine_ = engineFactory_();
    // Set on every new engine, so that failures are still reported after rebuildEngine has
    // replaced the old one.
    engine_->setFailureHandler([this](const QString& cause) {
        diagnostic(QStringLiteral("capture ended: %1").arg(cause));
        if (onCaptureFailed) {
            onCaptureFailed(cause);
        }
    });
}

AudioRecorder::~AudioRecorder()
{
    // A queued performStop still uses this object and its engine, so it must finish before either
    // goes away.
    stopQueue_.waitForDone();
    if (engine_) {
        engine_->removeTap();
        engine_->stop();
    }
}

std::uint64_t AudioRecorder::monotonicNanoseconds()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// About 20 ms of audio: 960 frames at 48,000 Hz. The lower bound of 1 covers rates under 50 Hz,
// where the product truncates to 0.
std::uint32_t AudioRecorder::tapBufferFrames(double sampleRate)
{
    return std::max<std::uint32_t>(1, std::uint32_t(sampleRate * 0.02));
}

// How long to wait so that the tap buffer being filled can still arrive. With 20 ms buffers and a
// last chunk 5 ms ago, the result is 15 ms plus the slack; after 25 ms it is the slack alone.
// Before any chunk, a whole buffer is allowed for. A duration of 0 means that no recording has
// been set up, so there is nothing to wait for.
std::uint64_t AudioRecorder::flushDelayNanoseconds(
    std::uint64_t bufferDuration, std::optional<std::uint64_t> lastChunkAt, std::uint64_t now)
{
    if (bufferDuration == 0) {
        return 0;
    }
    if (!lastChunkAt) {
        return bufferDuration + stopFlushSlackNanoseconds;
    }
    // The subtraction below is unsigned and would wrap to a huge elapsed time.
    if (now < *lastChunkAt) {
        return bufferDuration + stopFlushSlackNanoseconds;
    }
    const std::uint64_t elapsed = now - *lastChunkAt;
    const std::uint64_t remaining = elapsed >= bufferDuration ? 0 : bufferDuration - elapsed;
    return remaining + stopFlushSlackNanoseconds;
}

void AudioRecorder::rebuildEngine()
{
    if (engine_) {
        engine_->removeTap();
        engine_->stop();
    }
    makeEngine();
    // The new engine has no device set, so the next applyTargetDeviceIfNeeded must not take it for
    // configured.
    configuredTargetDeviceID_.reset();
}

// Rebuilds the engine only when the wanted device differs from the configured one; dropping the
// target also rebuilds, which returns to an engine with no device set. After a failure
// configuredTargetDeviceID_ stays empty, which startRecording detects and which makes the next
// call try again.
void AudioRecorder::applyTargetDeviceIfNeeded()
{
    if (!targetDeviceID) {
        if (configuredTargetDeviceID_) {
            rebuildEngine();
        }
        return;
    }
    if (targetDeviceID == configuredTargetDeviceID_) {
        return;
    }
    const DeviceID device = *targetDeviceID;
    rebuildEngine();
    const int status = engine_->setCurrentDevice(device);
    if (status == 0) {
        configuredTargetDeviceID_ = device;
        diagnostic(QStringLiteral("targeting device %1 directly on audio unit").arg(device));
    } else {
        diagnostic(QStringLiteral("failed to set device %1 on audio unit, status=%2").arg(device).arg(status));
    }
}

std::expected<void, AudioStartError> AudioRecorder::startRecording()
{
    resetBuffer();
    engine_->stop();
    engine_->removeTap();
    applyTargetDeviceIfNeeded();
    // A chosen microphone that cannot be opened is not silently replaced by another one.
    if (targetDeviceID && configuredTargetDeviceID_ != targetDeviceID) {
        return std::unexpected(AudioStartError(
            AudioRecorderError::noInputAvailable, QStringLiteral("the chosen microphone is not available")));
    }

    const MicrophoneCapture::Format format = engine_->inputFormat();
    diagnostic(QStringLiteral("input HW format = %1, sampleRate=%2, channels=%3")
                   .arg(format.description)
                   .arg(format.sampleRate)
                   .arg(format.channelCount));
    if (!format.isUsable()) {
        return std::unexpected(AudioStartError(AudioRecorderError::noInputAvailable,
            engine_->inputProblem().isEmpty() ? QStringLiteral("no input source") : engine_->inputProblem()));
    }

    const std::uint32_t frames = tapBufferFrames(format.sampleRate);
    {
        std::lock_guard lock(tapStateLock_);
        tapBufferDurationNanoseconds_ = std::uint64_t(double(frames) / format.sampleRate * 1e9);
        lastConvertedChunkAtNanoseconds_.reset();
        inFlightTapCallbacks_ = 0;
        stopWaitContinuation_.reset();
    }
    // A converter keeps input history between calls, so reusing it would let the end of the
    // previous recording run into this one.
    cachedConverter_.reset();
    cachedConverterSourceFormat_.reset();

    // Installed after the resets above, because handleTapBuffer uses the counter and the
    // converter.
    engine_->installTap(frames, [this](const MicrophoneCapture::Buffer& buffer) { handleTapBuffer(buffer); });
    if (auto started = engine_->start(); !started) {
        if (targetDeviceID) {
            diagnostic(QStringLiteral("could not open device %1: %2").arg(*targetDeviceID).arg(started.error()));
            return std::unexpected(AudioStartError(AudioRecorderError::noInputAvailable, started.error()));
        }
        return std::unexpected(AudioStartError::Platform { started.error() });
    }
    if (onRecordingStarted) {
        onRecordingStarted();
    }
    return {};
}

// Counts itself in before converting and out after the samples are appended, so a count of zero
// tells performStop that no callback is still adding audio.
void AudioRecorder::handleTapBuffer(const MicrophoneCapture::Buffer& buffer)
{
    {
        std::lock_guard lock(tapStateLock_);
        ++inFlightTapCallbacks_;
    }
    const std::uint32_t channels = buffer.format.channelCount;
    // The converter takes one or two channels; more are averaged to one first. Zero channels also
    // comes this way, gets no converter, and the buffer is dropped with a diagnostic.
    if (channels < 3) {
        if (AudioFormatConverter* c = converter(buffer.format.sampleRate, channels)) {
            convert(buffer.samples, buffer.frameLength, *c);
        }
    } else {
        convertWithManualDownmix(buffer);
    }
    std::optional<std::promise<void>> waiting;
    {
        std::lock_guard lock(tapStateLock_);
        // startRecording sets the count to 0, so a callback that entered before that would
        // otherwise take it to -1.
        inFlightTapCallbacks_ = std::max(0, inFlightTapCallbacks_ - 1);
        if (inFlightTapCallbacks_ == 0 && stopWaitContinuation_) {
            waiting = std::move(stopWaitContinuation_);
            // A moved-from optional still holds a value; without the reset, a later callback would
            // try to fulfil an empty promise.
            stopWaitContinuation_.reset();
        }
    }
    if (waiting) {
        waiting->set_value();
    }
}

// Reuses the converter while rate and channel count stay the same, which keeps the filter state
// continuous from buffer to buffer. A failed creation is not reused: the next buffer tries again.
AudioFormatConverter* AudioRecorder::converter(double sampleRate, std::uint32_t channelCount)
{
    if (cachedConverterSourceFormat_ && cachedConverterSourceFormat_->first == sampleRate
        && cachedConverterSourceFormat_->second == channelCount && cachedConverter_) {
        return cachedConverter_.get();
    }
    cachedConverter_ = AudioFormatConverter::make(sampleRate, channelCount);
    cachedConverterSourceFormat_ = std::pair(sampleRate, channelCount);
    if (!cachedConverter_) {
        diagnostic(QStringLiteral("failed to create converter from %1 to %2")
                       .arg(formatDescription(sampleRate, channelCount), formatDescription(targetSampleRate, 1)));
    }
    return cachedConverter_.get();
}

void AudioRecorder::convert(const float* interleaved, std::uint32_t frames, AudioFormatConverter& converter)
{
    auto converted = converter.convert(interleaved, frames);
    if (!converted) {
        diagnostic(QStringLiteral("conversion error – %1").arg(converted.error()));
        return;
    }
    // The resampler can hold back a short input entirely. An empty result neither updates the
    // chunk time nor reaches onConvertedAudioChunk.
    if (!converted->empty()) {
        appendConvertedFrames(std::move(*converted));
    }
}

void AudioRecorder::convertWithManualDownmix(const MicrophoneCapture::Buffer& buffer)
{
    const std::uint32_t channels = buffer.format.channelCount;
    const std::uint32_t frames = buffer.frameLength;
    if (channels == 0 || frames == 0 || buffer.samples == nullptr) {
        return;
    }
    std::vector<float> mono(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        // Widened before multiplying, so that the sample offset cannot overflow 32 bits.
        const float* frame = buffer.samples + std::size_t(i) * channels;
        for (std::uint32_t c = 0; c < channels; ++c) {
            sum += frame[c];
        }
        mono[i] = sum / float(channels);
    }
    // The data is mono by now, so the converter is requested for one channel, whatever the source
    // had.
    if (AudioFormatConverter* c = converter(buffer.format.sampleRate, 1)) {
        convert(mono.data(), frames, *c);
    }
}

// The two locks are taken one after the other, not nested, and the chunk callback runs with
// neither held, so it can call sampleCount() or audioBuffer().
void AudioRecorder::appendConvertedFrames(std::vector<float> samples)
{
    {
        std::lock_guard lock(bufferLock_);
        audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    }
    {
        std::lock_guard lock(tapStateLock_);
        lastConvertedChunkAtNanoseconds_ = monotonicNanoseconds();
    }
    if (onConvertedAudioChunk) {
        onConvertedAudioChunk(samples);
    }
}

QFuture<std::vector<float>> AudioRecorder::stopRecording()
{
    return QtConcurrent::run(&stopQueue_, [this] { return performStop(); });
}

// Runs on the stop queue, as does onRecordingStopped. The order matters: wait while the tap still
// delivers, remove the tap, let running callbacks finish, then copy. Copying earlier could lose
// the end of the recording.
std::vector<float> AudioRecorder::performStop()
{
    std::uint64_t delay = 0;
    {
        std::lock_guard lock(tapStateLock_);
        delay = flushDelayNanoseconds(
            tapBufferDurationNanoseconds_, lastConvertedChunkAtNanoseconds_, monotonicNanoseconds());
    }
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
    }
    engine_->removeTap();
    engine_->stop();

    std::future<void> drained;
    {
        std::lock_guard lock(tapStateLock_);
        // Checking the count and storing the promise under one lock keeps the last callback from
        // finishing in between, which would leave the wait below without a wake-up.
        if (inFlightTapCallbacks_ >= 1) {
            std::promise<void> continuation;
            drained = continuation.get_future();
            stopWaitContinuation_ = std::move(continuation);
        }
    }
    if (drained.valid()) {
        drained.wait();
    }

    if (onRecordingStopped) {
        onRecordingStopped();
    }
    // The recorder keeps its own samples until the next startRecording clears them.
    std::vector<float> copy = audioBuffer();
    AudioDiagnostics::writeStopSummary("AudioRecorder", copy, targetSampleRate);
    return copy;
}

void AudioRecorder::resetBuffer()
{
    std::lock_guard lock(bufferLock_);
    audioBuffer_.clear();
}

// Applies the target first, so that the engine being prepared is the one startRecording will keep
// if the target has not changed.
void AudioRecorder::prewarm()
{
    applyTargetDeviceIfNeeded();
    (void)engine_->inputFormat();
    engine_->prepare();
}

// The rebuild forgets the configured device, so prewarm sets the target again even when its id is
// unchanged.
void AudioRecorder::resetForDeviceChange()
{
    rebuildEngine();
    prewarm();
}

// Returns a copy made under the lock, because tap callbacks may be appending meanwhile.
std::vector<float> AudioRecorder::audioBuffer() const
{
    std::lock_guard lock(bufferLock_);
    return audioBuffer_;
}

std::size_t AudioRecorder::sampleCount() const
{
    std::lock_guard lock(bufferLock_);
    return audioBuffer_.size();
}

std::expected<QByteArray, AudioRecorderPersistenceError> AudioRecorder::serializePlayableArchiveAudioBuffer(
    std::span<const float> samples)
{
    return WavFile::serializePlayableArchiveAudioBuffer(samples);
}

std::expected<std::vector<float>, AudioRecorderPersistenceError> AudioRecorder::deserializeArchivedAudioBuffer(
    const QByteArray& data)
{
    return WavFile::deserializeArchivedAudioBuffer(data);
}

std::expected<std::vector<float>, AudioRecorderPersistenceError> AudioRecorder::deserializeAudioBuffer(
    const QByteArray& data)
{
    return WavFile::deserializeAudioBuffer(data);
}
