#pragma once
#include "Calendar/MeetingAttendee.h"
#include "Meeting/TranscriptSegment.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

// The in-memory record of one meeting or one archive note: title, dates, notes, the transcript,
// attendees, summary, and for a saved web article its body and address. The meeting session,
// the window that shows the meeting and the note writer share one instance.
//
// Published fields announce `objectWillChange()` before each change: once per setter call,
// per in-place edit and per `appendSegment`, whether or not the value differs. `importedFrom`,
// `sourceURL` and the kept note text are plain fields and announce nothing; `sessionID` never
// changes. Main thread only: no lock; announcements come on the changing thread, before the change.
class MeetingTranscript : public QObject {
    Q_OBJECT

public:
    MeetingTranscript(
        QString meetingName, QDateTime startDate, QUuid sessionID = QUuid::createUuid(), QObject* parent = nullptr);

    const QString& meetingName() const { return meetingName_; }
    void setMeetingName(QString value);
    const QDateTime& startDate() const { return startDate_; }
    void setStartDate(QDateTime value);
    const std::optional<QDateTime>& endDate() const { return endDate_; }
    void setEndDate(std::optional<QDateTime> value);
    const QString& notes() const { return notes_; }
    void setNotes(QString value);
    const QList<TranscriptSegment>& segments() const { return segments_; }
    void setSegments(QList<TranscriptSegment> value);
    // One announcement, then `edit` changes the list in place.
    void editSegments(const std::function<void(QList<TranscriptSegment>&)>& edit);
    void appendSegment(TranscriptSegment segment);
    const QList<MeetingAttendee>& attendees() const { return attendees_; }
    void setAttendees(QList<MeetingAttendee> value);
    const std::optional<QString>& summary() const { return summary_; }
    void setSummary(std::optional<QString> value);
    bool isGeneratingSummary() const { return isGeneratingSummary_; }
    void setIsGeneratingSummary(bool value);
    const std::optional<QString>& articleBody() const { return articleBody_; }
    void setArticleBody(std::optional<QString> value);

    std::optional<QString> importedFrom;
    std::optional<QString> sourceURL;

    // Text of a note read from the archive that the note form has no field for, kept so that
    // writing the note back loses nothing: the lines inside its frontmatter block, its original
    // date line ("**Date:** …" or "*From [… · saved …*"), and the sections the reader does not
    // know (heading and lines, in file order). A recorded meeting has none of them.
    QStringList keptFrontmatter;
    std::optional<QString> keptDateLine;
    QStringList keptSections;
    // The app ended before the last of the recording was transcribed: that audio waits in the
    // meeting's kept audio for the next launch, and the note says that the rest will follow.
    bool restOfTranscriptPending = false;

    QUuid sessionID() const { return sessionID_; }

    // Seconds from the start to the end, or to now while the meeting runs.
    double duration() const;
    // The duration as "Nm" below one hour and "Nh Nm" from one hour on (whole minutes, seconds
    // never shown); a negative or non-finite duration reads as 0.
    QString formattedDuration() const;

    // Renames a speaker throughout the transcript (see the .cpp). Blank names change nothing and
    // announce nothing; otherwise the whole list is assigned once, even when nothing matched.
    void replaceSpeakerDisplayName(const QString& oldName, const QString& newName);

    // The clock `duration()` reads while the meeting runs (the system clock by default).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

Q_SIGNALS:
    void objectWillChange();

private:
    // Every published change: the announcement, then the assignment.
    template <class T> void publish(T& field, T value)
    {
        Q_EMIT objectWillChange();
        field = std::move(value);
    }

    QString meetingName_;
    QDateTime startDate_;
    std::optional<QDateTime> endDate_;
    QString notes_;
    QList<TranscriptSegment> segments_;
    QList<MeetingAttendee> attendees_;
    std::optional<QString> summary_;
    bool isGeneratingSummary_ = false;
    std::optional<QString> articleBody_;
    QUuid sessionID_;
    std::function<QDateTime()> clock_;
};
