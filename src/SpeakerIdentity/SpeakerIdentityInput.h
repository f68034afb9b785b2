#pragma once
#include <QString>

#include <optional>
#include <vector>

// One diarized speaker of a recording as the identity resolver sees it.
struct SpeakerIdentityInput {
    QString speakerID;
    // seconds of speech
    double audioDuration = 0;
    QString evidenceTranscript;
    std::optional<std::vector<float>> embedding;

    friend bool operator==(const SpeakerIdentityInput&, const SpeakerIdentityInput&) = default;
};
