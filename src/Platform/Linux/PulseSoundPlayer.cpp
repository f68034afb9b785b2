#include "Platform/Linux/PulseSoundPlayer.h"

#include "Platform/Linux/PulseAudioConnection.h"
#include "Support/SerialQueue.h"

#include <cmath>
#include <numbers>

namespace {

constexpr int sampleRate = 44100;

} // namespace

// The connection and both sounds; the sounds' thread only.
struct PulseSoundPlayer::Voices {
    QByteArray startTone = PulseSoundPlayer::tone(880.0, 0.09);
    QByteArray stopTone = PulseSoundPlayer::tone(587.33, 0.09);
    PulsePlaybackVoice start { "VorntSaffel start sound" };
    PulsePlaybackVoice stop { "VorntSaffel stop sound" };
    // last: it goes first, letting the streams of both sounds go
    PulsePlaybackServer server;

    explicit Voices(QString address)
        : server(std::move(address), "VorntSaffel sounds", [this] {
            start.releaseAll();
            stop.releaseAll();
        })
    {
    }

    PulsePlaybackVoice& of(Sound sound) { return sound == Sound::start ? start : stop; }

    void play(Sound sound)
    {
        PulsePlaybackVoice& voice = of(sound);
        PulseAudioConnection* connection = server.ready();
        if (connection == nullptr) {
            ++voice.counts().skipped;
            voice.counts().lastError = server.error();
            return;
        }
        PulseAudioConnection::Lock lock(connection->mainloop());
        const QByteArray& samples = sound == Sound::start ? startTone : stopTone;
        // the whole tone fits the buffer, so it plays as soon as it is written
        voice.play(connection->context(), samples, sampleRate, std::uint32_t(samples.size()));
    }

    Playback playback(Sound sound) { return server.playback(of(sound)); }
};

PulseSoundPlayer::PulseSoundPlayer(QString server)
    : queue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.sounds")))
{
    // The tones are made here; the connection and the streams belong to the sounds' thread.
    voices_ = std::make_shared<Voices>(std::move(server));
}

PulseSoundPlayer::~PulseSoundPlayer()
{
    // The streams and the connection are dropped on their own thread; the queue then joins it.
    queue_->async([voices = std::move(voices_)]() mutable { voices.reset(); });
}

QByteArray PulseSoundPlayer::tone(double frequency, double seconds)
{
    const int count = int(seconds * sampleRate);
    const int fade = std::max(1, sampleRate / 200);
    QByteArray pcm(count * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < count; ++i) {
        double envelope = 1.0;
        if (i < fade) {
            envelope = double(i) / fade;
        } else if (i > count - fade) {
            envelope = double(count - i) / fade;
        }
        samples[i] = qint16(
            std::lround(0.3 * 32767.0 * envelope * std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate)));
    }
    return pcm;
}

void PulseSoundPlayer::play(Sound sound)
{
    queue_->async([voices = voices_, sound] { voices->play(sound); });
}

PulseSoundPlayer::Playback PulseSoundPlayer::playback(Sound sound) const
{
    Playback answer;
    queue_->sync([&] { answer = voices_->playback(sound); });
    return answer;
}
