#pragma once
#include "SpeakerIdentity/RecognizedVoiceProfile.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QList>

// What the identity resolver decided: the whole voice list after the call (voice order) and one
// profile per input speaker (speaker order).
struct SpeakerIdentityResolution {
    QList<RecognizedVoiceProfile> recognizedVoices;
    QList<TranscriptionLabSpeakerProfile> localProfiles;

    friend bool operator==(const SpeakerIdentityResolution&, const SpeakerIdentityResolution&) = default;
};
