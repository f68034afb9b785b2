#include "Lab/TranscriptionLabEntry.h"

#include "Support/UuidString.h"

QJsonObject TranscriptionLabEntry::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), UuidString::from(id));
    object.insert(QStringLiteral("createdAt"), createdAt.toUTC().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("audioFileName"), audioFileName);
    object.insert(QStringLiteral("audioDuration"), audioDuration);
    if (windowContext) {
        object.insert(QStringLiteral("windowContents"), windowContext->windowContents);
    }
    if (rawTranscription) {
        object.insert(QStringLiteral("rawTranscription"), *rawTranscription);
    }
    if (correctedTranscription) {
        object.insert(QStringLiteral("correctedTranscription"), *correctedTranscription);
    }
    object.insert(QStringLiteral("speechModelID"), speechModelID);
    object.insert(QStringLiteral("cleanupModelName"), cleanupModelName);
    object.insert(QStringLiteral("cleanupUsedFallback"), cleanupUsedFallback);
    object.insert(QStringLiteral("speakerFilteringEnabled"), speakerFilteringEnabled);
    object.insert(QStringLiteral("speakerFilteringRan"), speakerFilteringRan);
    object.insert(QStringLiteral("speakerFilteringUsedFallback"), speakerFilteringUsedFallback);
    if (diarizationSummary) {
        object.insert(QStringLiteral("diarizationSummary"), diarizationSummary->toJson());
    }
    return object;
}
