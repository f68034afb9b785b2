#pragma once
#include "Context/OCRContext.h"
#include "SpeakerIdentity/DiarizationSummary.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One archived dictation of the transcription lab: its audio file, what was recognized and
// cleaned, and how.
struct TranscriptionLabEntry {
    QUuid id;
    QDateTime createdAt;
    // The upper-case text of `id` + ".wav".
    QString audioFileName;
    // seconds
    double audioDuration = 0;
    std::optional<OCRContext> windowContext;
    std::optional<QString> rawTranscription;
    std::optional<QString> correctedTranscription;
    QString speechModelID;
    QString cleanupModelName;
    bool cleanupUsedFallback = false;
    bool speakerFilteringEnabled = false;
    bool speakerFilteringRan = false;
    bool speakerFilteringUsedFallback = false;
    std::optional<DiarizationSummary> diarizationSummary;

    friend bool operator==(const TranscriptionLabEntry&, const TranscriptionLabEntry&) = default;

    // Every field under its own name, except the window context: "windowContents" (its text).
    // Absent optionals are left out; the date is ISO 8601 in UTC.
    QJsonObject toJson() const;
};
