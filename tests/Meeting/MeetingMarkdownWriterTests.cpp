/*
 * Checks both directions of the Markdown note format: a transcript rendered and saved as a note,
 * and a note's text parsed back to a transcript. Writing tests compare exact text, file names and
 * what is left on disk after a failure; reading tests pass short notes through parseText() and
 * look at single fields. The round trips join the two, and a note that was read and rendered must
 * render the same again. The date formatter and the time zone are state shared by the whole
 * process, so the fixture sets them for each test and resets the formatter afterwards.
 */
#include "Meeting/MeetingMarkdownWriter.h"

#include "support/PinnedNoteDates.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

// A file that can't be opened reads as empty, so a comparison with expected text fails in the
// normal way.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Gives "speaker|text" per segment, such as "Ann|Yes.". Times are left out because a note stores
// whole seconds and no end times, so they would differ after a round trip.
QStringList speakerTexts(const MeetingTranscript& transcript)
{
    QStringList lines;
    for (const auto& segment : transcript.segments()) {
        lines << segment.speaker.displayName() + u'|' + segment.text;
    }
    return lines;
}

} // namespace

using Writer = ::MeetingMarkdownWriter;

namespace writertest {

// The fixture hides the tested class of the same name within this namespace. The Writer alias is
// declared outside it, so the tests can still reach the real one.
class MeetingMarkdownWriter : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the time zone is already in force when the
    // formatter is set. The destructor's body likewise runs before the zone member is destroyed.
    MeetingMarkdownWriter() { Writer::setDateFormatter(pinnedNoteDateFormatter()); }
    ~MeetingMarkdownWriter() override { Writer::setDateFormatter(std::nullopt); }

    // 2025-03-05 at hh:mm in the pinned zone.
    static QDateTime localTime(int hour, int minute, int day = 5)
    {
        // The time is taken as New York time and turned into UTC. Early March is still standard
        // time, five hours behind, so 9:30 becomes 14:30 UTC, the value seen in the "fetched"
        // lines below.
        return QDateTime(QDate(2025, 3, day), QTime(hour, minute), Qt::LocalTime).toUTC();
    }

    // This is the transcript behind exampleNote, and the two must be changed together. The start
    // 3723.4 is 1 h 2 min 3.4 s and is written as [1:02:03], so the fraction is lost. The flag
    // after an attendee's name means declined.
    std::unique_ptr<MeetingTranscript> exampleMeeting()
    {
        auto transcript = std::make_unique<MeetingTranscript>(QStringLiteral("Weekly sync"), localTime(9, 30));
        transcript->setEndDate(localTime(10, 45));
        transcript->setAttendees({ { QStringLiteral("Ann"), false }, { QStringLiteral("Bob"), true } });
        transcript->setNotes(QStringLiteral("Ship the beta on Friday."));
        transcript->setSummary(QStringLiteral("We agreed to ship the beta."));
        transcript->appendSegment(
            TranscriptSegment::make(SpeakerLabel::me(), 5, 12, QStringLiteral("Shall we start?")));
        transcript->appendSegment(
            TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral("Ann")), 3723.4, 3730, QStringLiteral("Yes.")));
        return transcript;
    }

    // A failed parse is recorded as a test failure and an empty transcript is returned, so callers
    // can use the pointer without checking it. The file name matters for notes without a heading,
    // which take their title from it.
    std::unique_ptr<MeetingTranscript> parseText(
        const QByteArray& text, const QString& name = QStringLiteral("note.md"))
    {
        const QString path = dir.filePath(name);
        writeFile(path, text);
        auto parsed = Writer::parse(path);
        EXPECT_TRUE(parsed.has_value()) << (parsed ? std::string() : parsed.error().toStdString());
        return parsed ? std::move(*parsed) : std::make_unique<MeetingTranscript>(QString(), QDateTime());
    }

    ScopedTimeZone zone { "America/New_York" };
    QTemporaryDir dir;
};

// Compared byte for byte, including the two blanks that end each transcript line, which are a
// Markdown line break. Hours appear in a time only when there are some: [00:05], but [1:02:03].
constexpr char exampleNote[] = "# Weekly sync\n"
                               "\n"
                               "**Date:** Mar 5, 2025 at 9:30 AM \u2014 10:45 AM\n"
                               "**Attendees:** Ann, Bob (declined)\n"
                               "\n"
                               "## Notes\n"
                               "\n"
                               "Ship the beta on Friday.\n"
                               "\n"
                               "## Summary\n"
                               "\n"
                               "We agreed to ship the beta.\n"
                               "\n"
                               "## Transcript\n"
                               "\n"
                               "**[00:05] Me:** Shall we start?  \n"
                               "**[1:02:03] Ann:** Yes.  \n";

TEST_F(MeetingMarkdownWriter, WritesTheExampleMeetingNoteByteForByte)
{
    const auto transcript = exampleMeeting();
    const auto written = Writer::write(*transcript, dir.path());
    ASSERT_TRUE(written.has_value()) << written.error().toStdString();
    EXPECT_EQ(*written, dir.filePath(QStringLiteral("2025-03-05/weekly-sync.md")));
    EXPECT_EQ(readAll(*written), QByteArray(exampleNote));
}

