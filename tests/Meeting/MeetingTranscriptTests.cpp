/*
 * Exercises a meeting transcript as an observable object: its starting values, the signal sent
 * before each change, the duration and its text, and the renaming of speakers. Times are built as
 * second offsets from one fixed UTC instant, so durations can be read straight off the arguments.
 * The rename cases share a fixture that keeps a snapshot of the segments and counts signals, which
 * lets them check both what changed and how often observers were told.
 */
#include "Meeting/MeetingTranscript.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Offsets may be negative, which gives an instant before the start: at(-30) is half a minute
// earlier than at(0).
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(1'741'167'000 + seconds, Qt::UTC);
}

} // namespace

TEST(MeetingTranscript, StartsWithThePartsValues)
{
    const QUuid session = QUuid::createUuid();
    MeetingTranscript transcript(QStringLiteral("Standup"), at(0), session);
    EXPECT_EQ(transcript.meetingName(), QStringLiteral("Standup"));
    EXPECT_EQ(transcript.startDate(), at(0));
    EXPECT_EQ(transcript.sessionID(), session);
    EXPECT_FALSE(transcript.endDate().has_value());
    EXPECT_TRUE(transcript.notes().isEmpty());
    EXPECT_TRUE(transcript.segments().isEmpty());
    EXPECT_TRUE(transcript.attendees().isEmpty());
    EXPECT_FALSE(transcript.summary().has_value());
    EXPECT_FALSE(transcript.isGeneratingSummary());
    EXPECT_FALSE(transcript.articleBody().has_value());
    EXPECT_FALSE(transcript.importedFrom.has_value());
    // With the session argument left out, the transcript must still get an id of its own instead
    // of a null one.
    EXPECT_FALSE(MeetingTranscript(QString(), at(0)).sessionID().isNull());
}

TEST(MeetingTranscript, AnnouncesOncePerChangeBeforeIt)
{
    MeetingTranscript transcript(QStringLiteral("Standup"), at(0));
    QString seenName;
    int announcements = 0;
    // The handler reads the name back while the signal is being delivered, so seenName records
    // what an observer finds at that moment, which must still be the old value.
    QObject::connect(&transcript, &MeetingTranscript::objectWillChange, [&] {
        ++announcements;
        seenName = transcript.meetingName();
    });
    transcript.setMeetingName(QStringLiteral("Retro"));
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(seenName, QStringLiteral("Standup")) << "announced before the change";
    transcript.setMeetingName(QStringLiteral("Retro"));
    EXPECT_EQ(announcements, 2) << "an assignment of the same value announces too";
    // Nine changes follow, each worth one signal, which takes the count from 2 to 11. Editing a
    // segment in place through editSegments() counts as one change as well.
    transcript.appendSegment(TranscriptSegment::make(SpeakerLabel::me(), 0, 5, QStringLiteral("a")));
    transcript.editSegments([](QList<TranscriptSegment>& segments) { segments[0].text = QStringLiteral("b"); });
    transcript.setNotes(QStringLiteral("n"));
    transcript.setEndDate(at(60));
    transcript.setAttendees({ { QStringLiteral("Ann"), false } });
    transcript.setSummary(QStringLiteral("s"));
    transcript.setIsGeneratingSummary(true);
    transcript.setArticleBody(QStringLiteral("a"));
    transcript.setStartDate(at(1));
    EXPECT_EQ(announcements, 11);
    EXPECT_EQ(transcript.segments()[0].text, QStringLiteral("b"));
    transcript.importedFrom = QStringLiteral("granola");
    transcript.sourceURL = QStringLiteral("https://example.com");
    EXPECT_EQ(announcements, 11) << "plain fields announce nothing";
}

