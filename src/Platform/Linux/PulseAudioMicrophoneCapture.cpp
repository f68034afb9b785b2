/*
 * Records from a PulseAudio source and hands 32-bit float samples to a tap. inputFormat() resolves
 * the source and settles the sample spec and channel map, start() opens a stream with them, and
 * onStreamRead() passes the arriving data through deliver() to the tap. The stream callbacks run
 * on the main loop's thread with its lock held, while the tap has a lock of its own. A new choice
 * of device clears the resolved source, so it takes effect at the next start().
 */
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"

#include <cstring>

PulseAudioMicrophoneCapture::PulseAudioMicrophoneCapture(QString server)
    : server_(std::move(server))
{
}

PulseAudioMicrophoneCapture::~PulseAudioMicrophoneCapture()
{
    // The stream lives on the connection's context and its callbacks use this object, so it is
    // released first.
    stop();
    connection_.reset();
}

PulseAudioConnection* PulseAudioMicrophoneCapture::connection()
{
    if (connection_ && connection_->isReady()) {
        return connection_.get();
    }
    if (connection_) {
        // The stream of a dead connection is released while its main loop still exists; recording
        // resumes only with another start().
        stop();
        connection_.reset();
    }
    auto opened = PulseAudioConnection::open(server_, "VorntSaffel microphone");
    if (!opened) {
        connectionError_ = opened.error();
        return nullptr;
    }
    connection_ = std::move(*opened);
    return connection_.get();
}

int PulseAudioMicrophoneCapture::setCurrentDevice(std::uint32_t deviceID)
{
    PulseAudioConnection* pulse = connection();
    if (pulse == nullptr) {
        return -PA_ERR_CONNECTIONREFUSED;
    }
    const auto source = pulse->sourceByIndex(deviceID);
    if (!source || source->isMonitor) {
        return -PA_ERR_NOENTITY;
    }
    // The server gives a source a new index when it comes back, so the name is kept and
    // inputFormat() looks it up again.
    chosenSource_ = source->name;
    resolvedSource_.reset();
    return 0;
}

MicrophoneCapture::Format PulseAudioMicrophoneCapture::inputFormat()
{
    // These resets come first so that each early return leaves a format of rate 0 and no source
    // for start() to use.
    format_ = Format { 0, 0, QStringLiteral("<no input>") };
    problem_.clear();
    resolvedSource_.reset();
    PulseAudioConnection* pulse = connection();
    if (pulse == nullptr) {
        format_.description = QStringLiteral("<no audio server: %1>").arg(connectionError_);
        problem_ = QStringLiteral("no sound server: ") + connectionError_;
        return format_;
    }
    QString name;
    if (chosenSource_) {
        name = *chosenSource_;
    } else if (const auto info = pulse->serverInfo()) {
        name = info->defaultSourceName;
    }
    const auto source = pulse->sourceByName(name);
    if (!source || source->isMonitor) {
        // A chosen source that has gone is reported and not replaced by the default one.
        problem_ = chosenSource_ ? QStringLiteral("the input source %1 is not there").arg(*chosenSource_)
                                 : QStringLiteral("no input source");
        return format_;
    }
    resolvedSource_ = source->name;
    streamSpec_ = source->sampleSpec;
    streamSpec_.format = PA_SAMPLE_FLOAT32LE;
    streamMap_ = source->channelMap;
    format_ = Format { double(streamSpec_.rate), streamSpec_.channels,
        PulseAudioConnection::describe(streamSpec_, streamMap_) };
    return format_;
}

void PulseAudioMicrophoneCapture::installTap(std::uint32_t bufferFrames, TapHandler handler)
{
    std::lock_guard lock(tapLock_);
    tapFrames_ = bufferFrames;
    tap_ = std::move(handler);
}

void PulseAudioMicrophoneCapture::removeTap()
{
    // deliver() holds this lock while the handler runs, so this waits for a running handler to
    // finish.
    std::lock_guard lock(tapLock_);
    tap_ = nullptr;
}

