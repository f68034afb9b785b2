/*
 * Builds a fixed transcript in memory and hands it out as a shared pointer. Each call makes a new
 * meeting, so one benchmark's changes do not reach another's.
 */
#pragma once
#include "Meeting/MeetingTranscript.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

// A two-hour meeting of 720 ten-second lines, the user and five far-side speakers taking turns,
// for the meeting document's benchmarks.
inline std::shared_ptr<MeetingTranscript> longMeeting()
{
    auto meeting
        = std::make_shared<MeetingTranscript>(QStringLiteral("Quarterly planning"), QDateTime::currentDateTimeUtc());
    QList<TranscriptSegment> segments;
    const QStringList phrases {
        QStringLiteral("We should look at the quarterly numbers before the review on Thursday."),
        QStringLiteral("The hiring plan needs two more engineers for the platform group."),
        QStringLiteral("Can you share the roadmap draft with the design team after this call?"),
        QStringLiteral("Budget questions go to finance; the deadline stays the same."),
    };
    for (int i = 0; i < 720; ++i) {
        // Even lines are the user's. The odd ones give i % 5 as 1, 3, 0, 2, 4 and round again,
        // which makes the five far-side names.
        const SpeakerLabel speaker
            = i % 2 == 0 ? SpeakerLabel::me() : SpeakerLabel::remote(QStringLiteral("Speaker %1").arg(i % 5));
        // Each line leaves half a second before the next, the last running from 7190 to 7199.5 s.
        // The number appended keeps the four repeated phrases distinct.
        segments << TranscriptSegment::make(
            speaker, i * 10.0, i * 10.0 + 9.5, phrases[i % phrases.size()] + QStringLiteral(" (%1)").arg(i));
    }
    meeting->setSegments(segments);
    return meeting;
}