TEST_F(MeetingMarkdownWriter, MeetingFormWhileRecordingAndWithoutContent)
{
    MeetingTranscript transcript(QStringLiteral("Standup"), localTime(9, 30));
    // Notes of nothing but blanks count as none and give the placeholder, while a blank summary
    // leaves out its whole section. With no end date the date line says "(in progress)", and with
    // no attendees there is no attendee line.
    transcript.setNotes(QStringLiteral(" \n "));
    transcript.setSummary(QStringLiteral("   "));
    EXPECT_EQ(Writer::renderMarkdown(transcript),
        QStringLiteral("# Standup\n\n**Date:** Mar 5, 2025 at 9:30 AM (in progress)\n\n## Notes\n\n*No notes.*\n\n"
                       "## Transcript\n\n*No transcript yet.*\n"));
}

TEST_F(MeetingMarkdownWriter, ReaderNotes)
{
    MeetingTranscript transcript(QStringLiteral("A post"), localTime(9, 30));
    // Having an article body is what selects the reader form. The body is written with its outer
    // blanks and blank lines untouched, and "fetched" is the start date in UTC.
    transcript.setArticleBody(QStringLiteral("  Body text\n\nmore  "));
    transcript.sourceURL = QStringLiteral("https://example.com/post?id=1");
    EXPECT_EQ(Writer::renderMarkdown(transcript),
        QStringLiteral(
            "---\ntype: reader\nsource: https://example.com/post?id=1\nfetched: 2025-03-05T14:30:00Z\n---\n\n"
            "# A post\n\n*From [example.com](https://example.com/post?id=1) \u00b7 saved Mar 5, 2025 at 9:30 AM*\n\n"
            "## Article\n\n  Body text\n\nmore  \n\n## Notes\n\n*No notes yet.*\n"));

    transcript.sourceURL = QStringLiteral("saved-page.html");
    // A null string is still a body that was set, which differs from never having set one. The
    // heading is therefore written with nothing under it.
    transcript.setArticleBody(QString());
    transcript.setNotes(QStringLiteral("mine"));
    EXPECT_EQ(Writer::renderMarkdown(transcript),
        QStringLiteral("---\ntype: reader\nsource: saved-page.html\nfetched: 2025-03-05T14:30:00Z\n---\n\n"
                       "# A post\n\n## Article\n\n\n\n## Notes\n\nmine\n"))
        << "no host: no \"From\" line; an empty article stays the reader form";

    transcript.sourceURL = QString();
    EXPECT_TRUE(Writer::renderMarkdown(transcript)
                    .startsWith(QStringLiteral(
                        "---\ntype: reader\nfetched: 2025-03-05T14:30:00Z\n---\n\n# A post\n\n## Article\n")))
        << "an empty source gives no source line";
}

TEST_F(MeetingMarkdownWriter, Slugs)
{
    // Letters are lowered and each run of other characters becomes a single dash, with none left
    // at the ends. Letters and digits of any script stay, and so does a combining accent, which is
    // not merged with its letter. If nothing remains, the slug is "meeting". Slashes and dots turn
    // into dashes too, so a title gives one file name and no path.
    const struct {
        const char* title;
        const char* slug;
    } cases[] = {
        { "Weekly Sync: Q3 / Roadmap!", "weekly-sync-q3-roadmap" },
        { "Bob's 1:1", "bob-s-1-1" },
        { "--Hello--World--", "hello-world" },
        { "Caf\u00e9 \u00dcnter Stra\u00dfe", "caf\u00e9-\u00fcnter-stra\u00dfe" },
        { "Cafe\u0301", "cafe\u0301" },
        { "", "meeting" },
        { "   ", "meeting" },
        { "\U0001F389\U0001F680", "meeting" },
        { "../etc/passwd", "etc-passwd" },
        { "\u0645\u0631\u062d\u0628\u0627 \u0661\u0662", "\u0645\u0631\u062d\u0628\u0627-\u0661\u0662" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(Writer::slugify(QString::fromUtf8(c.title)), QString::fromUtf8(c.slug));
    }
}

// The limit counts UTF-8 bytes, not characters, so the same limit gives 100 plain letters but only
// 50 umlauts.
TEST_F(MeetingMarkdownWriter, ALongTitleIsCutToAHundredBytesBetweenCharacters)
{
    const QString ascii = Writer::slugify(QString(120, u'a'));
    EXPECT_EQ(ascii, QString(100, u'a'));

    // 99 letters then a dash: the cut leaves a trailing dash, which goes again.
    const QString dashed = Writer::slugify(QString(99, u'b') + QStringLiteral(" tail of the title"));
    EXPECT_EQ(dashed, QString(99, u'b'));

    // Two-byte letters: 50 fit; an "e" with a combining accent (3 bytes) is never split.
    const QString umlauts = Writer::slugify(QString(60, QChar(0x00fc)));
    EXPECT_EQ(umlauts, QString(50, QChar(0x00fc)));
    // The 98 letters and the 3 bytes of the accented "e" make 101, one over the limit. The letter
    // goes together with its accent, which leaves 98 bytes.
    const QString combining = Writer::slugify(QString(98, u'x') + QStringLiteral("e\u0301") + QStringLiteral("yy"));
    EXPECT_EQ(combining, QString(98, u'x'));
    EXPECT_LE(combining.toUtf8().size(), 100);
}

TEST_F(MeetingMarkdownWriter, ATakenNameCountsUpAndFoldersCountAsTaken)
{
    const QString day = dir.filePath(QStringLiteral("2025-03-05"));
    writeFile(day + QStringLiteral("/standup.md"), "first");
    writeFile(day + QStringLiteral("/standup-2.md"), "second");
    // A folder holds a name just as a file does. With standup.md, -2 and -3 all taken, the first
    // free name is standup-4.md.
    ASSERT_TRUE(QDir().mkpath(day + QStringLiteral("/standup-3.md")));
    MeetingTranscript transcript(QStringLiteral("Standup"), localTime(9, 30));
    const auto written = Writer::write(transcript, dir.path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, day + QStringLiteral("/standup-4.md"));
    EXPECT_EQ(readAll(day + QStringLiteral("/standup.md")), QByteArray("first"));

    ASSERT_TRUE(QDir(day).removeRecursively());
    writeFile(day + QStringLiteral("/standup.md"), "first");
    writeFile(day + QStringLiteral("/standup-2.md"), "second");
    // Here write() is compared with a path directly. That holds only if it succeeded and returned
    // just this path.
    EXPECT_EQ(Writer::write(transcript, dir.path()), day + QStringLiteral("/standup-3.md"));

    ASSERT_TRUE(QDir(day).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(day + QStringLiteral("/standup.md")));
    EXPECT_EQ(Writer::write(transcript, dir.path()), day + QStringLiteral("/standup-2.md"))
        << "a folder named standup.md is taken";
}

TEST_F(MeetingMarkdownWriter, TheDayFolderIsTheLocalDay)
{
    MeetingTranscript transcript(QStringLiteral("Late"), localTime(23, 30));
    // 23:30 in New York is 04:30 UTC on the next day. The check makes sure the two days really
    // differ, since otherwise the test would say nothing about which one names the folder.
    ASSERT_EQ(transcript.startDate().toUTC().date(), QDate(2025, 3, 6)) << "the UTC day is the next one";
    const auto written = Writer::write(transcript, dir.path());
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, dir.filePath(QStringLiteral("2025-03-05/late.md")));
}

