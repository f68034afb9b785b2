#pragma once
#include <QtGlobal>

// One speaker's turn as the diarizer reports it: the speaker's index and the turn's first and
// end frame on the diarizer's frame grid (seconds = frame × frameDuration).
struct SpeakerDiarizationSegment {
    int speakerIndex = 0;
    qint64 startFrame = 0;
    qint64 endFrame = 0;
    float frameDuration = 0;

    friend bool operator==(const SpeakerDiarizationSegment&, const SpeakerDiarizationSegment&) = default;
};
