#include "Platform/Linux/PulseAudioClipPlayer.h"

#include "Support/SerialQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// The connection and the stream of the clip playing; the clips' thread only, but for `playing`.
struct PulseAudioClipPlayer::Clips {
    // The number of the clip that plays, as the main thread sees it: set there when a clip is
    // played, cleared there when it is stopped and here when it has ended by itself.
    std::atomic<quint64> playing = 0;
    PulsePlaybackVoice voice { "VorntSaffel clip" };
    // last: it goes first, letting the clip's stream go
    PulsePlaybackServer server;

    explicit Clips(QString address)
        : server(std::move(address), "VorntSaffel clips", [this] { voice.releaseAll(); })
    {
    }

    // The clip no longer plays, unless a newer one was played meanwhile.
    void ended(quint64 clip) { playing.compare_exchange_strong(clip, 0); }

    void play(quint64 clip, const std::vector<float>& samples, int sampleRate)
    {
        if (playing.load() != clip) {
            return; // stopped or followed by another clip before it started
        }
        PulseAudioConnection* connection = server.ready();
        if (connection == nullptr) {
            ++voice.counts().skipped;
            voice.counts().lastError = server.error();
            ended(clip);
            return;
        }
        QByteArray pcm = PulseAudioClipPlayer::pcm16(samples);
        PulseAudioConnection::Lock lock(connection->mainloop());
        if (!voice.play(connection->context(), std::move(pcm), sampleRate, 0, [this, clip] { ended(clip); })) {
            ended(clip);
        }
    }

    void stop()
    {
        if (PulseAudioConnection* connection = server.connection()) {
            PulseAudioConnection::Lock lock(connection->mainloop());
            voice.release();
        }
    }

    Playback playback() { return server.playback(voice); }
};

PulseAudioClipPlayer::PulseAudioClipPlayer(QString server)
    : clips_(std::make_shared<Clips>(std::move(server)))
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.clips")))
{
}

PulseAudioClipPlayer::~PulseAudioClipPlayer()
{
    // The stream and the connection are dropped on their own thread; the queue then joins it.
    clips_->playing = 0;
    queue_->async([clips = std::move(clips_)]() mutable { clips.reset(); });
}

void PulseAudioClipPlayer::play(std::vector<float> samples, int sampleRate)
{
    if (samples.empty() || sampleRate <= 0) {
        stop();
        return;
    }
    const quint64 clip = ++lastClip_;
    clips_->playing = clip;
    queue_->async(
        [clips = clips_, clip, samples = std::move(samples), sampleRate] { clips->play(clip, samples, sampleRate); });
}

void PulseAudioClipPlayer::stop()
{
    clips_->playing = 0;
    queue_->async([clips = clips_] { clips->stop(); });
}

bool PulseAudioClipPlayer::isPlaying() const
{
    return clips_->playing.load() != 0;
}

PulseAudioClipPlayer::Playback PulseAudioClipPlayer::playback() const
{
    Playback answer;
    queue_->sync([&] { answer = clips_->playback(); });
    return answer;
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
