#include "Platform/Linux/PulseAudioClipPlayer.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

struct PulseAudioClipPlayer::Clip {
    QByteArray pcm;
    QBuffer buffer;
    std::unique_ptr<QAudioSink> sink;
};

PulseAudioClipPlayer::PulseAudioClipPlayer() = default;

PulseAudioClipPlayer::~PulseAudioClipPlayer()
{
    stop();
}

void PulseAudioClipPlayer::play(std::vector<float> samples, int sampleRate)
{
    stop();
    if (samples.empty() || sampleRate <= 0) {
        return;
    }
    auto clip = std::make_unique<Clip>();
    clip->pcm = pcm16(samples);
    clip->buffer.setData(clip->pcm);
    clip->buffer.open(QIODevice::ReadOnly);
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    clip->sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    clip->sink->start(&clip->buffer);
    clip_ = std::move(clip);
}

void PulseAudioClipPlayer::stop()
{
    if (clip_ && clip_->sink) {
        clip_->sink->stop();
    }
}

bool PulseAudioClipPlayer::isPlaying() const
{
    if (!clip_ || !clip_->sink) {
        return false;
    }
    const QAudio::State state = clip_->sink->state();
    if (state == QAudio::ActiveState) {
        return true;
    }
    // idle with bytes left: waiting for the server to take the rest
    return state == QAudio::IdleState && !clip_->buffer.atEnd();
}

QByteArray PulseAudioClipPlayer::pcm16(std::span<const float> samples)
{
    QByteArray pcm(qsizetype(samples.size()) * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(pcm.data());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float clamped = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
        const auto value = qint16(std::lround(double(clamped) * 32767.0));
        out[2 * i] = uchar(quint16(value) & 0xff);
        out[2 * i + 1] = uchar(quint16(value) >> 8);
    }
    return pcm;
}

QAudioSink* PulseAudioClipPlayer::sink() const
{
    return clip_ ? clip_->sink.get() : nullptr;
}
