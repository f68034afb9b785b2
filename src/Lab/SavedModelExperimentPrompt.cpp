/*
 * Converts a saved prompt to its JSON record and back through one shared set of key strings.
 * Reading takes the typed fields first, checks once for a fault, and then parses the id, so a
 * failure returns a message and no half-filled prompt.
 */
#include "Lab/SavedModelExperimentPrompt.h"

#include "Lab/TranscriptionLabJsonFields.h"
#include "Support/UuidString.h"

namespace {

namespace SavedPromptKey {
// Stored format: a changed required key makes earlier records unreadable, a changed optional key
// silently drops its value.
const QString id = QStringLiteral("id");
const QString title = QStringLiteral("title");
const QString systemPrompt = QStringLiteral("systemPrompt");
const QString defaultModelKindRaw = QStringLiteral("defaultModelKindRaw");
const QString updatedAt = QStringLiteral("updatedAt");
} // namespace SavedPromptKey

} // namespace

QJsonObject SavedModelExperimentPrompt::toJson() const
{
    QJsonObject object {
        { SavedPromptKey::id, UuidString::from(id) },
        { SavedPromptKey::title, title },
        { SavedPromptKey::systemPrompt, systemPrompt },
        { SavedPromptKey::updatedAt, updatedAt },
    };
    if (defaultModelKindRaw) {
        object.insert(SavedPromptKey::defaultModelKindRaw, *defaultModelKindRaw);
    }
    return object;
}

std::expected<SavedModelExperimentPrompt, QString> SavedModelExperimentPrompt::fromJson(const QJsonObject& object)
{
    TranscriptionLabJsonFields fields(object);
    SavedModelExperimentPrompt prompt;
    const QString idText = fields.required(SavedPromptKey::id, QJsonValue::String).toString();
    prompt.title = fields.required(SavedPromptKey::title, QJsonValue::String).toString();
    prompt.systemPrompt = fields.required(SavedPromptKey::systemPrompt, QJsonValue::String).toString();
    prompt.updatedAt = fields.required(SavedPromptKey::updatedAt, QJsonValue::Double).toDouble();
    // The text is taken over unchecked, so a kind unknown to this program survives a read and a
    // later write.
    if (const auto kind = fields.optional(SavedPromptKey::defaultModelKindRaw, QJsonValue::String)) {
        prompt.defaultModelKindRaw = kind->toString();
    }
    if (fields.fault()) {
        return std::unexpected(*fields.fault());
    }
    // Parsed after the fault check, so that the message tells a missing id from a malformed one.
    const auto id = UuidString::parse(idText);
    if (!id) {
        return std::unexpected(QStringLiteral("\"id\" is not a UUID"));
    }
    prompt.id = *id;
    return prompt;
}
