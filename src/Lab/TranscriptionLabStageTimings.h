#pragma once
#include <QJsonObject>

#include <optional>

// How long the stages of an archived dictation took, in seconds; absent when unknown.
struct TranscriptionLabStageTimings {
    std::optional<double> transcriptionDuration;
    std::optional<double> cleanupDuration;

    friend bool operator==(const TranscriptionLabStageTimings&, const TranscriptionLabStageTimings&) = default;

    // "transcriptionDuration" and "cleanupDuration", each only when present.
    QJsonObject toJson() const
    {
        QJsonObject object;
        if (transcriptionDuration) {
            object.insert(QStringLiteral("transcriptionDuration"), *transcriptionDuration);
        }
        if (cleanupDuration) {
            object.insert(QStringLiteral("cleanupDuration"), *cleanupDuration);
        }
        return object;
    }
};
