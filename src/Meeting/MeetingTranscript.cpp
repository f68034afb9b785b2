/*
 * Changes a meeting record and derives its length. The setters hand the new value to publish,
 * while the two edits that touch the segment list in place emit the signal themselves first, so a
 * directly connected slot still reads the old state. The length is the difference of two instants,
 * and its text form is built from that number. A rename prepares a whole new list and gives it to
 * setSegments.
 */
#include "Meeting/MeetingTranscript.h"

#include <algorithm>
#include <cmath>

MeetingTranscript::MeetingTranscript(QString meetingName, QDateTime startDate, QUuid sessionID, QObject* parent)
    : QObject(parent)
    , meetingName_(std::move(meetingName))
    , startDate_(std::move(startDate))
    , sessionID_(sessionID)
{
}

void MeetingTranscript::setMeetingName(QString value)
{
    publish(meetingName_, std::move(value));
}

void MeetingTranscript::setStartDate(QDateTime value)
{
    publish(startDate_, std::move(value));
}

void MeetingTranscript::setEndDate(std::optional<QDateTime> value)
{
    publish(endDate_, std::move(value));
}

void MeetingTranscript::setNotes(QString value)
{
    publish(notes_, std::move(value));
}

void MeetingTranscript::setSegments(QList<TranscriptSegment> value)
{
    publish(segments_, std::move(value));
}

// The edit must hold a function: calling an empty std::function throws, and by then the signal has
// gone out.
void MeetingTranscript::editSegments(const std::function<void(QList<TranscriptSegment>&)>& edit)
{
    Q_EMIT objectWillChange();
    edit(segments_);
}

void MeetingTranscript::appendSegment(TranscriptSegment segment)
{
    Q_EMIT objectWillChange();
    segments_.append(std::move(segment));
}

void MeetingTranscript::setAttendees(QList<MeetingAttendee> value)
{
    publish(attendees_, std::move(value));
}

void MeetingTranscript::setSummary(std::optional<QString> value)
{
    publish(summary_, std::move(value));
}

void MeetingTranscript::setIsGeneratingSummary(bool value)
{
    publish(isGeneratingSummary_, value);
}

void MeetingTranscript::setArticleBody(std::optional<QString> value)
{
    publish(articleBody_, std::move(value));
}

double MeetingTranscript::duration() const
{
    // A stored end wins over the clock, so a finished meeting keeps a fixed length. msecsTo
    // compares instants, so a UTC end and a local start subtract correctly; an end before the
    // start gives a negative number.
    const QDateTime end = endDate_ ? *endDate_ : (clock_ ? clock_() : QDateTime::currentDateTimeUtc());
    return static_cast<double>(startDate_.msecsTo(end)) / 1000.0;
}

QString MeetingTranscript::formattedDuration() const
{
    const double value = duration();
    // Casting a double beyond the range of qint64 is undefined, so the value is capped, and NaN,
    // infinity and negatives become 0 first.
    constexpr double largest = 9.0e15;
    const auto seconds
        = static_cast<qint64>(std::trunc(std::isfinite(value) && value > 0 ? std::min(value, largest) : 0.0));
    const qint64 minutes = (seconds % 3600) / 60;
    // 5430 s leaves 5430 % 3600 = 1830 s, so 30 minutes, and reads "1h 30m"; 3599 s still reads
    // "59m".
    if (seconds < 3600) {
        return QStringLiteral("%1m").arg(minutes);
    }
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(minutes);
}

// A segment matches when its speaker's display name equals the trimmed old name exactly (the
// stored name untrimmed). A matched `me` segment stays `me`; any other becomes a remote speaker
// with the trimmed new name. Identity, times and text are kept.
void MeetingTranscript::replaceSpeakerDisplayName(const QString& oldName, const QString& newName)
{
    const QString from = oldName.trimmed();
    const QString to = newName.trimmed();
    if (from.isEmpty() || to.isEmpty()) {
        return;
    }
    QList<TranscriptSegment> renamed;
    renamed.reserve(segments_.size());
    for (const TranscriptSegment& segment : segments_) {
        TranscriptSegment copy = segment;
        if (segment.speaker.displayName() == from && !segment.speaker.isMe()) {
            copy.speaker = SpeakerLabel::remote(to);
        }
        renamed.append(std::move(copy));
    }
    setSegments(std::move(renamed));
}
