#include "SpeakerIdentity/DiarizationSummary.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

std::expected<double, QString> requiredNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) {
        return std::unexpected(QStringLiteral("\"%1\" is missing or not a number").arg(key));
    }
    return value.toDouble();
}

std::expected<bool, QString> requiredBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool()) {
        return std::unexpected(QStringLiteral("\"%1\" is missing or not true or false").arg(key));
    }
    return value.toBool();
}

std::expected<QJsonArray, QString> requiredArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        return std::unexpected(QStringLiteral("\"%1\" is missing or not an array").arg(key));
    }
    return value.toArray();
}

} // namespace

QJsonObject DiarizationSummary::toJson() const
{
    QJsonArray spanArray;
    for (const Span& span : spans) {
        spanArray.append(QJsonObject{{QStringLiteral("speakerID"), span.speakerID},
                                     {QStringLiteral("startTime"), span.startTime},
                                     {QStringLiteral("endTime"), span.endTime},
                                     {QStringLiteral("isKept"), span.isKept}});
    }
    QJsonArray mergedArray;
    for (const MergedSpan& span : mergedKeptSpans) {
        mergedArray.append(QJsonObject{{QStringLiteral("startTime"), span.startTime}, {QStringLiteral("endTime"), span.endTime}});
    }
    QJsonObject object{{QStringLiteral("spans"), spanArray},
                       {QStringLiteral("mergedKeptSpans"), mergedArray},
                       {QStringLiteral("targetSpeakerDuration"), targetSpeakerDuration},
                       {QStringLiteral("keptAudioDuration"), keptAudioDuration},
                       {QStringLiteral("usedFallback"), usedFallback}};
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
    const auto spanArray = requiredArray(object, QStringLiteral("spans"));
    if (!spanArray) {
        return std::unexpected(spanArray.error());
    }
    for (const QJsonValue& value : *spanArray) {
        if (!value.isObject()) {
            return std::unexpected(QStringLiteral("a span is not an object"));
        }
        const QJsonObject spanObject = value.toObject();
        const QJsonValue speaker = spanObject.value(QStringLiteral("speakerID"));
        if (!speaker.isString()) {
            return std::unexpected(QStringLiteral("\"speakerID\" is missing or not a string"));
        }
        const auto start = requiredNumber(spanObject, QStringLiteral("startTime"));
        const auto end = requiredNumber(spanObject, QStringLiteral("endTime"));
        const auto kept = requiredBool(spanObject, QStringLiteral("isKept"));
        if (!start || !end || !kept) {
            return std::unexpected(!start ? start.error() : !end ? end.error() : kept.error());
        }
        summary.spans.append(Span{speaker.toString(), *start, *end, *kept});
    }
    const auto mergedArray = requiredArray(object, QStringLiteral("mergedKeptSpans"));
    if (!mergedArray) {
        return std::unexpected(mergedArray.error());
    }
    for (const QJsonValue& value : *mergedArray) {
        if (!value.isObject()) {
            return std::unexpected(QStringLiteral("a merged span is not an object"));
        }
        const auto start = requiredNumber(value.toObject(), QStringLiteral("startTime"));
        const auto end = requiredNumber(value.toObject(), QStringLiteral("endTime"));
        if (!start || !end) {
            return std::unexpected(!start ? start.error() : end.error());
        }
        summary.mergedKeptSpans.append(MergedSpan{*start, *end});
    }
    if (object.contains(QStringLiteral("targetSpeakerID"))) {
        const QJsonValue target = object.value(QStringLiteral("targetSpeakerID"));
        if (!target.isString()) {
            return std::unexpected(QStringLiteral("\"targetSpeakerID\" is not a string"));
        }
        summary.targetSpeakerID = target.toString();
    }
    const auto targetDuration = requiredNumber(object, QStringLiteral("targetSpeakerDuration"));
    const auto keptDuration = requiredNumber(object, QStringLiteral("keptAudioDuration"));
    const auto fallback = requiredBool(object, QStringLiteral("usedFallback"));
    if (!targetDuration || !keptDuration || !fallback) {
        return std::unexpected(!targetDuration ? targetDuration.error() : !keptDuration ? keptDuration.error() : fallback.error());
    }
    summary.targetSpeakerDuration = *targetDuration;
    summary.keptAudioDuration = *keptDuration;
    summary.usedFallback = *fallback;
    if (object.contains(QStringLiteral("fallbackReason"))) {
        const QJsonValue reason = object.value(QStringLiteral("fallbackReason"));
        const auto parsed = reason.isString() ? fromRawValue<FallbackReason>(reason.toString()) : std::nullopt;
        if (!parsed) {
            return std::unexpected(QStringLiteral("\"fallbackReason\" is not a known reason"));
        }
        summary.fallbackReason = parsed;
    }
    return summary;
}
