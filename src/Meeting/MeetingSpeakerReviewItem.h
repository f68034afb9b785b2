#pragma once
#include <QString>
#include <QUuid>

#include <optional>

// One row of a meeting's speaker review: a speaker as shown, how often and first when they
// spoke, a sample, and the recognized voice linked to their stored profile. A value.
struct MeetingSpeakerReviewItem {
    QString id; // equal to displayName
    QString displayName;
    qint64 segmentCount = 0;
    QString firstTimestamp;
    QString sampleText;
    std::optional<QUuid> recognizedVoiceID;
    bool isVoicePrintBacked = false;
    bool isMe = false;

    friend bool operator==(const MeetingSpeakerReviewItem&, const MeetingSpeakerReviewItem&) = default;
};