TEST_F(MeetingMarkdownWriter, TheDayFolderIsAsciiGregorianInAnyLocale)
{
    const QLocale previous;
    // With this default locale, a date formatted by locale could come out in other digits. The
    // folder name has to stay plain ASCII, because it is also the group name and sort key in the
    // archive listing.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    MeetingTranscript transcript(QStringLiteral("Sync"), localTime(9, 30));
    const auto written = Writer::write(transcript, dir.path());
    // The default locale belongs to the whole process, so it is put back before the first ASSERT,
    // which could leave the test early.
    QLocale::setDefault(previous);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, dir.filePath(QStringLiteral("2025-03-05/sync.md")));
}

TEST_F(MeetingMarkdownWriter, LaterSavesReplaceTheSameFile)
{
    auto transcript = exampleMeeting();
    const auto first = Writer::write(*transcript, dir.path());
    ASSERT_TRUE(first.has_value());
    transcript->setMeetingName(QStringLiteral("Renamed"));
    // Given the path of the earlier save, the writer keeps to it and makes no new name from the
    // changed title, so no renamed.md appears. Hidden files are listed too, so a leftover
    // temporary file would be noticed.
    const auto second = Writer::write(*transcript, dir.path(), *first);
    EXPECT_EQ(second, *first);
    EXPECT_TRUE(readAll(*first).startsWith("# Renamed\n"));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("2025-03-05"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { "weekly-sync.md" });
}

TEST_F(MeetingMarkdownWriter, AnExistingFileInAMissingFolderFailsAndCreatesNothing)
{
    const auto transcript = exampleMeeting();
    // Folders are made only when the writer picks the path itself. For a path it is given, a
    // missing folder is an error, so a note whose folder has gone does not bring the folder back.
    const QString target = dir.filePath(QStringLiteral("gone/2025-03-05/weekly-sync.md"));
    const auto written = Writer::write(*transcript, dir.path(), target);
    EXPECT_FALSE(written.has_value());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

TEST_F(MeetingMarkdownWriter, ADateFolderThatCannotBeMadeFails)
{
    // A plain file already has the day's name, so the folder can't be made. The save must fail and
    // leave that file alone.
    writeFile(dir.filePath(QStringLiteral("2025-03-05")), "a file where the day folder goes");
    const auto written = Writer::write(*exampleMeeting(), dir.path());
    EXPECT_FALSE(written.has_value());
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("2025-03-05"))), QByteArray("a file where the day folder goes"));
}