void PulseAudioMicrophoneCapture::prepare()
{
    connection();
}

void PulseAudioMicrophoneCapture::setFailureHandler(FailureHandler handler)
{
    failure_ = std::move(handler);
}

void PulseAudioMicrophoneCapture::onStreamState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioMicrophoneCapture*>(userdata);
    pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
    // recording_ is set after the stream has connected and cleared before it is released. A failed
    // connect is therefore returned by start() and does not reach the failure handler as well.
    if (!self->recording_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        return;
    }
    // the stream ended without being asked to: its source was removed, or the server is gone
    self->recording_ = false;
    pa_context* context = self->connection_->context();
    const QString cause = PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
        ? QStringLiteral("the input source %1 went away").arg(self->resolvedSource_.value_or(QString()))
        : QStringLiteral("the sound server went away: ") + self->connection_->lastError();
    if (self->failure_) {
        self->failure_(cause);
    }
}

void PulseAudioMicrophoneCapture::onStreamRead(pa_stream* stream, std::size_t, void* userdata)
{
    auto* self = static_cast<PulseAudioMicrophoneCapture*>(userdata);
    PulseAudioConnection::readAvailable(
        stream, [self](const void* data, std::size_t bytes) { self->deliver(data, bytes); });
}

void PulseAudioMicrophoneCapture::deliver(const void* data, std::size_t bytes)
{
    // Only whole frames are passed on. With 2 channels a frame is 8 bytes, so 3,840 bytes give 480
    // frames.
    const std::size_t frameBytes = sizeof(float) * format_.channelCount;
    const std::size_t frames = bytes / frameBytes;
    if (frames == 0) {
        return;
    }
    // The handler must not call installTap() or removeTap(): they take this same lock, which is
    // not recursive.
    std::lock_guard lock(tapLock_);
    if (!tap_) {
        return;
    }
    scratch_.resize(frames * format_.channelCount);
    std::memcpy(scratch_.data(), data, frames * frameBytes);
    tap_(Buffer { scratch_.data(), std::uint32_t(frames), format_ });
}

std::expected<void, QString> PulseAudioMicrophoneCapture::start()
{
    stop();
    if (!resolvedSource_ && !inputFormat().isUsable()) {
        return std::unexpected(QStringLiteral("No audio input device available."));
    }
    PulseAudioConnection* pulse = connection();
    if (pulse == nullptr) {
        return std::unexpected(connectionError_);
    }
    std::uint32_t frames = 0;
    {
        std::lock_guard lock(tapLock_);
        frames = tapFrames_;
    }
    if (frames == 0) {
        // Without a tap size a fragment lasts 20 ms, which is 960 frames at 48,000 Hz. The minimum
        // of 1 covers rates below 50.
        frames = std::max<std::uint32_t>(1, streamSpec_.rate / 50);
    }
    const QByteArray source = resolvedSource_->toUtf8();
    PulseAudioConnection::Lock lock(pulse->mainloop());
    stream_ = pa_stream_new(pulse->context(), "Microphone", &streamSpec_, &streamMap_);
    if (stream_ == nullptr) {
        return std::unexpected(pulse->lastError());
    }
    pa_stream_set_state_callback(stream_, onStreamState, this);
    pa_stream_set_read_callback(stream_, onStreamRead, this);
    // PA_STREAM_DONT_MOVE makes the stream end when its source is removed, which onStreamState()
    // then reports.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    auto connected = pulse->connectRecordStream(
        stream_, source, std::uint32_t(frames * sizeof(float) * streamSpec_.channels), flags);
    recording_ = connected.has_value();
    return connected;
}

void PulseAudioMicrophoneCapture::stop()
{
    if (!connection_) {
        return;
    }
    PulseAudioConnection::Lock lock(connection_->mainloop());
    // Cleared before the release, so that the state change it may cause is not taken for a
    // failure.
    recording_ = false;
    PulseAudioConnection::releaseStream(stream_);
}
