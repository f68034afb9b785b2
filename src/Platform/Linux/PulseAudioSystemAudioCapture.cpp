/*
 * Records what the default output plays and hands it on as interleaved floats. start() reuses a
 * live connection or opens one, looks up the default sink and connects a stream to its monitor;
 * onStreamRead() then delivers the samples, and onStreamState() reports an end that stop() did not
 * ask for. Both handlers are called on the main loop's thread with its lock held. ready_ separates
 * a running stream from one that is still connecting or being released.
 */
#include "Platform/Linux/PulseAudioSystemAudioCapture.h"

#include <cstring>

PulseAudioSystemAudioCapture::PulseAudioSystemAudioCapture(QString server)
    : server_(std::move(server))
{
}

PulseAudioSystemAudioCapture::~PulseAudioSystemAudioCapture()
{
    stop();
    connection_.reset();
}

std::expected<void, SystemAudioCapture::Failure> PulseAudioSystemAudioCapture::start(
    SampleHandler onSamples, StopHandler onStopped)
{
    // The old stream is released before the handlers are replaced further down, since its
    // callbacks use them.
    stop();
    if (!connection_ || !connection_->isReady()) {
        connection_.reset();
        auto opened = PulseAudioConnection::open(server_, "VorntSaffel system audio");
        if (!opened) {
            return std::unexpected(Failure { StartError::platform, opened.error() });
        }
        connection_ = std::move(*opened);
    }
    PulseAudioConnection* pulse = connection_.get();
    const auto info = pulse->serverInfo();
    if (!info) {
        return std::unexpected(
            Failure { StartError::platform, QStringLiteral("cannot read the audio server's settings") });
    }
    const auto sink = pulse->sinkByName(info->defaultSinkName);
    if (!sink || sink->monitorSourceName.isEmpty()) {
        return std::unexpected(Failure { StartError::noOutputDevice, QStringLiteral("no default output device") });
    }

    pa_sample_spec sampleFormat = sink->sampleSpec;
    sampleFormat.format = PA_SAMPLE_FLOAT32LE;
    // The channel count is left alone because pa_stream_new() needs it to agree with the channel
    // map.
    sampleFormat.rate = 16000;
    pa_channel_map map = sink->channelMap;
    channels_ = sampleFormat.channels;
    onSamples_ = std::move(onSamples);
    onStopped_ = std::move(onStopped);

    const QByteArray monitor = sink->monitorSourceName.toUtf8();
    PulseAudioConnection::Lock lock(pulse->mainloop());
    stream_ = pa_stream_new(pulse->context(), "System audio", &sampleFormat, &map);
    if (stream_ == nullptr) {
        return std::unexpected(Failure { StartError::platform, pulse->lastError() });
    }
    ready_ = false;
    pa_stream_set_state_callback(stream_, onStreamState, this);
    pa_stream_set_read_callback(stream_, onStreamRead, this);
    // A fragment is 320 frames, 20 ms at 16,000 Hz; with 2 channels that is 2,560 bytes.
    auto connected = pulse->connectRecordStream(
        stream_, monitor, std::uint32_t(320 * sizeof(float) * sampleFormat.channels), PA_STREAM_ADJUST_LATENCY);
    // After a failed connect stream_ stays set, and the next stop() releases it; start() and the
    // destructor both begin with one.
    if (!connected) {
        return std::unexpected(Failure { StartError::platform, connected.error() });
    }
    // Until this point a failure is returned to the caller and not sent to onStopped_ too.
    ready_ = true;
    return {};
}

void PulseAudioSystemAudioCapture::onStreamState(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioSystemAudioCapture*>(userdata);
    pa_threaded_mainloop_signal(self->connection_->mainloop(), 0);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (self->ready_ && !PA_STREAM_IS_GOOD(state)) {
        // Cleared before the handler is called, so one stream reports its end at most once.
        self->ready_ = false;
        if (self->onStopped_) {
            pa_context* context = self->connection_->context();
            self->onStopped_(PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
                    ? QStringLiteral("the output's monitor went away")
                    : QStringLiteral("the sound server went away: ") + self->connection_->lastError());
        }
    }
}

void PulseAudioSystemAudioCapture::onStreamRead(pa_stream* stream, std::size_t, void* userdata)
{
    auto* self = static_cast<PulseAudioSystemAudioCapture*>(userdata);
    PulseAudioConnection::readAvailable(stream, [self](const void* data, std::size_t bytes) {
        // Counts samples over all channels: 2,560 bytes are 640 floats, or 320 frames of 2
        // channels.
        const std::size_t count = bytes / sizeof(float);
        if (count > 0 && self->onSamples_) {
            self->scratch_.resize(count);
            std::memcpy(self->scratch_.data(), data, count * sizeof(float));
            self->onSamples_(self->scratch_.data(), count, self->channels_);
        }
    });
}

void PulseAudioSystemAudioCapture::stop()
{
    if (!connection_) {
        return;
    }
    PulseAudioConnection::Lock lock(connection_->mainloop());
    if (stream_ == nullptr) {
        return;
    }
    ready_ = false;
    PulseAudioConnection::releaseStream(stream_);
}
