#include "Platform/Linux/PulseSoundPlayer.h"

#include "Support/SerialQueue.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <cmath>
#include <numbers>

// Lives on the sounds' thread: made, played and dropped there.
struct PulseSoundPlayer::Voice {
    QByteArray samples;
    QBuffer buffer;
    std::unique_ptr<QAudioSink> sink;
    int sinksMade = 0;
    int starts = 0;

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
            ++sinksMade;
        }
        // A sound still playing starts over.
        sink->stop();
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        sink->start(&buffer);
        ++starts;
    }

    Playback playback() const
    {
        Playback answer;
        answer.sinksMade = sinksMade;
        answer.starts = starts;
        if (sink) {
            answer.processedUSecs = sink->processedUSecs();
            answer.state = sink->state();
            answer.error = sink->error();
        }
        return answer;
    }
};

struct PulseSoundPlayer::Voices {
    std::unique_ptr<Voice> start;
    std::unique_ptr<Voice> stop;

    Voice& of(Sound sound) { return *(sound == Sound::start ? start : stop); }
};

PulseSoundPlayer::PulseSoundPlayer()
    : voices_(std::make_shared<Voices>())
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.sounds")))
{
    // The tones are made here; their buffers and sinks belong to the sounds' thread.
    queue_->async([voices = voices_, start = tone(880.0, 0.09), stop = tone(587.33, 0.09)]() mutable {
        voices->start = std::make_unique<Voice>(std::move(start));
        voices->stop = std::make_unique<Voice>(std::move(stop));
    });
}

PulseSoundPlayer::~PulseSoundPlayer()
{
    // The sinks are dropped on their own thread; the queue then joins it.
    queue_->async([voices = std::move(voices_)] {
        voices->start.reset();
        voices->stop.reset();
    });
}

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
        samples[i]
            = qint16(std::lround(0.3 * 32767.0 * envelope * std::sin(2.0 * std::numbers::pi * frequency * i / rate)));
    }
    return pcm;
}

void PulseSoundPlayer::play(Sound sound)
{
    queue_->async([voices = voices_, sound] { voices->of(sound).play(); });
}

PulseSoundPlayer::Playback PulseSoundPlayer::playback(Sound sound) const
{
    Playback answer;
    queue_->sync([&] { answer = voices_->of(sound).playback(); });
    return answer;
}
