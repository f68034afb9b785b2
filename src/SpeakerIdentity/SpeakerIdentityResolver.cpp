/*
 * Matches the speakers of one recording to known voices by the direction of their embeddings. Each
 * speaker starts from its stored or a fresh profile; an eligible embedding is then merged into the
 * linked voice, else into the closest one, else it starts a new voice. All changes go to a working
 * copy of the voice list, so a speaker can match a voice that an earlier speaker in the same call
 * created or changed. Both result lists are sorted at the end.
 */
#include "SpeakerIdentity/SpeakerIdentityResolver.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace {

constexpr float minimumEmbeddingMagnitude = 0.1f;

float sumOfSquares(const std::vector<float>& values)
{
    float sum = 0;
    for (const float value : values) {
        sum += value * value;
    }
    return sum;
}

// The index of the closest voice within the threshold; ties go to the earlier voice and a NaN
// distance never wins.
std::optional<qsizetype> bestMatchingRecognizedVoiceIndex(
    const std::vector<float>& embedding, const QList<RecognizedVoiceProfile>& voices, float threshold)
{
    const std::vector<float> normalized = SpeakerIdentityResolver::normalizedEmbedding(embedding);
    if (voices.isEmpty()) {
        return std::nullopt;
    }
    qsizetype best = 0;
    float bestDistance = SpeakerIdentityResolver::cosineDistance(normalized, voices[0].embedding);
    for (qsizetype index = 1; index < voices.size(); ++index) {
        const float distance = SpeakerIdentityResolver::cosineDistance(normalized, voices[index].embedding);
        // The strict comparison keeps the earlier voice on a tie. A voice whose embedding has
        // another length lies at infinite distance and cannot replace the best one.
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    // The threshold itself still matches: at 0.45 a similarity of about 0.55 or more is enough.
    if (bestDistance <= threshold) {
        return best;
    }
    return std::nullopt;
}

// The voice with a recording merged in; none when the recording's embedding is too short to
// merge (the voice then stays as it is).
std::optional<RecognizedVoiceProfile> updatedRecognizedVoice(
    RecognizedVoiceProfile voice, const std::vector<float>& embedding, const QString& evidence, const QDateTime& now)
{
    // The merge needs the count from before this recording, so the count is raised only
    // afterwards. The voice is a copy, so a failed merge leaves the caller's voice untouched.
    auto merged = SpeakerIdentityResolver::mergedEmbedding(voice.embedding, voice.updateCount, embedding);
    if (!merged) {
        return std::nullopt;
    }
    voice.embedding = std::move(*merged);
    voice.updateCount += 1;
    voice.updatedAt = now;
    // A recording without words keeps the last words heard earlier.
    if (!evidence.isEmpty()) {
        voice.evidenceTranscript = evidence;
    }
    return voice;
}

} // namespace

bool SpeakerIdentityResolver::isValidEmbedding(const std::vector<float>& embedding, float minimumMagnitude)
{
    if (embedding.empty()) {
        return false;
    }
    for (const float value : embedding) {
        // An infinity would otherwise pass the length test below.
        if (!std::isfinite(value)) {
            return false;
        }
    }
    // The length must exceed the minimum: {0.03, 0.04} has length 0.05 and fails against 0.1.
    return std::sqrt(sumOfSquares(embedding)) > minimumMagnitude;
}

float SpeakerIdentityResolver::cosineDistance(const std::vector<float>& lhs, const std::vector<float>& rhs)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (lhs.size() != rhs.size() || lhs.empty()) {
        return infinity;
    }
    float dot = 0;
    for (std::size_t index = 0; index < lhs.size(); ++index) {
        dot += lhs[index] * rhs[index];
    }
    const float lhsNorm = std::sqrt(sumOfSquares(lhs));
    const float rhsNorm = std::sqrt(sumOfSquares(rhs));
    // Without this a zero vector would lead to a division by zero.
    if (lhsNorm == 0 || rhsNorm == 0) {
        return infinity;
    }
    // For {1, 0} and {1, 1} the dot product is 1 and the lengths are 1 and 1.414, so the
    // similarity is 0.707 and the distance 0.293.
    const float similarity = dot / (lhsNorm * rhsNorm);
    if (std::isnan(similarity)) {
        return similarity;
    }
    if (similarity <= -1) {
        return 2;
    }
    // Rounding can lift the similarity of parallel vectors slightly above 1; the cap keeps the
    // distance from going negative.
    return 1 - std::min(similarity, 1.0f);
}

std::vector<float> SpeakerIdentityResolver::normalizedEmbedding(const std::vector<float>& embedding)
{
    const float sum = sumOfSquares(embedding);
    // Written as a negation so that a NaN sum also returns the embedding unchanged.
    if (embedding.empty() || !(sum > 0)) {
        return embedding;
    }
    const float norm = std::sqrt(sum);
    std::vector<float> normalized;
    normalized.reserve(embedding.size());
    for (const float value : embedding) {
        normalized.push_back(value / norm);
    }
    return normalized;
}

