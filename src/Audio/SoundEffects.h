#pragma once
#include <functional>

// The short sounds at the start and the stop of a recording, unless the user switched sounds off.
class SoundEffects {
public:
    // `isEnabled` is asked before every sound. Without players the installed platform SoundPlayer
    // plays the start and stop sounds (a sound still playing starts over).
    explicit SoundEffects(
        std::function<bool()> isEnabled, std::function<void()> startPlayer = {}, std::function<void()> stopPlayer = {});

    void playStart();
    void playStop();

private:
    std::function<bool()> isEnabled_;
    std::function<void()> startPlayer_;
    std::function<void()> stopPlayer_;
};
