#pragma once
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

// How long the stages of an archived dictation took while it ran, in seconds; a stage that was
// not measured (no trace, cleanup off) is absent. Stored beside the entry, keyed by its id.
struct TranscriptionLabStageTimings {
    std::optional<double> transcriptionDuration;
    std::optional<double> cleanupDuration;

    friend bool operator==(const TranscriptionLabStageTimings&, const TranscriptionLabStageTimings&) = default;

    // "transcriptionDuration" and "cleanupDuration", each left out when absent: `{}` is a valid
    // record.
    QJsonObject toJson() const;
    // A missing or null duration is absent; one that is not a number makes the record
    // unreadable. Other keys are ignored.
    static std::expected<TranscriptionLabStageTimings, QString> fromJson(const QJsonObject& object);
};
