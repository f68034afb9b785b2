#pragma once
#include "Platform/AudioClipPlayer.h"

#include <QByteArray>

#include <memory>
#include <span>

class QAudioSink;
class QBuffer;

// Plays a clip through Qt Multimedia's audio sink on the default output (PulseAudio), as 16-bit
// PCM at the clip's own rate; the sound server resamples. Each clip gets a sink of its own, made
// when it starts and dropped when the next one starts. Main thread.
class PulseAudioClipPlayer : public AudioClipPlayer {
public:
    PulseAudioClipPlayer();
    ~PulseAudioClipPlayer() override;

    void play(std::vector<float> samples, int sampleRate) override;
    void stop() override;
    bool isPlaying() const override;

    // Signed 16-bit little-endian samples: each value clamped to −1…1, times 32767, rounded.
    static QByteArray pcm16(std::span<const float> samples);
    // The sink of the clip playing or last played; none before the first clip.
    QAudioSink* sink() const;

private:
    struct Clip;
    std::unique_ptr<Clip> clip_;
};