std::optional<std::vector<float>> SpeakerIdentityResolver::mergedEmbedding(
    const std::vector<float>& current, qint64 currentUpdateCount, const std::vector<float>& next)
{
    // A longer recording is accepted: it is normalized over its full length, then only its leading
    // values are merged.
    if (next.size() < current.size()) {
        return std::nullopt;
    }
    const std::vector<float> normalizedCurrent = normalizedEmbedding(current);
    const std::vector<float> normalizedNext = normalizedEmbedding(next);
    // A count below 1 weighs as 1. With count 3, {1, 0} and {0, 1} average to {0.75, 0.25}, which
    // at unit length is about {0.949, 0.316}.
    const float weight = float(std::max<qint64>(currentUpdateCount, 1));
    std::vector<float> merged(normalizedCurrent.size());
    for (std::size_t index = 0; index < normalizedCurrent.size(); ++index) {
        const float product = normalizedCurrent[index] * weight;
        const float sum = product + normalizedNext[index];
        merged[index] = sum / (weight + 1);
    }
    // The mean of unit vectors pointing different ways is shorter than 1, so it is scaled again.
    return normalizedEmbedding(merged);
}

QString SpeakerIdentityResolver::nextRecognizedVoiceName(const QList<RecognizedVoiceProfile>& existingVoices)
{
    // With two voices listed the name is "Recognized Voice 3". The working list is passed in, so
    // voices created earlier in the call count too.
    return QStringLiteral("Recognized Voice %1").arg(existingVoices.size() + 1);
}

SpeakerIdentityResolution SpeakerIdentityResolver::resolve(const QUuid& entryID,
    const QList<SpeakerIdentityInput>& speakers, const QList<TranscriptionLabSpeakerProfile>& existingLocalProfiles,
    const QList<RecognizedVoiceProfile>& recognizedVoices, const QDateTime& now) const
{
    QList<RecognizedVoiceProfile> voices = recognizedVoices;
    // Holds positions in the working list. They stay valid because the loop only replaces voices
    // in place or appends; should an id occur twice, the later position wins.
    QHash<QUuid, qsizetype> voiceIndexByID;
    for (qsizetype index = 0; index < voices.size(); ++index) {
        voiceIndexByID.insert(voices[index].id, index);
    }
    QHash<QString, TranscriptionLabSpeakerProfile> storedBySpeaker;
    for (const TranscriptionLabSpeakerProfile& profile : existingLocalProfiles) {
        storedBySpeaker.insert(profile.speakerID, profile);
    }

    QList<TranscriptionLabSpeakerProfile> profiles;
    for (const SpeakerIdentityInput& speaker : speakers) {
        // Text of nothing but white space becomes empty here and so does not replace stored
        // evidence.
        const QString evidence = speaker.evidenceTranscript.trimmed();
        const auto stored = storedBySpeaker.constFind(speaker.speakerID);
        const bool hadStoredProfile = stored != storedBySpeaker.cend();
        TranscriptionLabSpeakerProfile profile = hadStoredProfile
            ? *stored
            : TranscriptionLabSpeakerProfile { entryID, speaker.speakerID, speaker.speakerID, false, std::nullopt,
                  evidence };
        if (!evidence.isEmpty()) {
            profile.evidenceTranscript = evidence;
        }

        // The presence test must come first, since the last test dereferences the embedding.
        // Speech of exactly the minimum duration is enough.
        const bool eligible = speaker.embedding && minimumEmbeddingDuration <= speaker.audioDuration
            && isValidEmbedding(*speaker.embedding, minimumEmbeddingMagnitude);
        // The speaker still gets its profile, with any earlier voice link intact, but no voice
        // changes.
        if (!eligible) {
            profiles.append(profile);
            continue;
        }
        const std::vector<float>& embedding = *speaker.embedding;

        // A link to a voice that is not in the list counts as no link, and the speaker goes on to
        // matching.
        const auto linked
            = profile.recognizedVoiceID ? voiceIndexByID.constFind(*profile.recognizedVoiceID) : voiceIndexByID.cend();
        if (linked != voiceIndexByID.cend()) {
            // once linked, every eligible recording feeds the voice, however far it lies; one too
            // short to merge leaves the voice as it is
            if (auto updated = updatedRecognizedVoice(voices[*linked], embedding, evidence, now)) {
                voices[*linked] = std::move(*updated);
            }
            profiles.append(profile);
            continue;
        }

        RecognizedVoiceProfile voice;
        if (const auto match = bestMatchingRecognizedVoiceIndex(embedding, voices, matchDistanceThreshold)) {
            if (auto updated = updatedRecognizedVoice(voices[*match], embedding, evidence, now)) {
                voices[*match] = std::move(*updated);
            }
            // Read back after the merge, so the profile links to the matched voice whether or not
            // the merge succeeded.
            voice = voices[*match];
        } else {
            voice = RecognizedVoiceProfile { makeVoiceID ? makeVoiceID() : QUuid::createUuid(),
                nextRecognizedVoiceName(voices), false, normalizedEmbedding(embedding), 1, now, now, evidence };
            // The size before the append is the new voice's position, so this line must stay ahead
            // of the append.
            voiceIndexByID.insert(voice.id, voices.size());
            voices.append(voice);
        }
        profile.recognizedVoiceID = voice.id;
        // A stored profile keeps its own name and "me" mark even when it gains a new link; only a
        // fresh profile takes them from the voice.
        if (!hadStoredProfile) {
            profile.displayName = voice.displayName;
            profile.isMe = voice.isMe;
        }
        profiles.append(profile);
    }

    // Sorting moves the voices and makes the stored positions stale, so it has to wait until the
    // loop is done.
    RecognizedVoiceProfile::sort(voices);
    TranscriptionLabSpeakerProfile::sortBySpeaker(profiles);
    return { voices, profiles };
}
