#pragma once
#include <vector>

// Plays one recording's samples on the default audio output, one clip at a time: a new clip
// stops the one playing. Main thread.
class AudioClipPlayer {
public:
    virtual ~AudioClipPlayer() = default;

    // Stops the clip playing, if any, then plays these mono samples (−1…1) at `sampleRate`. An
    // empty buffer only stops.
    virtual void play(std::vector<float> samples, int sampleRate) = 0;
    // Stops the clip playing, if any.
    virtual void stop() = 0;
    // A clip has been started and not stopped, and has not played to its end.
    virtual bool isPlaying() const = 0;
};
