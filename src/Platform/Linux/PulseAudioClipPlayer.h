#pragma once
#include "Platform/AudioClipPlayer.h"
#include "Platform/Linux/PulsePlayback.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <span>

class SerialQueue;

// Plays a clip on the default output of the PulseAudio server as 16-bit PCM at the clip's own
// rate (the sound server resamples), through libpulse's own asynchronous API.
//
// play(), stop() and isPlaying() are called on the main thread and return at once: the clip is
// converted, the connection opened (and opened again after the server went away) and the stream
// made on the clips' own thread, since opening waits on the server, for long when the machine is
// busy. Every clip gets a fresh playback stream, let go when the clip has played, is stopped or the
// next one starts; no stream is ever waited on, so an output that goes away (a headset unplugged,
// the default output changed) while a clip starts only ends that clip. While there is no server a
// clip is skipped (it does not play), and a failed connection is tried again at most once a second.
class PulseAudioClipPlayer : public AudioClipPlayer {
public:
    // `server`: where the sound server is (empty: the default one, $PULSE_SERVER included).
    explicit PulseAudioClipPlayer(QString server = {});
    ~PulseAudioClipPlayer() override;

    void play(std::vector<float> samples, int sampleRate) override;
    void stop() override;
    bool isPlaying() const override;

    // Signed 16-bit little-endian samples: each value clamped to −1…1, times 32767, rounded.
    static QByteArray pcm16(std::span<const float> samples);

    // What the player has done so far, for checks.
    using Playback = PulsePlayback;
    // Asked on the clips' thread, after the plays and stops queued before; waits for the answer.
    Playback playback() const;

private:
    struct Clips;
    std::shared_ptr<Clips> clips_;
    // the number of the latest clip played (0: none yet)
    quint64 lastClip_ = 0;
    // Last member: it goes first, after the stream and the connection were dropped on its thread.
    std::unique_ptr<SerialQueue> queue_;
};
