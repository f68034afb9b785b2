#pragma once
#include "Platform/Linux/PulsePlayback.h"
#include "Platform/SoundPlayer.h"

#include <QByteArray>
#include <QString>

#include <memory>

class SerialQueue;

// Plays the start and stop sounds (short tones generated here) on the default output of the
// PulseAudio server, through libpulse's own asynchronous API.
//
// play() is called on the main thread and returns at once: the connection to the server is
// opened (and opened again after the server went away) on the sounds' own thread, since that
// waits on the server, for long when the machine is busy. Every play gets a fresh playback
// stream: its tone is written once the stream is ready and the stream is let go once the tone has
// been played; a play of a sound still playing lets the earlier stream go and starts over. No
// stream is ever restarted, so a stream whose setup or drain is under way when the server goes,
// an output is suspended or the next play comes is only ever dropped. While there is no server
// the plays are skipped, and a failed connection is tried again at most once a second.
//
// Every stream and counter lives under the lock of the connection's main loop: the sounds'
// thread takes it, the stream callbacks run with it held (see PulsePlaybackVoice).
class PulseSoundPlayer : public SoundPlayer {
public:
    // `server`: where the sound server is (empty: the default one, $PULSE_SERVER included).
    explicit PulseSoundPlayer(QString server = {});
    ~PulseSoundPlayer() override;

    void play(Sound sound) override;

    // 16-bit mono PCM at 44.1 kHz: a short soft tone with fade-in and fade-out.
    static QByteArray tone(double frequency, double seconds);

    // What a sound's player has done so far, for checks.
    using Playback = PulsePlayback;
    // Asked on the sounds' thread, after the plays queued before; waits for the answer.
    Playback playback(Sound sound) const;

private:
    struct Voices;
    std::shared_ptr<Voices> voices_;
    // Last member: it goes first, after the streams and the connection were dropped on its thread.
    std::unique_ptr<SerialQueue> queue_;
};