TEST_F(MeetingMarkdownWriter, AFailedWriteLeavesTheEarlierFileWhole)
{
    auto transcript = exampleMeeting();
    const auto first = Writer::write(*transcript, dir.path());
    ASSERT_TRUE(first.has_value());
    const QByteArray earlier = readAll(*first);

    // The file-size limit makes the write of the longer note fail part-way (root ignores
    // permissions, not this limit).
    transcript->setNotes(QString(64 * 1024, u'n'));
    // By default this signal ends the process when the limit is passed. With the signal ignored,
    // the write returns an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 8 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto second = Writer::write(*transcript, dir.path(), *first);
    // Restored before any check, because the limit holds for every file the process writes,
    // including a test report.
    setrlimit(RLIMIT_FSIZE, &previous);

    EXPECT_FALSE(second.has_value());
    EXPECT_EQ(readAll(*first), earlier);
    EXPECT_EQ(
        QDir(QFileInfo(*first).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList { "weekly-sync.md" })
        << "no temporary file left";
}

// A real tmpfs filled to the brim: a small note (the size QSaveFile reported written while it
// left the file empty) fails with the disk's reason, the earlier note stays byte for byte and a
// new note is not made at all.
TEST_F(MeetingMarkdownWriter, AFullDiskKeepsTheEarlierNoteByteForByteAndMakesNoEmptyOne)
{
    ScopedTmpfs disk(64);
    // Mounting may not be permitted where the tests run. The test is then skipped and not failed.
    if (!disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
    }
    auto transcript = exampleMeeting();
    const auto first = Writer::write(*transcript, disk.path());
    ASSERT_TRUE(first.has_value());
    const QByteArray earlier = readAll(*first);
    // The disk is filled only after the first save, so there is an earlier note that the failed
    // save could damage.
    disk.fill(QStringLiteral("filler"));

    transcript->setNotes(QStringLiteral("A few more words."));
    const auto again = Writer::write(*transcript, disk.path(), *first);
    ASSERT_FALSE(again.has_value()) << "a write on a full disk reported success";
    EXPECT_EQ(again.error(), QStringLiteral("The disk is full: \u201Cweekly-sync.md\u201D was not saved"));
    EXPECT_EQ(readAll(*first), earlier);

    // Without a path this save picks a new name from the new title. Its failure must not leave an
    // empty file under that name, which the archive would list as a note.
    transcript->setMeetingName(QStringLiteral("Another meeting"));
    const auto fresh = Writer::write(*transcript, disk.path());
    ASSERT_FALSE(fresh.has_value());
    EXPECT_EQ(
        QDir(QFileInfo(*first).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList { "weekly-sync.md" })
        << "no empty or temporary file is left";

    // Once there is room the same kind of save succeeds, which shows that the full disk was the
    // reason for the failures. The notes set above are still in the transcript and now reach the
    // file.
    ASSERT_TRUE(disk.makeRoom(QStringLiteral("filler")));
    ASSERT_TRUE(Writer::write(*transcript, disk.path(), *first).has_value());
    EXPECT_TRUE(readAll(*first).contains("A few more words."));
}

TEST_F(MeetingMarkdownWriter, TheSystemFormatterUsesTheLocalesStyles)
{
    const NoteDateFormatter system = NoteDateFormatter::system();
    const QString start = system.startText(localTime(9, 30));
    const QString end = system.endText(localTime(22, 45));
    // The locale comes from the environment; only US English has these exact words.
    if (QLocale::system().name() == QStringLiteral("en_US")) {
        EXPECT_TRUE(start.startsWith(QStringLiteral("Mar 5, 2025"))) << start.toStdString();
        EXPECT_TRUE(start.contains(QStringLiteral("9:30"))) << start.toStdString();
        EXPECT_TRUE(end.startsWith(QStringLiteral("10:45"))) << end.toStdString();
    } else {
        // In other locales only the year and the minutes are checked, since the hour may be
        // written in 12 or 24 hours and the month in another language.
        EXPECT_TRUE(start.contains(QStringLiteral("2025"))) << start.toStdString();
        EXPECT_TRUE(start.contains(QStringLiteral("30"))) << start.toStdString();
        EXPECT_TRUE(end.contains(QStringLiteral("45"))) << end.toStdString();
    }
    EXPECT_FALSE(end.contains(QStringLiteral("2025"))) << "the end text is the time only";
}

// Reading ------------------------------------------------------------------------------------

TEST_F(MeetingMarkdownWriter, TranscriptLines)
{
    // A segment with a written time starts there and ends 30 s later, so [00:05] gives 5 to 35.
    // One without a time gets 5 s for each segment before it: the third runs from 10 to 15. The
    // name ends at the first colon, so "12:30 meeting notes" splits into "12" and "30 meeting
    // notes". If no plausible speaker or no text is found, the whole line is kept as text, with
    // its time still in it.
    const struct {
        const char* name;
        QStringList before;
        QString line;
        QString speaker;
        bool isMe;
        double start;
        double end;
        QString text;
    } cases[] = {
        { "writer form", {}, QStringLiteral("**[00:05] Me:** Hello  "), "Me", true, 5, 35, "Hello" },
        { "hours, bold name after the time", {}, QStringLiteral("[01:02:03] **Ann:** Hi"), "Ann", false, 3723, 3753,
            "Hi" },
        { "list marker, no time", { QStringLiteral("**A:** one"), QStringLiteral("**B:** two") },
            QStringLiteral("- **Bob:** Sure"), "Bob", false, 10, 15, "Sure" },
        { "you is me", {}, QStringLiteral("You: hi there"), "Me", true, 0, 5, "hi there" },
        { "other is the unnamed far side", {}, QStringLiteral("Other: ok"), "Others", false, 0, 5, "ok" },
        { "a number is a plausible name", {}, QStringLiteral("12:30 meeting notes"), "12", false, 0, 5,
            "30 meeting notes" },
        { "brackets make a name implausible", {}, QStringLiteral("Note (late): text"), "Others", false, 0, 5,
            "Note (late): text" },
        { "seven words are no name", {}, QStringLiteral("This line has seven words in it: text"), "Others", false, 0, 5,
            "This line has seven words in it: text" },
        { "a time without a speaker", {}, QStringLiteral("[00:05] Hello"), "Others", false, 0, 5, "[00:05] Hello" },
        { "a speaker without text", {}, QStringLiteral("**Ann:**"), "Others", false, 0, 5, "**Ann:**" },
        { "a continuation line", { QStringLiteral("**[00:10] Ann:** Plan") }, QStringLiteral("- follow-up item"), "Ann",
            false, 10, 40, "Plan\n- follow-up item" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Speaker lines are read only within the transcript section, so every case is put under
        // its heading.
        QStringList lines { QStringLiteral("## Transcript"), QString() };
        lines << c.before << c.line;
        const auto transcript = parseText(lines.join(u'\n').toUtf8());
        ASSERT_FALSE(transcript->segments().isEmpty());
        // The line under test comes last, so its result is in the last segment, either as a
        // segment of its own or, for a continuation, joined to the one before.
        const TranscriptSegment& last = transcript->segments().last();
        EXPECT_EQ(last.speaker.displayName(), c.speaker);
        EXPECT_EQ(last.speaker.isMe(), c.isMe);
        EXPECT_EQ(last.startTime, c.start);
        EXPECT_EQ(last.endTime, c.end);
        EXPECT_EQ(last.text, c.text);
    }
}

TEST_F(MeetingMarkdownWriter, LinesBeforeTheFirstSpeakerLineAreSegmentsOfTheirOwn)
{
    const auto transcript = parseText("## Transcript\n\nfirst\nsecond\n**Ann:** hi\nmore\n");
    // Before any speaker is known, each line becomes a segment of its own. After "Ann" the line
    // "more" has a segment to join and is added to her text.
    EXPECT_EQ(speakerTexts(*transcript), (QStringList { "Others|first", "Others|second", "Ann|hi\nmore" }));
    // Two segments come before it and each takes 5 s, which gives 10.
    EXPECT_EQ(transcript->segments()[2].startTime, 10.0);
}

TEST_F(MeetingMarkdownWriter, FrontmatterAttendeesAreQuotedCommaSeparatedAndDeduplicated)
{
    // Commas split the list only outside quotes, and an escaped quote becomes a plain one. The
    // unquoted "Bob, Jr." therefore gives two names. "ann" is dropped as a repeat of "Ann"
    // regardless of case, and the empty name is dropped as well.
    const auto transcript = parseText("---\nattendees: [\"Ann\", \"Bob \\\"BJ\\\" Lee\", ann, \"\", Bob, Jr.]\n---\n");
    QStringList names;
    for (const auto& attendee : transcript->attendees()) {
        names << attendee.name;
        EXPECT_FALSE(attendee.declined);
    }
    EXPECT_EQ(names, (QStringList { "Ann", "Bob \"BJ\" Lee", "Bob", "Jr." }));
}

TEST_F(MeetingMarkdownWriter, TheLastAttendeeLineWins)
{
    const auto transcript = parseText("---\nattendees: [\"Ann\"]\n---\n# T\n\n**Attendees:** Carl, Dora (declined)\n");
    ASSERT_EQ(transcript->attendees().size(), 2);
    // The line in the body replaces the frontmatter list and does not add to it. "(declined)" is
    // not turned back into the flag but stays part of the name.
    EXPECT_EQ(transcript->attendees()[1], (MeetingAttendee { QStringLiteral("Dora (declined)"), false }));
}

TEST_F(MeetingMarkdownWriter, FrontmatterDates)
{
    const QDateTime instant = QDateTime(QDate(2025, 3, 5), QTime(9, 30), Qt::UTC);
    const struct {
        const char* value;
        QDateTime expected;
    } cases[] = {
        { "2025-03-05T09:30:00.250Z", instant.addMSecs(250) },
        { "\"2025-03-05T09:30:00.250Z\"", instant.addMSecs(250) },
        { "2025-03-05T09:30:00Z", instant },
        { "  \"2025-03-05T10:30:00+01:00\"  ", instant },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto transcript = parseText(QByteArray("---\ndate: ") + c.value + "\n---\n");
        EXPECT_EQ(transcript->startDate(), c.expected);
    }
    // A value needs a date, a time and a zone, and has to be a real date: month 13 is refused just
    // like a word.
    for (const char* unreadable : { "2025-03-05", "2025-03-05T09:30:00", "yesterday", "2025-13-05T09:30:00Z" }) {
        SCOPED_TRACE(unreadable);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        // A good date comes first on purpose. The bad one after it replaces it and does not leave
        // it standing.
        const auto transcript
            = parseText(QByteArray("---\ndate: 2025-03-05T09:30:00Z\ndate: ") + unreadable + "\n---\n");
        EXPECT_GE(transcript->startDate(), before.addSecs(-1))
            << "a later unreadable date makes the start the time of reading";
        EXPECT_LE(transcript->startDate(), QDateTime::currentDateTimeUtc());
    }
}

TEST_F(MeetingMarkdownWriter, FrontmatterKeysAndTitle)
{
    const auto transcript
        = parseText("---\ntype: reader\nsource: https://example.com/a?source:b \nimported_from:  granola \n"
                    "title: Ignored\n  - indented\n---\n\n# The title\n# Second heading\n",
            QStringLiteral("file-stem.md"));
    EXPECT_EQ(transcript->sourceURL, QStringLiteral("https://example.com/a?source:b"));
    EXPECT_EQ(transcript->importedFrom, QStringLiteral("granola"));
    EXPECT_EQ(transcript->meetingName(), QStringLiteral("The title"));
    EXPECT_FALSE(transcript->endDate().has_value());

    // Only the last extension is cut from the file name, so "weekly.sync.md" becomes
    // "weekly.sync".
    const auto untitled = parseText("## Notes\n\nx\n", QStringLiteral("weekly.sync.md"));
    EXPECT_EQ(untitled->meetingName(), QStringLiteral("weekly.sync"));
    EXPECT_FALSE(untitled->importedFrom.has_value());
}

TEST_F(MeetingMarkdownWriter, AnUnclosedFrontmatterReadsOnlyItsKeys)
{
    const auto transcript
        = parseText("---\nimported_from: granola\n# Heading\n## Notes\nsome notes\n", QStringLiteral("stem.md"));
    EXPECT_EQ(transcript->meetingName(), QStringLiteral("stem"));
    EXPECT_EQ(transcript->importedFrom, QStringLiteral("granola"));
    EXPECT_TRUE(transcript->notes().isEmpty());
}

TEST_F(MeetingMarkdownWriter, SectionsAndPlaceholders)
{
    // A placeholder line is dropped and not taken as notes, and a rule line within a section is
    // plain text. Chapters are added to the summary after a blank line, while the text under an
    // unknown heading goes into none of these fields.
    const auto transcript = parseText("# T\n\n## Notes\n\n*No notes.*\nline one\n---\n\nline two\n\n"
                                      "## Summary\n\nThe summary.\n\n### Sub\n## Chapters\n\nChapter one\n"
                                      "## Other\n\nskipped\n## Transcript\n\n*No transcript yet.*\n");
    EXPECT_EQ(transcript->notes(), QStringLiteral("line one\n---\n\nline two"));
    EXPECT_EQ(transcript->summary(), QStringLiteral("The summary.\n\n### Sub\n\nChapter one"));
    EXPECT_TRUE(transcript->segments().isEmpty());
    EXPECT_FALSE(transcript->articleBody().has_value());

    // CR and LF each end a line here, so a CR LF pair leaves an empty line between two lines of
    // text.
    const auto crlf = parseText("# T\r\n\r\n## Notes\r\n\r\nwindows\r\nlines\r\n");
    EXPECT_EQ(crlf->notes(), QStringLiteral("windows\n\nlines")) << "CR LF gives an empty line between";
    // The bytes are the line separator, next line and paragraph separator characters in UTF-8. All
    // three end a line, so the heading after the first one is recognised.
    const auto separators = parseText("# T\xe2\x80\xa8## Notes\xc2\x85one\xe2\x80\xa9two");
    EXPECT_EQ(separators->notes(), QStringLiteral("one\ntwo"));
}

TEST_F(MeetingMarkdownWriter, UnreadableFilesFail)
{
    EXPECT_FALSE(Writer::parse(dir.filePath(QStringLiteral("missing.md"))).has_value());
    writeFile(dir.filePath(QStringLiteral("latin1.md")), "# Caf\xe9\n");
    // Text that is not UTF-8 fails the whole parse, whereas the archive listing still shows such a
    // small note.
    EXPECT_FALSE(Writer::parse(dir.filePath(QStringLiteral("latin1.md"))).has_value());
}

TEST_F(MeetingMarkdownWriter, TheExampleNoteReadsBackWithThePartsLosses)
{
    const auto original = exampleMeeting();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto transcript = parseText(exampleNote, QStringLiteral("weekly-sync.md"));
    EXPECT_EQ(transcript->meetingName(), QStringLiteral("Weekly sync"));
    // What a note can't hold is lost. The declined flag ends up in the name, the start 3723.4
    // becomes 3723, and the ends 12 and 3730 become start plus 30 s: 35 and 3753.
    EXPECT_EQ(transcript->attendees(),
        (QList<MeetingAttendee> { { QStringLiteral("Ann"), false }, { QStringLiteral("Bob (declined)"), false } }));
    EXPECT_EQ(transcript->notes(), original->notes());
    EXPECT_EQ(transcript->summary(), original->summary());
    EXPECT_EQ(speakerTexts(*transcript), speakerTexts(*original));
    ASSERT_EQ(transcript->segments().size(), 2);
    EXPECT_EQ(transcript->segments()[0].startTime, 5.0);
    EXPECT_EQ(transcript->segments()[0].endTime, 35.0);
    EXPECT_EQ(transcript->segments()[1].startTime, 3723.0);
    EXPECT_EQ(transcript->segments()[1].endTime, 3753.0);
    EXPECT_FALSE(transcript->endDate().has_value());
    // The pinned date wording is not read back as a date, so the start is the time of reading. The
    // line itself is kept as text, which is why the last check can still expect the same bytes.
    EXPECT_GE(transcript->startDate(), before.addSecs(-1));
    // The session id is not in the note, so each reading makes a new one.
    EXPECT_NE(transcript->sessionID(), original->sessionID());

    EXPECT_EQ(Writer::renderMarkdown(*transcript).toUtf8(), QByteArray(exampleNote))
        << "written back, the note keeps its date line";
}

TEST_F(MeetingMarkdownWriter, AReaderNoteReadsBackAsAReaderNote)
{
    MeetingTranscript article(QStringLiteral("A post"), localTime(9, 30));
    article.sourceURL = QStringLiteral("https://example.com/post");
    article.setArticleBody(QString());
    const auto transcript = parseText(Writer::renderMarkdown(article).toUtf8());
    EXPECT_EQ(transcript->sourceURL, article.sourceURL);
    // The optional has to hold an empty string here. If it were unset, the next save would use the
    // meeting form.
    EXPECT_EQ(transcript->articleBody(), QString()) << "an empty article stays an article";
    // The text includes the "fetched" time and the "saved" line, so equality also shows that
    // neither has moved to the time of reading.
    EXPECT_EQ(Writer::renderMarkdown(*transcript), Writer::renderMarkdown(article));

    article.setArticleBody(QStringLiteral("Body"));
    const auto withBody = parseText(Writer::renderMarkdown(article).toUtf8());
    EXPECT_EQ(withBody->articleBody(), QStringLiteral("Body"));
    EXPECT_TRUE(withBody->notes().isEmpty());
}

namespace {

// A note as the Granola import writes one, around the real note of Granola's API, with no
// transcript of its own.
QByteArray granolaNote()
{
    // The folder is a macro that holds a string literal, and the compiler joins it with the file
    // name. The check is an EXPECT because an ASSERT can't be used in a function that returns a
    // value.
    QFile fixture(QStringLiteral(VS_INTEROP_FIXTURES_DIR "/granola-get-note.json"));
    EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonObject detail = QJsonDocument::fromJson(fixture.readAll()).object();
    const QJsonObject payload { { QStringLiteral("detail_note"), detail },
        { QStringLiteral("source"), QStringLiteral("public-api") } };
    // The frontmatter and the headings are fixed, while the summary and the import data come from
    // the fixture. The transcript section has only its placeholder, so any segment that is read
    // must come from the JSON at the end.
    return QByteArray("---\n"
                      "title: \"Quarterly yoghurt budget review\"\n"
                      "date: \"2026-01-27T15:30:00Z\"\n"
                      "granola_id: not_1d3tmYTlCICgjy\n"
                      "attendees: [\"Oat Benson\", \"Raisin Patel\"]\n"
                      "source_type: meeting\n"
                      "imported_from: granola\n"
                      "---\n"
                      "\n"
                      "# Quarterly yoghurt budget review\n"
                      "\n"
                      "**Attendees:** Oat Benson, Raisin Patel\n"
                      "\n"
                      "## Summary\n"
                      "\n")
        + detail.value(QStringLiteral("summary_text")).toString().toUtf8()
        + "\n\n## Chapters\n\n### Budget\n\nSpent and earned.\n\n"
          "## Transcript\n\n*No transcript yet.*\n\n## Granola Import Data\n\n```json\n"
        + QJsonDocument(payload).toJson(QJsonDocument::Indented) + "```\n";
}

// Returns the text from the first marker to the end of the last one, both included, or a null
// string if either is missing. The search for the last marker begins behind the first, so the
// opening "---" line can't be taken for the closing one.
QString block(const QString& text, const QString& first, const QString& last)
{
    const qsizetype begin = text.indexOf(first);
    const qsizetype end = text.indexOf(last, begin + first.size());
    return begin < 0 || end < 0 ? QString() : text.mid(begin, end + last.size() - begin);
}

} // namespace

TEST_F(MeetingMarkdownWriter, AGranolaNoteTakesItsTranscriptFromTheImportData)
{
    const auto transcript = parseText(granolaNote());
    EXPECT_EQ(transcript->meetingName(), QStringLiteral("Quarterly yoghurt budget review"));
    EXPECT_EQ(transcript->importedFrom, QStringLiteral("granola"));
    EXPECT_EQ(transcript->startDate(), QDateTime(QDate(2026, 1, 27), QTime(15, 30), Qt::UTC));
    EXPECT_EQ(transcript->attendees(),
        (QList<MeetingAttendee> {
            { QStringLiteral("Oat Benson"), false }, { QStringLiteral("Raisin Patel"), false } }));
    EXPECT_EQ(transcript->summary(),
        QStringLiteral(
            "The quarterly yoghurt budget review was a success. We spent $100,000 on yoghurt and made $150,000 in "
            "profit.\n\n\n### Budget\n\nSpent and earned."))
        << "chapters end up after the summary";
    // The speakers have no names in the result, so both lines appear under "Others". The
    // placeholder does not become a segment.
    EXPECT_EQ(speakerTexts(*transcript),
        (QStringList { "Others|I'm done pretending. Greek is the only yoghurt that deserves us.",
            "Others|Finally. Regular yoghurt is just milk that gave up halfway." }));
}

TEST_F(MeetingMarkdownWriter, AGranolaNoteWrittenBackKeepsItsFrontmatterAndImportData)
{
    const QString original = QString::fromUtf8(granolaNote());
    const auto first = parseText(original.toUtf8());
    const QString rendered = Writer::renderMarkdown(*first);
    const QString frontmatter = block(original, QStringLiteral("---\n"), QStringLiteral("\n---\n"));
    ASSERT_FALSE(frontmatter.isEmpty());
    // The whole block is compared as text, so keys such as granola_id and source_type have to
    // survive with their order and quoting.
    EXPECT_TRUE(rendered.startsWith(frontmatter)) << rendered.toStdString();
    const QString importData = original.mid(original.indexOf(QStringLiteral("## Granola Import Data")));
    // The import data must stay the last part of the note and keep its exact text, because the
    // transcript is read from it the next time.
    EXPECT_TRUE(rendered.endsWith(importData)) << rendered.toStdString();

    const auto second = parseText(rendered.toUtf8());
    EXPECT_EQ(second->meetingName(), first->meetingName());
    EXPECT_EQ(second->startDate(), first->startDate());
    EXPECT_EQ(second->attendees(), first->attendees());
    EXPECT_EQ(second->importedFrom, first->importedFrom);
    EXPECT_EQ(speakerTexts(*second), speakerTexts(*first));
    // The second text is held against the first rewrite, not the original: the first rewrite may
    // rearrange the body, for instance by moving chapters into the summary. After that the text
    // has to stay fixed, or each save would change the note again.
    EXPECT_EQ(Writer::renderMarkdown(*second), rendered) << "a second rewrite changes nothing";
}

TEST_F(MeetingMarkdownWriter, ANoteWithItsOwnSectionKeepsItWhenWrittenBack)
{
    // "Action items" is no section the transcript has a field for. It also holds an attendee line,
    // which is read as the attendee list wherever it stands in the note.
    const QByteArray original
        = "# Planning\n\n"
          "**Date:** Mar 4, 2025 at 2:00 PM \u2014 3:00 PM\n\n"
          "## Notes\n\nSome notes.\n\n"
          "## Action items\n\n- [ ] Ann: send the draft\n**Attendees:** Ann\n\n### Later\n- Bob follows up\n\n"
          "## Transcript\n\n**[00:05] Me:** Hello  \n";
    const auto first = parseText(original);
    const QString rendered = Writer::renderMarkdown(*first);
    // The unknown section moves behind the transcript with its text unchanged. The attendee line
    // therefore appears twice: once at the top, written from the parsed list, and once in its old
    // place.
    EXPECT_EQ(rendered,
        QStringLiteral("# Planning\n\n**Date:** Mar 4, 2025 at 2:00 PM \u2014 3:00 PM\n**Attendees:** Ann\n\n"
                       "## Notes\n\nSome notes.\n\n## Transcript\n\n**[00:05] Me:** Hello  \n\n"
                       "## Action items\n\n- [ ] Ann: send the draft\n**Attendees:** Ann\n\n### Later\n"
                       "- Bob follows up\n"));
    const auto second = parseText(rendered.toUtf8());
    EXPECT_EQ(Writer::renderMarkdown(*second), rendered);
    // The moved section must not run into the notes on the second reading.
    EXPECT_EQ(second->notes(), QStringLiteral("Some notes."));
}

} // namespace writertest

namespace writertest {

// A note read back keeps the date and time its date line gives, never the time it was opened:
// with the system forms of a real locale, recorded (start and end), still running, across
// midnight, and lines that are not of that form.
TEST_F(MeetingMarkdownWriter, TheDateLineGivesTheNotesStartAndEnd)
{
    // Replaces the pinned wording of the fixture with a form the parser can read back. The
    // fixture's destructor resets it, so later tests are not affected.
    Writer::setDateFormatter(NoteDateFormatter::forLocale(QStringLiteral("en_US")));
    const struct {
        const char* name;
        QDateTime start;
        std::optional<QDateTime> end;
    } cases[] = {
        { "recorded", localTime(12, 59), localTime(13, 2) },
        { "in progress", localTime(12, 59), std::nullopt },
        { "across midnight", localTime(23, 50), localTime(0, 20, 6) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingTranscript transcript(QStringLiteral("Review"), c.start);
        transcript.setEndDate(c.end);
        const auto read = parseText(Writer::renderMarkdown(transcript).toUtf8());
        EXPECT_EQ(read->startDate(), c.start);
        EXPECT_EQ(read->endDate(), c.end);
        EXPECT_EQ(Writer::renderMarkdown(*read), Writer::renderMarkdown(transcript))
            << "the date line is written back as read";
    }
    // The second line is a proper start time but has neither an end nor "(in progress)". The
    // writer always adds one of the two, so this line is not in its form and gives no date.
    for (const char* line : { "**Date:** sometime", "**Date:** Mar 5, 2025 at 9:30 AM" }) {
        SCOPED_TRACE(line);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const auto read = parseText(QByteArray("# Review\n\n") + line + "\n");
        EXPECT_GE(read->startDate(), before.addSecs(-1)) << "a date line of another form gives no date";
        EXPECT_EQ(read->endDate(), std::nullopt);
    }
}

} // namespace writertest
