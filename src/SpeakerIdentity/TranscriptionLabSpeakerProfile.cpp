/*
 * Turns one speaker profile into a JSON object and back, and orders lists of profiles in place.
 * Writer and reader spell the same six keys separately, so a key renamed in one must be renamed in
 * the other. Both sorts compare speaker IDs through the collator from LocalizedStandardOrder.
 */
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include "Support/JsonField.h"
#include "Support/LocalizedStandardOrder.h"
#include "Support/UuidString.h"

#include <algorithm>

QJsonObject TranscriptionLabSpeakerProfile::toJson() const
{
    QJsonObject object { { QStringLiteral("entryID"), UuidString::from(entryID) },
        { QStringLiteral("speakerID"), speakerID }, { QStringLiteral("displayName"), displayName },
        { QStringLiteral("isMe"), isMe }, { QStringLiteral("evidenceTranscript"), evidenceTranscript } };
    if (recognizedVoiceID) {
        object.insert(QStringLiteral("recognizedVoiceID"), UuidString::from(*recognizedVoiceID));
    }
    return object;
}

std::expected<TranscriptionLabSpeakerProfile, QString> TranscriptionLabSpeakerProfile::fromJson(
    const QJsonObject& object)
{
    const auto entry = JsonField::uuid(object, QStringLiteral("entryID"));
    const auto speaker = JsonField::string(object, QStringLiteral("speakerID"));
    const auto name = JsonField::string(object, QStringLiteral("displayName"));
    const auto isMe = JsonField::boolean(object, QStringLiteral("isMe"));
    const auto voice = JsonField::optionalUuid(object, QStringLiteral("recognizedVoiceID"));
    const auto evidence = JsonField::string(object, QStringLiteral("evidenceTranscript"));
    // The dereferences below depend on this check having found no error. A missing link is not
    // one: `*voice` is then an empty optional.
    if (const auto error = JsonField::firstError(entry, speaker, name, isMe, voice, evidence)) {
        return std::unexpected(*error);
    }
    // The values follow the order of the struct's fields. Three of them are strings, so a swapped
    // pair would still compile.
    return TranscriptionLabSpeakerProfile { *entry, *speaker, *name, *isMe, *voice, *evidence };
}

void TranscriptionLabSpeakerProfile::sortBySpeaker(QList<TranscriptionLabSpeakerProfile>& profiles)
{
    const QCollator collator = LocalizedStandardOrder::collator();
    // IDs that compare equal, such as "Speaker 2" and "speaker 2", keep their previous order.
    std::stable_sort(profiles.begin(), profiles.end(),
        [&collator](const auto& lhs, const auto& rhs) { return collator.compare(lhs.speakerID, rhs.speakerID) < 0; });
}

QString TranscriptionLabSpeakerProfile::recognizedVoiceLinkID() const
{
    return UuidString::from(entryID) + QLatin1Char('-') + speakerID;
}

void TranscriptionLabSpeakerProfile::sortByEntry(QList<TranscriptionLabSpeakerProfile>& profiles)
{
    const QCollator collator = LocalizedStandardOrder::collator();
    std::stable_sort(profiles.begin(), profiles.end(), [&collator](const auto& lhs, const auto& rhs) {
        const QString left = UuidString::from(lhs.entryID);
        const QString right = UuidString::from(rhs.entryID);
        // Different recordings are settled here by plain text comparison; the collator decides
        // only within one recording, so its speakers stay together.
        if (left != right) {
            return left < right;
        }
        return collator.compare(lhs.speakerID, rhs.speakerID) < 0;
    });
}
