/*
 * Creates transcript segments, formats their start times and converts them to and from JSON.
 * Formatting first bounds the floating-point start, then hands whole seconds to formatSeconds.
 * Decoding looks for all the keys before it checks any value and stops at the first fault, so a
 * segment is built only from usable values. The speaker is decoded by SpeakerLabel, whose error is
 * passed on unchanged.
 */
#include "Meeting/TranscriptSegment.h"

#include "Support/UuidString.h"

#include <algorithm>
#include <cmath>

TranscriptSegment TranscriptSegment::make(SpeakerLabel speaker, double startTime, double endTime, QString text)
{
    return TranscriptSegment { QUuid::createUuid(), std::move(speaker), startTime, endTime, std::move(text) };
}

QString TranscriptSegment::formatSeconds(qint64 seconds)
{
    // For 3725 seconds, 3725 % 3600 leaves 125, so 2 minutes and 5 seconds after the hour:
    // "1:02:05". 3599 still gives "59:59".
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 rest = seconds % 60;
    if (seconds < 3600) {
        return QString::asprintf("%02lld:%02lld", minutes, rest);
    }
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, minutes, rest);
}

QString TranscriptSegment::formattedTimestamp() const
{
    // Beyond this the conversion to an integer is undefined; no meeting lasts that long.
    constexpr double largest = 9.0e15;
    // Without the finite check, positive infinity would pass the comparison and be cut to the cap
    // instead of reading as 0.
    const double start = std::isfinite(startTime) && startTime > 0 ? std::min(startTime, largest) : 0.0;
    return formatSeconds(static_cast<qint64>(std::trunc(start)));
}

QJsonObject TranscriptSegment::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), UuidString::from(id) },
        { QStringLiteral("speaker"), speaker.toJson() },
        { QStringLiteral("startTime"), startTime },
        { QStringLiteral("endTime"), endTime },
        { QStringLiteral("text"), text },
    };
}

std::expected<TranscriptSegment, QString> TranscriptSegment::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::unexpected(QStringLiteral("Expected to decode a keyed object but found another value."));
    }
    const QJsonObject object = value.toObject();
    // Only presence is tested here: a key holding null passes and is turned down by the type
    // checks below.
    for (const char* key : { "id", "speaker", "startTime", "endTime", "text" }) {
        if (!object.contains(QLatin1String(key))) {
            return std::unexpected(QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key)));
        }
    }
    // toString() gives an empty string for a value that is not a string, so the isString test
    // below rejects it whatever the parser answered.
    const auto id = UuidString::parse(object.value(QStringLiteral("id")).toString());
    if (!object.value(QStringLiteral("id")).isString() || !id) {
        return std::unexpected(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    }
    auto speaker = SpeakerLabel::fromJson(object.value(QStringLiteral("speaker")));
    if (!speaker) {
        return std::unexpected(speaker.error());
    }
    if (!object.value(QStringLiteral("startTime")).isDouble() || !object.value(QStringLiteral("endTime")).isDouble()) {
        return std::unexpected(QStringLiteral("Expected to decode a number under \"startTime\" and \"endTime\"."));
    }
    if (!object.value(QStringLiteral("text")).isString()) {
        return std::unexpected(QStringLiteral("Expected to decode a string under \"text\"."));
    }
    return TranscriptSegment { *id, *speaker, object.value(QStringLiteral("startTime")).toDouble(),
        object.value(QStringLiteral("endTime")).toDouble(), object.value(QStringLiteral("text")).toString() };
}
