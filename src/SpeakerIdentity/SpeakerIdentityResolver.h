#pragma once
#include "SpeakerIdentity/SpeakerIdentityInput.h"
#include "SpeakerIdentity/SpeakerIdentityResolution.h"

#include <QDateTime>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// Decides which recognized voice each diarized speaker of one recording is: every speaker gets
// the recording's profile, and a speaker with a usable embedding feeds its linked voice, the
// closest stored voice within `matchDistanceThreshold` (cosine distance), or a new voice. A pure
// computation: no files, no state, the time comes in as an argument.
struct SpeakerIdentityResolver {
    float matchDistanceThreshold = 0.45f;
    double minimumEmbeddingDuration = 1.0;
    // Ids of new voices (tests give fixed ones); none: random UUIDs.
    std::function<QUuid()> makeVoiceID;

    SpeakerIdentityResolver(float matchDistanceThreshold = 0.45f, double minimumEmbeddingDuration = 1.0,
        std::function<QUuid()> makeVoiceID = {})
        : matchDistanceThreshold(matchDistanceThreshold)
        , minimumEmbeddingDuration(minimumEmbeddingDuration)
        , makeVoiceID(std::move(makeVoiceID))
    {
    }

    SpeakerIdentityResolution resolve(const QUuid& entryID, const QList<SpeakerIdentityInput>& speakers,
        const QList<TranscriptionLabSpeakerProfile>& existingLocalProfiles,
        const QList<RecognizedVoiceProfile>& recognizedVoices, const QDateTime& now) const;

    // False for an empty embedding, one holding a NaN or an infinity, or one whose length is not
    // above the minimum.
    static bool isValidEmbedding(const std::vector<float>& embedding, float minimumMagnitude);
    // 1 − cosine similarity (similarity at most 1; −1 or less gives 2). Infinite when the lengths
    // differ, either is empty or has zero length; NaN when a NaN or infinity is involved.
    static float cosineDistance(const std::vector<float>& lhs, const std::vector<float>& rhs);
    // Unit length, summed in 32-bit floats in index order; empty and zero vectors unchanged.
    static std::vector<float> normalizedEmbedding(const std::vector<float>& embedding);
    // The running mean of unit-length recordings weighted by the count already merged, at unit
    // length and of `current`'s length. None when `next` is shorter than `current`.
    static std::optional<std::vector<float>> mergedEmbedding(
        const std::vector<float>& current, qint64 currentUpdateCount, const std::vector<float>& next);
    static QString nextRecognizedVoiceName(const QList<RecognizedVoiceProfile>& existingVoices);
};
