#pragma once
#include "Context/OCRContext.h"
#include "SpeakerIdentity/DiarizationSummary.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

// One archived dictation of the transcription lab: its audio file, the window text captured for
// cleanup, what was recognized and cleaned, by which models, and how speaker filtering went.
// Made once by the dictation archiver and never changed; reruns leave it as it is. Its JSON
// object is one element of the lab's index file.
struct TranscriptionLabEntry {
    QUuid id;
    // Seconds since 2001-01-01 00:00:00 UTC, with fraction (ReferenceDate). Kept as the number
    // itself (a QDateTime holds milliseconds only), so that an entry read back writes the same
    // number.
    double createdAt = 0;
    // A file in the store's audio folder; the archiver uses the upper-case text of `id` + ".wav".
    QString audioFileName;
    // Seconds: the sample count divided by 16,000.
    double audioDuration = 0;
    std::optional<OCRContext> windowContext;
    std::optional<QString> rawTranscription;
    std::optional<QString> correctedTranscription;
    QString speechModelID;
    // The cleanup model's display name, or "Cleanup disabled".
    QString cleanupModelName;
    bool cleanupUsedFallback = false;
    bool speakerFilteringEnabled = false;
    bool speakerFilteringRan = false;
    bool speakerFilteringUsedFallback = false;
    std::optional<DiarizationSummary> diarizationSummary;

    friend bool operator==(const TranscriptionLabEntry&, const TranscriptionLabEntry&) = default;

    // Every field under its own name, except the window context: "windowContents", holding the
    // bare window text. The id is upper-case UUID text, `createdAt` a number; absent optionals
    // are left out.
    QJsonObject toJson() const;
    // Needs every required key with a value of its JSON type; a missing or null optional is
    // absent. The id is read in either letter case. Other keys are ignored.
    static std::expected<TranscriptionLabEntry, QString> fromJson(const QJsonObject& object);
};
