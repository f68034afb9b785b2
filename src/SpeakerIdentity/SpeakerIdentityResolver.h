#pragma once

// The thresholds by which a voice embedding is matched to a known speaker: a match must lie
// closer than `matchDistanceThreshold`, and an embedding needs at least
// `minimumEmbeddingDuration` seconds of speech. The matching itself comes with the speaker
// identity work.
struct SpeakerIdentityResolver {
    float matchDistanceThreshold = 0.45f;
    double minimumEmbeddingDuration = 1.0;
};