TEST(MeetingTranscript, DurationTexts)
{
    // Seconds are dropped, not rounded: 3725 is one hour, two minutes and five seconds and reads
    // "1h 2m". Minutes stay visible at a full hour. An end before the start keeps its negative
    // duration, -30, and only the text is held at "0m".
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = { { 59, "0m" }, { 61, "1m" }, { 3600, "1h 0m" }, { 3725, "1h 2m" }, { -30, "0m" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        MeetingTranscript transcript(QStringLiteral("m"), at(0));
        transcript.setEndDate(at(c.seconds));
        EXPECT_EQ(transcript.duration(), static_cast<double>(c.seconds));
        EXPECT_EQ(transcript.formattedDuration(), QString::fromUtf8(c.text));
    }
}

TEST(MeetingTranscript, DurationFollowsTheClockWhileRunning)
{
    MeetingTranscript transcript(QStringLiteral("m"), at(0));
    QDateTime now = at(10);
    // The clock captures now by reference, so assigning to now moves the time without setting the
    // clock again.
    transcript.setClock([&] { return now; });
    EXPECT_EQ(transcript.duration(), 10.0);
    now = at(11);
    EXPECT_EQ(transcript.duration(), 11.0);
    transcript.setEndDate(at(5));
    EXPECT_EQ(transcript.duration(), 5.0) << "the end date wins over the clock";
}

// Fixture with five segments that differ in how their speakers can be confused: the local speaker,
// "Alice", " Alice" with a leading space, a remote speaker without a name, and a remote speaker
// who is called "Me".
class MeetingTranscriptRename : public ::testing::Test {
protected:
    MeetingTranscriptRename()
    {
        transcript.setSegments({
            TranscriptSegment::make(SpeakerLabel::me(), 0, 5, QStringLiteral("mine")),
            TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral("Alice")), 5, 10, QStringLiteral("a")),
            TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral(" Alice")), 10, 15, QStringLiteral("b")),
            TranscriptSegment::make(SpeakerLabel::remote(), 15, 20, QStringLiteral("c")),
            TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral("Me")), 20, 25, QStringLiteral("d")),
        });
        // The snapshot is taken and the counter connected only after the segments are set, so that
        // setup itself is not counted and announcements starts from 0.
        before = transcript.segments();
        QObject::connect(&transcript, &MeetingTranscript::objectWillChange, [this] { ++announcements; });
    }

    // The local speaker is written as "<me>" because its display name is also "Me", which would
    // hide the difference from the remote speaker of that name.
    QStringList speakers() const
    {
        QStringList names;
        for (const auto& segment : transcript.segments()) {
            names << (segment.speaker.isMe() ? QStringLiteral("<me>") : segment.speaker.displayName());
        }
        return names;
    }

    MeetingTranscript transcript { QStringLiteral("m"), at(0) };
    QList<TranscriptSegment> before;
    int announcements = 0;
};

TEST_F(MeetingTranscriptRename, RenamesTheTrimmedNameExactly)
{
    // Both arguments are trimmed but stored names are not. "  Alice  " becomes "Alice" and matches
    // the second segment, while the stored " Alice" differs by its space and stays. The new name
    // is stored as "Bob".
    transcript.replaceSpeakerDisplayName(QStringLiteral("  Alice  "), QStringLiteral(" Bob"));
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(speakers(), (QStringList { "<me>", "Bob", " Alice", "Others", "Me" }));
    for (qsizetype i = 0; i < before.size(); ++i) {
        EXPECT_EQ(transcript.segments()[i].id, before[i].id);
        EXPECT_EQ(transcript.segments()[i].text, before[i].text);
        EXPECT_EQ(transcript.segments()[i].startTime, before[i].startTime);
    }
}

TEST_F(MeetingTranscriptRename, OthersAndMe)
{
    // Matching goes by display name, so "Others" finds the remote speaker without a name and gives
    // it one.
    transcript.replaceSpeakerDisplayName(QStringLiteral("Others"), QStringLiteral("Carol"));
    EXPECT_EQ(speakers(), (QStringList { "<me>", "Alice", " Alice", "Carol", "Me" }));
    transcript.replaceSpeakerDisplayName(QStringLiteral("Me"), QStringLiteral("Dave"));
    EXPECT_EQ(speakers(), (QStringList { "<me>", "Alice", " Alice", "Carol", "Dave" })) << "`me` stays `me`";
    EXPECT_EQ(announcements, 2);
}

TEST_F(MeetingTranscriptRename, BlankNamesChangeNothing)
{
    // A name that is empty or only whitespace, on either side, must end the call before the signal
    // is sent.
    for (const auto& [from, to] : { std::pair { "", "Bob" }, std::pair { "  ", "Bob" }, std::pair { "Alice", "" },
             std::pair { "Alice", " \n" } }) {
        transcript.replaceSpeakerDisplayName(QString::fromUtf8(from), QString::fromUtf8(to));
    }
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(transcript.segments(), before);
}

TEST_F(MeetingTranscriptRename, NoMatchStillAnnouncesOnce)
{
    transcript.replaceSpeakerDisplayName(QStringLiteral("Zed"), QStringLiteral("Bob"));
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(transcript.segments(), before);
}
