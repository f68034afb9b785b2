#pragma once
#include "Platform/SoundPlayer.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class QAudioSink;
class QBuffer;

// Plays the start and stop sounds (short tones generated here) on the default audio output
// through Qt Multimedia (PulseAudio). Main thread.
class PulseSoundPlayer : public SoundPlayer {
public:
    PulseSoundPlayer();
    ~PulseSoundPlayer() override;

    void play(Sound sound) override;

    // 16-bit mono PCM at 44.1 kHz: a short soft tone with fade-in and fade-out.
    static QByteArray tone(double frequency, double seconds);
    // The player of the last sound, for checks.
    QAudioSink* sink(Sound sound) const;

private:
    struct Voice;
    std::unique_ptr<Voice> start_;
    std::unique_ptr<Voice> stop_;
};
