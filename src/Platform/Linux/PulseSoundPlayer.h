#pragma once
#include "Platform/SoundPlayer.h"

#include <QAudio>
#include <QByteArray>

#include <memory>

class SerialQueue;

// Plays the start and stop sounds (short tones generated here) on the default audio output
// through Qt Multimedia (PulseAudio). play() is called on the main thread and returns at once:
// the sounds' sinks live on a thread of their own, because reaching the sound server (the first
// look at the output devices, a sink's stream becoming ready) waits on it, for long when the
// machine is busy.
class PulseSoundPlayer : public SoundPlayer {
public:
    PulseSoundPlayer();
    ~PulseSoundPlayer() override;

    void play(Sound sound) override;

    // 16-bit mono PCM at 44.1 kHz: a short soft tone with fade-in and fade-out.
    static QByteArray tone(double frequency, double seconds);

    // What a sound's player has done so far, for checks.
    struct Playback {
        // Sinks made for the sound (one: each play after the first reuses it) and plays begun.
        int sinksMade = 0;
        int starts = 0;
        qint64 processedUSecs = 0;
        QAudio::State state = QAudio::StoppedState;
        QAudio::Error error = QAudio::NoError;
    };
    // Asked on the sounds' thread, after the plays queued before; waits for the answer.
    Playback playback(Sound sound) const;

private:
    struct Voice;
    struct Voices;
    std::shared_ptr<Voices> voices_;
    // Last member: it goes first, after the voices it holds were dropped on its thread.
    std::unique_ptr<SerialQueue> queue_;
};
