/*
 * Runs two recorders as one capture: start() and stop() queue their work on a one-thread pool, so
 * the two never overlap and run in call order. Chunks take another path, on the recorders'
 * threads, through forward(), which stamps them with the seconds since a shared start time. That
 * time sits behind a mutex because the queue thread sets and clears it while chunks arrive;
 * without it a chunk is dropped.
 */
#include "Audio/DualStreamCapture.h"

#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioDiagnostics.h"
#include "Support/UserDefaults.h"

#include <QtConcurrent/QtConcurrentRun>

DualStreamCapture::DualStreamCapture(
    MicrophoneCapture::Factory microphone, SystemAudioCapture::Factory systemAudio, InputDeviceProvider inputDevice)
    : inputDevice_(inputDevice ? std::move(inputDevice) : InputDeviceProvider([] {
        return AudioDeviceManager::selectedInputDeviceID(*UserDefaults::standard());
    }))
    , micRecorder_(std::move(microphone))
    , systemRecorder_(std::move(systemAudio))
{
    queue_.setMaxThreadCount(1);
    queue_.setObjectName(QStringLiteral("VorntSaffel.DualStreamCapture"));
}

DualStreamCapture::~DualStreamCapture()
{
    queue_.waitForDone();
}

QFuture<std::expected<void, AudioStartError>> DualStreamCapture::start()
{
    return QtConcurrent::run(&queue_, [this] { return performStart(); });
}

QFuture<MeetingAudioBuffers> DualStreamCapture::stop()
{
    return QtConcurrent::run(&queue_, [this] { return performStop(); });
}

void DualStreamCapture::forward(AudioStreamSource source, const std::vector<float>& samples)
{
    double timestamp = 0;
    {
        std::lock_guard lock(startTimeLock_);
        if (!startTime_) {
            return;
        }
        timestamp = std::chrono::duration<double>(std::chrono::steady_clock::now() - *startTime_).count();
    }
    // The lock is already released here, so a slow receiver holds up neither the other recorder's
    // chunks nor a stop.
    if (onAudioChunk) {
        onAudioChunk(TaggedAudioChunk { source, samples, timestamp });
    }
}

void DualStreamCapture::installForwarders()
{
    micRecorder_.onConvertedAudioChunk
        = [this](const std::vector<float>& samples) { forward(AudioStreamSource::mic, samples); };
    systemRecorder_.onConvertedAudioChunk
        = [this](const std::vector<float>& samples) { forward(AudioStreamSource::system, samples); };
}

void DualStreamCapture::removeForwarders()
{
    micRecorder_.onConvertedAudioChunk = nullptr;
    systemRecorder_.onConvertedAudioChunk = nullptr;
}

std::expected<void, AudioStartError> DualStreamCapture::performStart()
{
    if (isActive_) {
        return {};
    }
    {
        // The clock is set before either recorder starts, because forward() drops chunks that
        // arrive while there is no start time.
        std::lock_guard lock(startTimeLock_);
        startTime_ = std::chrono::steady_clock::now();
    }
    installForwarders();
    micRecorder_.targetDeviceID = inputDevice_();
    if (auto started = micRecorder_.startRecording(); !started) {
        {
            std::lock_guard lock(startTimeLock_);
            startTime_.reset();
        }
        removeForwarders();
        return started;
    }
    // The microphone alone makes the capture active, so the result of the system audio start below
    // is logged and not returned.
    isActive_ = true;
    auto system = systemRecorder_.startRecording();
    // Blocks only this queue's thread; the system recorder does its start on its own pool, so the
    // wait can finish.
    system.waitForFinished();
    if (const auto result = system.result(); !result) {
        AudioDiagnostics::write("DualStreamCapture",
            QStringLiteral("system audio unavailable; continuing with microphone-only capture — %1")
                .arg(result.error().localizedDescription()));
    }
    return {};
}

MeetingAudioBuffers DualStreamCapture::performStop()
{
    if (!isActive_) {
        return {};
    }
    isActive_ = false;
    auto mic = micRecorder_.stopRecording();
    MeetingAudioBuffers buffers;
    // result() blocks until the microphone's stop is done, so system audio goes on recording until
    // then.
    buffers.micBuffer = mic.result();
    auto system = systemRecorder_.stopRecording();
    buffers.systemBuffer = system.result();
    // Forwarders and start time outlast both stops, so the last chunks converted during a stop are
    // still tagged and passed on.
    removeForwarders();
    {
        std::lock_guard lock(startTimeLock_);
        startTime_.reset();
    }
    return buffers;
}
