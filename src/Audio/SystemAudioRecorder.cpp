/*
 * Records system audio into one growing mono buffer. Starts and stops run in order on a one-thread
 * pool, while the capture's callbacks deliver samples and report failures from outside it. Two
 * mutexes keep these apart: stateLock_ for the stream and the recording flag, bufferLock_ for the
 * samples. Flag and stream together tell three states: both set is recording, stream alone is a
 * capture that ended by itself, neither is idle.
 */
#include "Audio/SystemAudioRecorder.h"

#include "Audio/AudioDiagnostics.h"
#include "Platform/AudioPlatform.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

void systemAudioDiagnostic(const QString& line)
{
    AudioDiagnostics::write("SystemAudioRecorder", line);
}

} // namespace

SystemAudioRecorder::SystemAudioRecorder(SystemAudioCapture::Factory captureFactory)
    : captureFactory_(captureFactory ? std::move(captureFactory) : SystemAudioCapture::Factory([] {
        return AudioPlatform::makeSystemAudioCapture();
    }))
{
    queue_.setMaxThreadCount(1);
    queue_.setObjectName(QStringLiteral("VorntSaffel.SystemAudioRecorder"));
}

SystemAudioRecorder::~SystemAudioRecorder()
{
    // Queued starts and stops use this object and may still install a stream, so they must finish
    // before the last stream is taken and stopped.
    queue_.waitForDone();
    std::unique_ptr<SystemAudioCapture> stream;
    {
        std::lock_guard lock(stateLock_);
        stream = std::move(stream_);
    }
    if (stream) {
        stream->stop();
    }
}

QFuture<std::expected<void, AudioStartError>> SystemAudioRecorder::startRecording()
{
    return QtConcurrent::run(&queue_, [this] { return performStart(); });
}

std::expected<void, AudioStartError> SystemAudioRecorder::performStart()
{
    std::unique_ptr<SystemAudioCapture> previous;
    {
        // The old stream is only moved out under the lock and stopped after it, because
        // didStopWithError() needs the same lock.
        std::lock_guard lock(stateLock_);
        if (isRecording_) {
            return {};
        }
        // A stream the system ended is let go only now.
        previous = std::move(stream_);
    }
    if (previous) {
        previous->stop();
        previous.reset();
    }
    // Cleared before the new stream starts, so none of its samples are lost; a start that fails
    // after this point has still discarded the previous recording.
    resetBuffer();
    std::unique_ptr<SystemAudioCapture> stream = captureFactory_();
    if (!stream) {
        return std::unexpected(AudioStartError::Platform { QStringLiteral("System audio capture is not available.") });
    }
    auto started = stream->start([this](const float* samples, std::size_t count,
                                     std::uint32_t channels) { didOutputSamples(samples, count, channels); },
        [this](const QString& message) { didStopWithError(message); });
    if (!started) {
        // Only a missing output device gets an error of its own; other failures keep the
        // platform's message.
        if (started.error().error == SystemAudioCapture::StartError::noOutputDevice) {
            return std::unexpected(SystemAudioRecorderError::noDisplayAvailable);
        }
        return std::unexpected(AudioStartError::Platform { started.error().message });
    }
    {
        // The stream is stored only after it started, so a failed start leaves the recorder idle
        // and the local stream is destroyed.
        std::lock_guard lock(stateLock_);
        stream_ = std::move(stream);
        isRecording_ = true;
    }
    if (onRecordingStarted) {
        onRecordingStarted();
    }
    return {};
}

QFuture<std::vector<float>> SystemAudioRecorder::stopRecording()
{
    return QtConcurrent::run(&queue_, [this] { return performStop(); });
}

std::vector<float> SystemAudioRecorder::performStop()
{
    bool endedByItself = false;
    {
        std::lock_guard lock(stateLock_);
        // a capture that ended on its own still holds its stream: its samples are given
        if (!isRecording_ && !stream_) {
            return {};
        }
        // A stream without the recording flag means didStopWithError() ran earlier.
        endedByItself = !isRecording_;
    }
    if (!endedByItself) {
        // The stream keeps delivering during this pause, so audio still under way reaches the
        // buffer; a capture that already ended needs no wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::unique_ptr<SystemAudioCapture> stream;
    {
        std::lock_guard lock(stateLock_);
        stream = std::move(stream_);
    }
    if (stream) {
        stream->stop();
    }
    {
        std::lock_guard lock(stateLock_);
        isRecording_ = false;
    }
    if (onRecordingStopped) {
        onRecordingStopped();
    }
    // Copied after the stream has stopped; the samples also stay in audioBuffer_ until
    // resetBuffer() or the next start.
    std::vector<float> copy = audioBuffer();
    AudioDiagnostics::writeStopSummary("SystemAudioRecorder", copy, targetSampleRate);
    return copy;
}

void SystemAudioRecorder::resetBuffer()
{
    std::lock_guard lock(bufferLock_);
    audioBuffer_.clear();
}

std::vector<float> SystemAudioRecorder::audioBuffer() const
{
    std::lock_guard lock(bufferLock_);
    return audioBuffer_;
}

bool SystemAudioRecorder::isRecording() const
{
    std::lock_guard lock(stateLock_);
    return isRecording_;
}

// Averages each frame's channels: a stereo frame of 0.2 and 0.6 becomes 0.4. Mono input is copied
// as it is.
std::vector<float> SystemAudioRecorder::monoSamples(
    const float* samples, std::size_t floatCount, std::uint32_t channelCount)
{
    if (channelCount == 0 || samples == nullptr) {
        return {};
    }
    if (channelCount == 1) {
        return std::vector<float>(samples, samples + floatCount);
    }
    // Integer division drops an incomplete last frame: 7 floats in 2 channels give 3 frames.
    const std::size_t frames = floatCount / channelCount;
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (std::uint32_t c = 0; c < channelCount; ++c) {
            sum += samples[i * channelCount + c];
        }
        mono[i] = sum / float(channelCount);
    }
    return mono;
}

void SystemAudioRecorder::didOutputSamples(const float* samples, std::size_t floatCount, std::uint32_t channelCount)
{
    if (samples == nullptr || floatCount == 0 || channelCount == 0) {
        return;
    }
    std::vector<float> mono = monoSamples(samples, floatCount, channelCount);
    {
        std::lock_guard lock(bufferLock_);
        audioBuffer_.insert(audioBuffer_.end(), mono.begin(), mono.end());
    }
    // Called after bufferLock_ is released, so the receiver may call audioBuffer() or
    // resetBuffer() without deadlock.
    if (onConvertedAudioChunk) {
        onConvertedAudioChunk(mono);
    }
}

void SystemAudioRecorder::didStopWithError(const QString& message)
{
    systemAudioDiagnostic(QStringLiteral("stream stopped with error — %1").arg(message));
    {
        // stream_ is left in place on purpose: it lets performStop() return the samples so far,
        // and either that or the next performStart() releases it.
        std::lock_guard lock(stateLock_);
        isRecording_ = false;
    }
    if (onCaptureFailed) {
        onCaptureFailed(message);
    }
}
