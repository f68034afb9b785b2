/*
 * Writes a diarization result as JSON and reads it back strictly. Both directions use the same
 * member names, so a name changed in one must change in the other or stored summaries stop
 * loading. Reading goes member by member and returns at the first problem with a message; the
 * summary is built in a local value, so the caller gets a complete one or none. Values are checked
 * for their type only: times and durations are taken as stored, neither compared with each other
 * nor recomputed from the spans.
 */
#include "SpeakerIdentity/DiarizationSummary.h"

#include "Support/JsonField.h"

#include <QJsonArray>
#include <QJsonValue>

QJsonObject DiarizationSummary::toJson() const
{
    QJsonArray spanArray;
    for (const Span& span : spans) {
        spanArray.append(QJsonObject { { QStringLiteral("speakerID"), span.speakerID },
            { QStringLiteral("startTime"), span.startTime }, { QStringLiteral("endTime"), span.endTime },
            { QStringLiteral("isKept"), span.isKept } });
    }
    QJsonArray mergedArray;
    for (const MergedSpan& span : mergedKeptSpans) {
        mergedArray.append(QJsonObject {
            { QStringLiteral("startTime"), span.startTime }, { QStringLiteral("endTime"), span.endTime } });
    }
    QJsonObject object { { QStringLiteral("spans"), spanArray }, { QStringLiteral("mergedKeptSpans"), mergedArray },
        { QStringLiteral("targetSpeakerDuration"), targetSpeakerDuration },
        { QStringLiteral("keptAudioDuration"), keptAudioDuration }, { QStringLiteral("usedFallback"), usedFallback } };
    // An optional without a value is left out rather than written as null, because `fromJson`
    // takes a present member that is not a string for an error.
    if (targetSpeakerID) {
        object.insert(QStringLiteral("targetSpeakerID"), *targetSpeakerID);
    }
    if (fallbackReason) {
        object.insert(QStringLiteral("fallbackReason"), rawValue(*fallbackReason));
    }
    return object;
}

std::expected<DiarizationSummary, QString> DiarizationSummary::fromJson(const QJsonObject& object)
{
    DiarizationSummary summary;
    const auto spanArray = JsonField::array(object, QStringLiteral("spans"));
    if (!spanArray) {
        return std::unexpected(spanArray.error());
    }
    for (const QJsonValue& value : *spanArray) {
        // One bad entry fails the whole read instead of being skipped; an empty array is fine and
        // leaves the list empty.
        if (!value.isObject()) {
            return std::unexpected(QStringLiteral("a span is not an object"));
        }
        const QJsonObject spanObject = value.toObject();
        const QJsonValue speaker = spanObject.value(QStringLiteral("speakerID"));
        if (!speaker.isString()) {
            return std::unexpected(QStringLiteral("\"speakerID\" is missing or not a string"));
        }
        const auto start = JsonField::number(spanObject, QStringLiteral("startTime"));
        const auto end = JsonField::number(spanObject, QStringLiteral("endTime"));
        const auto kept = JsonField::boolean(spanObject, QStringLiteral("isKept"));
        if (!start || !end || !kept) {
            // `error()` may only be called on a result that failed, so the chain looks for the
            // first failure in the order start, end, kept. With a good start and a bad end and
            // flag, the message is the one for the end.
            return std::unexpected(!start ? start.error() : !end ? end.error() : kept.error());
        }
        summary.spans.append(Span { speaker.toString(), *start, *end, *kept });
    }
    const auto mergedArray = JsonField::array(object, QStringLiteral("mergedKeptSpans"));
    if (!mergedArray) {
        return std::unexpected(mergedArray.error());
    }
    // Merged spans are read like the spans above but have only the two times, without a speaker or
    // a kept flag.
    for (const QJsonValue& value : *mergedArray) {
        if (!value.isObject()) {
            return std::unexpected(QStringLiteral("a merged span is not an object"));
        }
        const auto start = JsonField::number(value.toObject(), QStringLiteral("startTime"));
        const auto end = JsonField::number(value.toObject(), QStringLiteral("endTime"));
        if (!start || !end) {
            return std::unexpected(!start ? start.error() : end.error());
        }
        summary.mergedKeptSpans.append(MergedSpan { *start, *end });
    }
    // Tests for presence first, so that an absent member leaves the optional empty while a null or
    // a number is reported.
    if (object.contains(QStringLiteral("targetSpeakerID"))) {
        const QJsonValue target = object.value(QStringLiteral("targetSpeakerID"));
        if (!target.isString()) {
            return std::unexpected(QStringLiteral("\"targetSpeakerID\" is not a string"));
        }
        summary.targetSpeakerID = target.toString();
    }
    const auto targetDuration = JsonField::number(object, QStringLiteral("targetSpeakerDuration"));
    const auto keptDuration = JsonField::number(object, QStringLiteral("keptAudioDuration"));
    const auto fallback = JsonField::boolean(object, QStringLiteral("usedFallback"));
    if (!targetDuration || !keptDuration || !fallback) {
        // Again only the first failure is reported, here in the order target duration, kept
        // duration, fallback flag.
        return std::unexpected(!targetDuration ? targetDuration.error()
                : !keptDuration                ? keptDuration.error()
                                               : fallback.error());
    }
    summary.targetSpeakerDuration = *targetDuration;
    summary.keptAudioDuration = *keptDuration;
    summary.usedFallback = *fallback;
    if (object.contains(QStringLiteral("fallbackReason"))) {
        const QJsonValue reason = object.value(QStringLiteral("fallbackReason"));
        // A value that is not a string and a string that names no known reason both end up as
        // nullopt, so one message serves both. The text must be one that `rawValue` produces in
        // `toJson`, or a written summary could not be read back.
        const auto parsed = reason.isString() ? fromRawValue<FallbackReason>(reason.toString()) : std::nullopt;
        if (!parsed) {
            return std::unexpected(QStringLiteral("\"fallbackReason\" is not a known reason"));
        }
        summary.fallbackReason = parsed;
    }
    return summary;
}
