/*
 * Converts a model run to its JSON record and back, with one set of key strings shared by both
 * directions. Reading goes in two passes: the fields are first taken from the object with their
 * JSON types, then, once no fault is reported, the id text and the whole numbers are converted. A
 * failure in either pass returns a message and no run. ModelExperimentStoredList reads its records
 * through such a pair, and one message makes its whole list unreadable.
 */
#include "Lab/ModelExperimentRunResult.h"

#include "Lab/ModelExperimentStoredList.h"
#include "Lab/TranscriptionLabJsonFields.h"
#include "Support/UuidString.h"

namespace {

namespace RunResultKey {
// These strings are the stored format: changing a required key makes earlier records fail to read,
// and changing an optional one makes its value read as absent.
const QString id = QStringLiteral("id");
const QString title = QStringLiteral("title");
const QString modelDisplayName = QStringLiteral("modelDisplayName");
const QString sourceName = QStringLiteral("sourceName");
const QString systemPrompt = QStringLiteral("systemPrompt");
const QString contextPreview = QStringLiteral("contextPreview");
const QString output = QStringLiteral("output");
const QString rawOutput = QStringLiteral("rawOutput");
const QString tokenCount = QStringLiteral("tokenCount");
const QString duration = QStringLiteral("duration");
const QString rating = QStringLiteral("rating");
const QString errorMessage = QStringLiteral("errorMessage");
const QString createdAt = QStringLiteral("createdAt");
} // namespace RunResultKey

} // namespace

QJsonObject ModelExperimentRunResult::toJson() const
{
    QJsonObject object {
        { RunResultKey::id, UuidString::from(id) },
        { RunResultKey::title, title },
        { RunResultKey::modelDisplayName, modelDisplayName },
        { RunResultKey::sourceName, sourceName },
        { RunResultKey::systemPrompt, systemPrompt },
        { RunResultKey::contextPreview, contextPreview },
        { RunResultKey::output, output },
        { RunResultKey::rawOutput, rawOutput },
        { RunResultKey::tokenCount, tokenCount },
        { RunResultKey::duration, duration },
        { RunResultKey::createdAt, createdAt },
    };
    if (rating) {
        object.insert(RunResultKey::rating, *rating);
    }
    if (errorMessage) {
        object.insert(RunResultKey::errorMessage, *errorMessage);
    }
    return object;
}

std::expected<ModelExperimentRunResult, QString> ModelExperimentRunResult::fromJson(const QJsonObject& object)
{
    TranscriptionLabJsonFields fields(object);
    ModelExperimentRunResult run;
    // Stays text until the fault check below, so that a missing or mistyped key is not reported as
    // a bad UUID.
    const QString idText = fields.required(RunResultKey::id, QJsonValue::String).toString();
    run.title = fields.required(RunResultKey::title, QJsonValue::String).toString();
    run.modelDisplayName = fields.required(RunResultKey::modelDisplayName, QJsonValue::String).toString();
    run.sourceName = fields.required(RunResultKey::sourceName, QJsonValue::String).toString();
    run.systemPrompt = fields.required(RunResultKey::systemPrompt, QJsonValue::String).toString();
    run.contextPreview = fields.required(RunResultKey::contextPreview, QJsonValue::String).toString();
    run.output = fields.required(RunResultKey::output, QJsonValue::String).toString();
    run.rawOutput = fields.required(RunResultKey::rawOutput, QJsonValue::String).toString();
    const QJsonValue tokenCount = fields.required(RunResultKey::tokenCount, QJsonValue::Double);
    run.duration = fields.required(RunResultKey::duration, QJsonValue::Double).toDouble();
    run.createdAt = fields.required(RunResultKey::createdAt, QJsonValue::Double).toDouble();
    const auto rating = fields.optional(RunResultKey::rating, QJsonValue::Double);
    if (const auto message = fields.optional(RunResultKey::errorMessage, QJsonValue::String)) {
        run.errorMessage = message->toString();
    }
    // One check covers the reads above; run must not be returned before it.
    if (fields.fault()) {
        return std::unexpected(*fields.fault());
    }
    const auto id = UuidString::parse(idText);
    if (!id) {
        return std::unexpected(QStringLiteral("\"id\" is not a UUID"));
    }
    run.id = *id;
    // 12 and 12.0 both give 12; 12.5 or a number outside the 64-bit range ends the read.
    const auto count = ModelExperimentStoredList::integer(tokenCount);
    if (!count) {
        return std::unexpected(QStringLiteral("\"tokenCount\" is not a whole number"));
    }
    run.tokenCount = *count;
    // An absent rating stays unset, but a fractional one such as 4.5 fails the record instead of
    // being rounded.
    if (rating) {
        const auto stars = ModelExperimentStoredList::integer(*rating);
        if (!stars) {
            return std::unexpected(QStringLiteral("\"rating\" is not a whole number"));
        }
        run.rating = *stars;
    }
    return run;
}
