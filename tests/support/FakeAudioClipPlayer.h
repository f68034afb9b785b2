#pragma once
#include "Platform/AudioClipPlayer.h"

#include <QStringList>

#include <vector>

// A clip player that only records: each play ("play <samples>@<rate>") and stop in `log`, the
// last clip's samples, and whether a clip "plays" (until stopped or replaced by an empty one).
class FakeAudioClipPlayer : public AudioClipPlayer {
public:
    void play(std::vector<float> samples, int sampleRate) override
    {
        log << QStringLiteral("play %1@%2").arg(samples.size()).arg(sampleRate);
        playing = !samples.empty();
        lastSamples = std::move(samples);
    }
    void stop() override
    {
        log << QStringLiteral("stop");
        playing = false;
    }
    bool isPlaying() const override { return playing; }

    QStringList log;
    std::vector<float> lastSamples;
    bool playing = false;
};
