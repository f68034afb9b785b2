#include "Platform/Linux/PulseSoundPlayer.h"

#include "Platform/Linux/PulseAudioConnection.h"
#include "Support/SerialQueue.h"

#include <QElapsedTimer>

#include <pulse/pulseaudio.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
// How long one wait for the server may take on the sounds' thread, and how long after a failed
// connection the plays are skipped before the next try.
constexpr pa_usec_t connectLimit = 2 * PA_USEC_PER_SEC;
constexpr qint64 retryAfterMs = 1000;

} // namespace

// One sound: its tone and the stream of its latest play. Lives on the sounds' thread; its stream
// and counters are touched only with the main loop's lock held.
struct PulseSoundPlayer::Voice {
    const char* name;
    QByteArray samples;
    pa_stream* stream = nullptr;
    // the drain of the stream's tone, under way
    pa_operation* drain = nullptr;
    bool written = false;
    bool done = false;
    // streams let go while the server was still making them
    std::vector<pa_stream*> leaving;
    Playback counts;

    Voice(const char* streamName, QByteArray pcm)
        : name(streamName)
        , samples(std::move(pcm))
    {
    }

    // Lets the stream go, its callbacks detached first so that none of them comes afterwards. A
    // stream still being set up is disconnected once the server has made it (until then it
    // cannot be), so that it never stays behind on the server.
    void release()
    {
        if (drain != nullptr) {
            pa_operation_cancel(drain);
            pa_operation_unref(drain);
            drain = nullptr;
        }
        if (stream != nullptr) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            switch (pa_stream_get_state(stream)) {
            case PA_STREAM_CREATING:
                pa_stream_set_state_callback(stream, onLeavingState, nullptr);
                leaving.push_back(stream);
                break;
            case PA_STREAM_READY:
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
                break;
            default:
                pa_stream_unref(stream);
                break;
            }
            stream = nullptr;
        }
        written = false;
        done = false;
        sweep();
    }

    // Drops the streams let go while being set up that have ended since.
    void sweep()
    {
        std::erase_if(leaving, [](pa_stream* gone) {
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(gone))) {
                return false;
            }
            pa_stream_set_state_callback(gone, nullptr, nullptr);
            pa_stream_unref(gone);
            return true;
        });
    }

    // Every stream let go, also those still being set up (the connection ends right after and
    // takes them with it).
    void releaseAll()
    {
        release();
        for (pa_stream* gone : leaving) {
            pa_stream_set_state_callback(gone, nullptr, nullptr);
            pa_stream_unref(gone);
        }
        leaving.clear();
    }

    static void onLeavingState(pa_stream* stream, void*)
    {
        if (pa_stream_get_state(stream) == PA_STREAM_READY) {
            pa_stream_disconnect(stream);
        }
    }

    // A fresh stream for a play; a stream of an earlier play that still plays goes first.
    void play(pa_context* context)
    {
        if (stream != nullptr && !done) {
            ++counts.cutShort;
        }
        release();
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = sampleRate;
        spec.channels = 1;
        stream = pa_stream_new(context, name, &spec, nullptr);
        if (stream == nullptr) {
            counts.lastError = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            ++counts.skipped;
            return;
        }
        // the whole tone fits the buffer, so it plays as soon as it is written
        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(samples.size());
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(-1);
        pa_stream_set_state_callback(stream, onState, this);
        if (pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
            counts.lastError = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            ++counts.skipped;
            release();
            return;
        }
        ++counts.starts;
    }

    // The main loop's thread, with the lock held.
    static void onState(pa_stream* stream, void* userdata)
    {
        auto* voice = static_cast<Voice*>(userdata);
        if (stream != voice->stream) {
            return;
        }
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            if (!voice->written) {
                voice->written = true;
                if (pa_stream_write(stream, voice->samples.constData(), std::size_t(voice->samples.size()), nullptr, 0,
                        PA_SEEK_RELATIVE)
                    == 0) {
                    voice->counts.bytesWritten += voice->samples.size();
                }
                // (a drain also starts a stream that waits for more data before it plays)
                voice->drain = pa_stream_drain(stream, onDrained, voice);
            }
            break;
        case PA_STREAM_FAILED:
            voice->counts.lastError = QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
            voice->done = true;
            break;
        case PA_STREAM_TERMINATED:
            voice->done = true;
            break;
        default:
            break;
        }
    }

    static void onDrained(pa_stream* stream, int success, void* userdata)
    {
        auto* voice = static_cast<Voice*>(userdata);
        if (stream != voice->stream) {
            return;
        }
        if (voice->drain != nullptr) {
            pa_operation_unref(voice->drain);
            voice->drain = nullptr;
        }
        if (success != 0) {
            ++voice->counts.finished;
        }
        voice->done = true;
        // played: the server lets its stream go (so that an idle output may sleep); the stream
        // object itself goes with the next play
        pa_stream_disconnect(stream);
    }
};

// The connection and both sounds; the sounds' thread only.
struct PulseSoundPlayer::Voices {
    QString server;
    std::unique_ptr<PulseAudioConnection> connection;
    QElapsedTimer sinceFailure;
    int connections = 0;
    QString connectionError;
    Voice start { "VorntSaffel start sound", PulseSoundPlayer::tone(880.0, 0.09) };
    Voice stop { "VorntSaffel stop sound", PulseSoundPlayer::tone(587.33, 0.09) };

    Voice& of(Sound sound) { return sound == Sound::start ? start : stop; }

    ~Voices() { disconnect(); }

    void disconnect()
    {
        if (connection) {
            {
                PulseAudioConnection::Lock lock(connection->mainloop());
                start.releaseAll();
                stop.releaseAll();
            }
            connection.reset();
        }
    }

    // A connection that is ready, opened again when the server went away; none while there is
    // no server (tried again a second after a failure).
    PulseAudioConnection* ready()
    {
        if (connection) {
            PulseAudioConnection::Lock lock(connection->mainloop());
            if (pa_context_get_state(connection->context()) == PA_CONTEXT_READY) {
                return connection.get();
            }
        }
        disconnect();
        if (sinceFailure.isValid() && sinceFailure.elapsed() < retryAfterMs) {
            return nullptr;
        }
        auto opened = PulseAudioConnection::open(server, "VorntSaffel sounds", connectLimit);
        if (!opened) {
            connectionError = opened.error();
            sinceFailure.start();
            return nullptr;
        }
        sinceFailure.invalidate();
        ++connections;
        connection = std::move(*opened);
        return connection.get();
    }

    void play(Sound sound)
    {
        Voice& voice = of(sound);
        PulseAudioConnection* server = ready();
        if (server == nullptr) {
            ++voice.counts.skipped;
            voice.counts.lastError = connectionError;
            return;
        }
        PulseAudioConnection::Lock lock(server->mainloop());
        voice.play(server->context());
    }

    Playback playback(Sound sound)
    {
        Voice& voice = of(sound);
        Playback answer;
        if (connection) {
            PulseAudioConnection::Lock lock(connection->mainloop());
            answer = voice.counts;
            answer.playing = voice.stream != nullptr && !voice.done;
        } else {
            answer = voice.counts;
        }
        answer.connections = connections;
        return answer;
    }
};

PulseSoundPlayer::PulseSoundPlayer(QString server)
    : queue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.sounds")))
{
    // The tones are made here; the connection and the streams belong to the sounds' thread.
    voices_ = std::make_shared<Voices>();
    voices_->server = std::move(server);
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
