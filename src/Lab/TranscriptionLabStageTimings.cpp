/*
 * Converts the optional stage durations to and from a JSON object, with one pair of keys shared by
 * both directions.
 */
#include "Lab/TranscriptionLabStageTimings.h"

#include "Lab/TranscriptionLabJsonFields.h"

namespace {

const QString transcriptionKey = QStringLiteral("transcriptionDuration");
const QString cleanupKey = QStringLiteral("cleanupDuration");

} // namespace

QJsonObject TranscriptionLabStageTimings::toJson() const
{
    QJsonObject object;
    // Presence is tested, not the value, so a measured 0 is still written.
    if (transcriptionDuration) {
        object.insert(transcriptionKey, *transcriptionDuration);
    }
    if (cleanupDuration) {
        object.insert(cleanupKey, *cleanupDuration);
    }
    return object;
}

std::expected<TranscriptionLabStageTimings, QString> TranscriptionLabStageTimings::fromJson(const QJsonObject& object)
{
    TranscriptionLabJsonFields fields(object);
    TranscriptionLabStageTimings timings;
    if (const auto value = fields.optional(transcriptionKey, QJsonValue::Double)) {
        timings.transcriptionDuration = value->toDouble();
    }
    if (const auto value = fields.optional(cleanupKey, QJsonValue::Double)) {
        timings.cleanupDuration = value->toDouble();
    }
    // Asked once after both reads, so a duration of the wrong type rejects the record instead of
    // passing as absent.
    if (fields.fault()) {
        return std::unexpected(*fields.fault());
    }
    return timings;
}
