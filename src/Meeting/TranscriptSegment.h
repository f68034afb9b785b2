#pragma once
#include "Meeting/SpeakerLabel.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>

// One stretch of speech in a meeting transcript: who spoke, when (seconds from the start of the
// meeting) and what. Only the text changes; a new speaker means a new record with the same
// `id`, times and text. A value; any thread.
struct TranscriptSegment {
    QUuid id;
    SpeakerLabel speaker = SpeakerLabel::me();
    double startTime = 0;
    double endTime = 0;
    QString text;

    // A segment with a fresh random identity.
    static TranscriptSegment make(SpeakerLabel speaker, double startTime, double endTime, QString text);

    // The start as "%02d:%02d" below one hour and "%d:%02d:%02d" from one hour on, whole seconds
    // truncated; a negative or non-finite start reads as 0.
    QString formattedTimestamp() const;
    // "%02d:%02d" or "%d:%02d:%02d" of whole seconds, the one form of a time in the archive.
    static QString formatSeconds(qint64 seconds);

    // Keys "id", "speaker", "startTime", "endTime", "text", all required when decoding.
    QJsonObject toJson() const;
    static std::expected<TranscriptSegment, QString> fromJson(const QJsonValue& value);

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};
