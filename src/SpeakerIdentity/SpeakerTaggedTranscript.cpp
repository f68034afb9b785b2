/*
 * Builds, compares and converts the speaker attributions of a transcript, and gives each segment
 * one. Values passed to the attribution constructor are brought into range, while those read from
 * JSON are assigned field by field and stay as found. A segment built without an attribution makes
 * its own through that constructor, so its evidence is held in range too.
 */
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"

#include "Support/JsonField.h"
#include "Support/UuidString.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// The difference must stay below this: 0.9 and 0.90005 count as equal, 0.9 and 0.9002 do not.
constexpr double attributionTolerance = 0.0001;

double heldWithin(double value, double low, double high)
{
    // NaN is caught first because every comparison with it is false, so a clamp would let it
    // through. Within 0 to 1, 1.7 becomes 1 and -0.2 becomes 0.
    return std::isnan(value) ? 0.0 : std::clamp(value, low, high);
}

bool closeEnough(double lhs, double rhs)
{
    return std::abs(lhs - rhs) < attributionTolerance;
}

} // namespace

// HUGE_VAL as the upper bound leaves the evidence without a practical limit, so only negative
// values and NaN are changed.
SpeakerTaggedTranscript::Attribution::Attribution(QString speakerID, std::optional<QUuid> recognizedVoiceID,
    std::optional<QString> displayName, double confidence, double evidenceDuration, Source source)
    : speakerID(std::move(speakerID))
    , recognizedVoiceID(std::move(recognizedVoiceID))
    , displayName(std::move(displayName))
    , confidence(heldWithin(confidence, 0.0, 1.0))
    , evidenceDuration(heldWithin(evidenceDuration, 0.0, HUGE_VAL))
    , source(source)
{
}

bool operator==(const SpeakerTaggedTranscript::Attribution& lhs, const SpeakerTaggedTranscript::Attribution& rhs)
{
    // Only the two measured numbers get the tolerance; ids, name and source must match exactly.
    return lhs.speakerID == rhs.speakerID && lhs.recognizedVoiceID == rhs.recognizedVoiceID
        && lhs.displayName == rhs.displayName && closeEnough(lhs.confidence, rhs.confidence)
        && closeEnough(lhs.evidenceDuration, rhs.evidenceDuration) && lhs.source == rhs.source;
}

QJsonObject SpeakerTaggedTranscript::Attribution::toJson() const
{
    QJsonObject object { { QStringLiteral("speakerID"), speakerID }, { QStringLiteral("confidence"), confidence },
        { QStringLiteral("evidenceDuration"), evidenceDuration }, { QStringLiteral("source"), rawValue(source) } };
    // An absent value is left out rather than written as null; fromJson accepts both forms.
    if (recognizedVoiceID) {
        object.insert(QStringLiteral("recognizedVoiceID"), UuidString::from(*recognizedVoiceID));
    }
    if (displayName) {
        object.insert(QStringLiteral("displayName"), *displayName);
    }
    return object;
}

std::expected<SpeakerTaggedTranscript::Attribution, QString> SpeakerTaggedTranscript::Attribution::fromJson(
    const QJsonObject& object)
{
    Attribution attribution;
    const auto speaker = JsonField::string(object, QStringLiteral("speakerID"));
    if (!speaker) {
        return std::unexpected(speaker.error());
    }
    attribution.speakerID = *speaker;

    // The result has two layers: the outer one tells whether reading failed, the inner one whether
    // a voice is present. A missing voice is therefore no error.
    const auto voice = JsonField::optionalUuid(object, QStringLiteral("recognizedVoiceID"));
    if (!voice) {
        return std::unexpected(voice.error());
    }
    attribution.recognizedVoiceID = *voice;
    const auto name = JsonField::optionalString(object, QStringLiteral("displayName"));
    if (!name) {
        return std::unexpected(name.error());
    }
    attribution.displayName = *name;

    const auto confidence = JsonField::number(object, QStringLiteral("confidence"));
    if (!confidence) {
        return std::unexpected(confidence.error());
    }
    const auto evidence = JsonField::number(object, QStringLiteral("evidenceDuration"));
    if (!evidence) {
        return std::unexpected(evidence.error());
    }
    attribution.confidence = *confidence;
    attribution.evidenceDuration = *evidence;

    const QJsonValue source = object.value(QStringLiteral("source"));
    // A source that is missing or not a string gives no value here, and so ends in the same error
    // as an unknown name.
    const auto parsed = source.isString() ? fromRawValue<Source>(source.toString()) : std::nullopt;
    if (!parsed) {
        return std::unexpected(QStringLiteral("\"source\" is missing or not one of the attribution sources"));
    }
    attribution.source = *parsed;
    return attribution;
}

SpeakerTaggedTranscript::Segment::Segment(
    QString speakerID, double startTime, double endTime, QString text, std::optional<Attribution> attribution)
    : speakerID(std::move(speakerID))
    , startTime(startTime)
    , endTime(endTime)
    , text(std::move(text))
{
    // The parameter speakerID has already been moved from, so the default must use the member. A
    // segment from 2.0 to 5.5 gets 3.5 seconds of evidence, and one that ends before it starts
    // gets 0. An attribution passed in is taken as it is, even if it names another speaker.
    this->attribution = attribution ? std::move(*attribution)
                                    : Attribution(this->speakerID, std::nullopt, std::nullopt, 1.0, endTime - startTime,
                                        Attribution::Source::diarization);
}
