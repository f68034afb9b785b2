#include "Platform/Linux/PulseSoundPlayer.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <cmath>
#include <numbers>

struct PulseSoundPlayer::Voice {
    QByteArray samples;
    QBuffer buffer;
    std::unique_ptr<QAudioSink> sink;

    explicit Voice(QByteArray pcm)
        : samples(std::move(pcm))
    {
        buffer.setData(samples);
    }

    void play()
    {
        if (!sink) {
            QAudioFormat format;
            format.setSampleRate(44100);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Int16);
            sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
        }
        // A sound still playing starts over.
        sink->stop();
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        sink->start(&buffer);
    }
};

PulseSoundPlayer::PulseSoundPlayer()
    : start_(std::make_unique<Voice>(tone(880.0, 0.09)))
    , stop_(std::make_unique<Voice>(tone(587.33, 0.09)))
{
}

PulseSoundPlayer::~PulseSoundPlayer() = default;

QByteArray PulseSoundPlayer::tone(double frequency, double seconds)
{
    constexpr int rate = 44100;
    const int count = int(seconds * rate);
    const int fade = std::max(1, rate / 200);
    QByteArray pcm(count * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < count; ++i) {
        double envelope = 1.0;
        if (i < fade) {
            envelope = double(i) / fade;
        } else if (i > count - fade) {
            envelope = double(count - i) / fade;
        }
        samples[i] = qint16(std::lround(0.3 * 32767.0 * envelope * std::sin(2.0 * std::numbers::pi * frequency * i / rate)));
    }
    return pcm;
}

void PulseSoundPlayer::play(Sound sound)
{
    (sound == Sound::start ? start_ : stop_)->play();
}

QAudioSink* PulseSoundPlayer::sink(Sound sound) const
{
    return (sound == Sound::start ? start_ : stop_)->sink.get();
}
