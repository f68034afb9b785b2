/*
 * Turns a lab entry into a JSON object and back, with one set of key constants serving both
 * directions. Writing puts in the plain fields first and adds each optional one only when it holds
 * a value. Reading pulls every member through a TranscriptionLabJsonFields, which remembers the
 * first fault, so the whole record is read before a single check decides whether it is usable. The
 * id and the nested summary are converted after that check, because each can fail in its own way
 * with its own message.
 */
#include "Lab/TranscriptionLabEntry.h"

#include "Lab/TranscriptionLabJsonFields.h"
#include "Support/UuidString.h"

namespace {

namespace Key {
// These texts are the stored format. If a required one changes, older records fail as missing; if
// an optional one changes, its value silently reads back as absent.
const QString id = QStringLiteral("id");
const QString createdAt = QStringLiteral("createdAt");
const QString audioFileName = QStringLiteral("audioFileName");
const QString audioDuration = QStringLiteral("audioDuration");
const QString windowContents = QStringLiteral("windowContents");
const QString rawTranscription = QStringLiteral("rawTranscription");
const QString correctedTranscription = QStringLiteral("correctedTranscription");
const QString speechModelID = QStringLiteral("speechModelID");
const QString cleanupModelName = QStringLiteral("cleanupModelName");
const QString cleanupUsedFallback = QStringLiteral("cleanupUsedFallback");
const QString speakerFilteringEnabled = QStringLiteral("speakerFilteringEnabled");
const QString speakerFilteringRan = QStringLiteral("speakerFilteringRan");
const QString speakerFilteringUsedFallback = QStringLiteral("speakerFilteringUsedFallback");
const QString diarizationSummary = QStringLiteral("diarizationSummary");
} // namespace Key

} // namespace

QJsonObject TranscriptionLabEntry::toJson() const
{
    QJsonObject object {
        { Key::id, UuidString::from(id) },
        { Key::createdAt, createdAt },
        { Key::audioFileName, audioFileName },
        { Key::audioDuration, audioDuration },
        { Key::speechModelID, speechModelID },
        { Key::cleanupModelName, cleanupModelName },
        { Key::cleanupUsedFallback, cleanupUsedFallback },
        { Key::speakerFilteringEnabled, speakerFilteringEnabled },
        { Key::speakerFilteringRan, speakerFilteringRan },
        { Key::speakerFilteringUsedFallback, speakerFilteringUsedFallback },
    };
    // Left out rather than written as null; fromJson turns a missing key back into an empty
    // optional, so the round trip keeps absence apart from an empty string.
    if (windowContext) {
        object.insert(Key::windowContents, windowContext->windowContents);
    }
    if (rawTranscription) {
        object.insert(Key::rawTranscription, *rawTranscription);
    }
    if (correctedTranscription) {
        object.insert(Key::correctedTranscription, *correctedTranscription);
    }
    if (diarizationSummary) {
        object.insert(Key::diarizationSummary, diarizationSummary->toJson());
    }
    return object;
}

std::expected<TranscriptionLabEntry, QString> TranscriptionLabEntry::fromJson(const QJsonObject& object)
{
    TranscriptionLabJsonFields fields(object);
    const auto text = [](const std::optional<QJsonValue>& value) {
        return value ? std::optional<QString>(value->toString()) : std::nullopt;
    };
    // Members are initialized in the order written, which decides the fault reported: with
    // createdAt missing and audioDuration a string, the message is "createdAt" is missing. A
    // faulty member holds a placeholder such as 0 or an empty string until the fault check below
    // rejects the entry.
    TranscriptionLabEntry entry {
        .id = {},
        .createdAt = fields.required(Key::createdAt, QJsonValue::Double).toDouble(),
        .audioFileName = fields.required(Key::audioFileName, QJsonValue::String).toString(),
        .audioDuration = fields.required(Key::audioDuration, QJsonValue::Double).toDouble(),
        .windowContext = std::nullopt,
        .rawTranscription = text(fields.optional(Key::rawTranscription, QJsonValue::String)),
        .correctedTranscription = text(fields.optional(Key::correctedTranscription, QJsonValue::String)),
        .speechModelID = fields.required(Key::speechModelID, QJsonValue::String).toString(),
        .cleanupModelName = fields.required(Key::cleanupModelName, QJsonValue::String).toString(),
        .cleanupUsedFallback = fields.required(Key::cleanupUsedFallback, QJsonValue::Bool).toBool(),
        .speakerFilteringEnabled = fields.required(Key::speakerFilteringEnabled, QJsonValue::Bool).toBool(),
        .speakerFilteringRan = fields.required(Key::speakerFilteringRan, QJsonValue::Bool).toBool(),
        .speakerFilteringUsedFallback = fields.required(Key::speakerFilteringUsedFallback, QJsonValue::Bool).toBool(),
        .diarizationSummary = std::nullopt,
    };
    if (const auto windowText = text(fields.optional(Key::windowContents, QJsonValue::String))) {
        entry.windowContext = OCRContext { *windowText };
    }
    const QJsonValue idText = fields.required(Key::id, QJsonValue::String);
    const auto summaryObject = fields.optional(Key::diarizationSummary, QJsonValue::Object);
    // Must come before the id is parsed; a missing id would otherwise be reported as bad UUID text
    // instead of as missing.
    if (fields.fault()) {
        return std::unexpected(*fields.fault());
    }
    const auto id = UuidString::parse(idText.toString());
    if (!id) {
        return std::unexpected(QStringLiteral("\"id\" is not UUID text"));
    }
    entry.id = *id;
    // A nested failure rejects the whole entry, with the key put in front of the inner message to
    // show where it arose.
    if (summaryObject) {
        auto summary = DiarizationSummary::fromJson(summaryObject->toObject());
        if (!summary) {
            return std::unexpected(QStringLiteral("\"diarizationSummary\": ") + summary.error());
        }
        entry.diarizationSummary = std::move(*summary);
    }
    return entry;
}
