#pragma once

// Plays the app's short sounds. A sound played again while it still plays starts over.
class SoundPlayer {
public:
    enum class Sound {
        // A recording started.
        start,
        // A recording stopped.
        stop,
    };

    virtual ~SoundPlayer() = default;
    virtual void play(Sound sound) = 0;
};
