// The meeting document's rules without a display: the tabs a note offers, the date line, the
// badges and counts, "Add to Brain", the transcript's filter, states and marks, the find state,
// and the time texts of the rows and the live duration.
#include "UI/MainWindow/LiveDurationView.h"
#include "UI/MainWindow/MeetingTabContentView.h"
#include "UI/MainWindow/TranscriptSegmentRow.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/ThemeColors.h"
#include "support/ScopedTimeZone.h"

#include <QLocale>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using Search = MeetingTabContentView::Search;

// The note formatter pinned to US English: "Mar 5, 2025 at 9:30 AM" and "10:45 AM".
class PinnedDateFormatter {
public:
    // The formatter is static state of the writer, so it holds for all code that formats dates
    // while this object lives. Times are turned into local time, so a test needs a ScopedTimeZone
    // as well to get fixed hours.
    PinnedDateFormatter()
    {
        // Captured by value in both functions below, because they are called long after this
        // constructor has returned.
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        MeetingMarkdownWriter::setDateFormatter(NoteDateFormatter {
            .startText =
                [english](const QDateTime& date) {
                    return english.toString(date.toLocalTime(), QStringLiteral("MMM d, yyyy 'at' h:mm AP"));
                },
            .endText
            = [english](
                  const QDateTime& date) { return english.toString(date.toLocalTime(), QStringLiteral("h:mm AP")); },
            .readStart = {},
            .readEnd = {},
        });
    }
    // Taking the formatter away again keeps the pinned format from leaking into tests that run
    // later in the same process.
    ~PinnedDateFormatter() { MeetingMarkdownWriter::setDateFormatter(std::nullopt); }
};

// Makes a segment one second long; the defaults leave a test to name only what it is about.
TranscriptSegment segment(const QString& text, SpeakerLabel speaker = SpeakerLabel::me(), double start = 0)
{
    return TranscriptSegment::make(std::move(speaker), start, start + 1, text);
}

// Reduces segments to their words, so expected results can be written as plain strings and a
// failure prints readable text.
QStringList texts(const QList<TranscriptSegment>& segments)
{
    QStringList found;
    for (const auto& each : segments) {
        found << each.text;
    }
    return found;
}

} // namespace

TEST(MeetingTabContentView, AnArticleOffersArticleAndNotesAndEveryOtherNoteNotesTranscriptSummary)
{
    // A new transcript has no article body at all, which makes it an ordinary meeting.
    MeetingTranscript meeting(QStringLiteral("Sync"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(MeetingTabContentView::availableContentTabs(meeting),
        (QList<MeetingContentTab> {
            MeetingContentTab::notes, MeetingContentTab::transcript, MeetingContentTab::summary }));
    // Having a body decides, not what is in it, so even a null string switches the offered tabs.
    meeting.setArticleBody(QString());
    EXPECT_EQ(MeetingTabContentView::availableContentTabs(meeting),
        (QList<MeetingContentTab> { MeetingContentTab::article, MeetingContentTab::notes }))
        << "an empty article body is still an article";

    const QStringList labels { label(MeetingContentTab::article), label(MeetingContentTab::notes),
        label(MeetingContentTab::transcript), label(MeetingContentTab::summary) };
    EXPECT_EQ(labels,
        (QStringList { QStringLiteral("Article"), QStringLiteral("Notes"), QStringLiteral("Transcript"),
            QStringLiteral("Summary") }));
}

TEST(MeetingTabContentView, ASelectionTheNoteNoLongerOffersFallsBackToTheFirstOffered)
{
    const QList<MeetingContentTab> article { MeetingContentTab::article, MeetingContentTab::notes };
    const QList<MeetingContentTab> meeting { MeetingContentTab::notes, MeetingContentTab::transcript,
        MeetingContentTab::summary };
    // A selection that is still offered stays. Otherwise the first offered tab is taken:
    // Transcript on an article becomes Article, and Article on a meeting becomes Notes. With
    // nothing offered the result is Notes.
    const struct {
        MeetingContentTab selected;
        QList<MeetingContentTab> available;
        MeetingContentTab kept;
    } cases[] = {
        { MeetingContentTab::transcript, article, MeetingContentTab::article },
        { MeetingContentTab::summary, article, MeetingContentTab::article },
        { MeetingContentTab::notes, article, MeetingContentTab::notes },
        { MeetingContentTab::summary, meeting, MeetingContentTab::summary },
        { MeetingContentTab::article, meeting, MeetingContentTab::notes },
        { MeetingContentTab::summary, {}, MeetingContentTab::notes },
    };
    for (const auto& each : cases) {
        EXPECT_EQ(MeetingTabContentView::keptSelection(each.selected, each.available), each.kept)
            << label(each.selected).toStdString();
    }
}

TEST(MeetingTabContentView, TheDateLineShowsTheStartThenTheEndTimeOnceTheMeetingEnded)
{
    // In early March New York is five hours behind UTC, so 14:30 UTC reads 9:30 AM and 15:45 UTC
    // reads 10:45 AM.
    ScopedTimeZone zone("America/New_York");
    PinnedDateFormatter pinned;
    MeetingTranscript meeting(QStringLiteral("Sync"), QDateTime(QDate(2025, 3, 5), QTime(14, 30), Qt::UTC));
    EXPECT_EQ(MeetingTabContentView::dateSubtitle(meeting), QStringLiteral("Mar 5, 2025 at 9:30 AM"))
        << "recording: the start only";
    // Setting the end date is what adds the second half; the end shows its time only, without
    // repeating the day.
    meeting.setEndDate(QDateTime(QDate(2025, 3, 5), QTime(15, 45), Qt::UTC));
    EXPECT_EQ(MeetingTabContentView::dateSubtitle(meeting), QStringLiteral("Mar 5, 2025 at 9:30 AM \u2014 10:45 AM"));
}

TEST(MeetingTabContentView, TheImportBadgeCapitalisesEachWordOfTheService)
{
    EXPECT_EQ(
        MeetingTabContentView::importBadgeText(QStringLiteral("granola")), QStringLiteral("Imported from Granola"));
    // Several words show that each one is capitalised, not just the first letter of the whole
    // name.
    EXPECT_EQ(MeetingTabContentView::importBadgeText(QStringLiteral("google meet notes")),
        QStringLiteral("Imported from Google Meet Notes"));
}

TEST(MeetingTabContentView, TheSegmentCountHasNoSingularAndNoTextWithoutSegments)
{
    // Zero gives an empty string rather than "0 segments", so the label has nothing to show.
    EXPECT_EQ(MeetingTabContentView::segmentCountText(0), QString());
    EXPECT_EQ(MeetingTabContentView::segmentCountText(1), QStringLiteral("1 segments"));
    EXPECT_EQ(MeetingTabContentView::segmentCountText(42), QStringLiteral("42 segments"));
}

TEST(MeetingTabContentView, AddToBrainNeedsAFileAndNoRecordingOrGeneration)
{
    const QString save = QStringLiteral("Save this meeting before adding it to the 2vo Vorez");
    const QString create = QStringLiteral("Create or update generated 2vo Vorez pages for this meeting");
    const QString add = QStringLiteral("Add to Brain");
    const QString adding = QStringLiteral("Adding\u2026");
    // The three parts follow different inputs. The button is enabled only with a file and with
    // neither recording nor generation; the title depends on generation alone; the tool tip
    // depends on the file alone. In the last case generation gives "Adding…" while the missing
    // file still gives the advice to save.
    const struct {
        bool hasFile, isRecording, isGenerating;
        MeetingTabContentView::AddToBrainButton shown;
    } cases[] = {
        { true, false, false, { true, add, create } },
        { false, false, false, { false, add, save } },
        { true, true, false, { false, add, create } },
        { true, false, true, { false, adding, create } },
        { false, true, true, { false, adding, save } },
    };
    for (const auto& each : cases) {
        const auto shown = MeetingTabContentView::addToBrainButton(each.hasFile, each.isRecording, each.isGenerating);
        EXPECT_EQ(shown.enabled, each.shown.enabled) << each.hasFile << each.isRecording << each.isGenerating;
        EXPECT_EQ(shown.title, each.shown.title);
        EXPECT_EQ(shown.toolTip, each.shown.toolTip);
    }
}

TEST(MeetingTabContentView, TheTranscriptFilterSearchesTheTextOnlyWithoutCase)
{
    // The second segment has "Alpha" in its speaker's name and not in its text, so the query
    // "ALPHA" would wrongly keep it if names were searched.
    const QList<TranscriptSegment> segments {
        segment(QStringLiteral("alpha beta")),
        segment(QStringLiteral("nothing here"), SpeakerLabel::remote(QStringLiteral("Alpha Person"))),
        segment(QStringLiteral("Caf\u00e9 au lait")),
        segment(QStringLiteral("STRASSE")),
    };
    // An empty query keeps everything. Spaces in a query count: " beta" is found in "alpha beta",
    // but "beta " is not, because nothing follows the word there.
    const struct {
        QString query;
        QStringList kept;
    } cases[] = {
        { QString(), texts(segments) },
        { QStringLiteral("ALPHA"), { QStringLiteral("alpha beta") } },
        // a speaker's name is not searched
        { QStringLiteral("person"), {} },
        // canonically equivalent spellings: "e" with a combining acute accent
        { QStringLiteral("cafe\u0301"), { QStringLiteral("Caf\u00e9 au lait") } },
        { QStringLiteral("stra"), { QStringLiteral("STRASSE") } },
        // untrimmed
        { QStringLiteral(" beta"), { QStringLiteral("alpha beta") } },
        { QStringLiteral("beta "), {} },
    };
    for (const auto& each : cases) {
        EXPECT_EQ(texts(MeetingTabContentView::filteredSegments(segments, each.query)), each.kept)
            << each.query.toStdString();
    }
}

TEST(MeetingTabContentView, TheTranscriptTabShowsItsStatesByRecordingSegmentsAndQuery)
{
    const QList<TranscriptSegment> none;
    const QList<TranscriptSegment> some { segment(QStringLiteral("alpha")), segment(QStringLiteral("beta")) };
    // Without segments, recording decides between the spinner and the "no transcript" text. The
    // live line needs a recording with segments and stays even if the query hides every row.
    // Review items show only with an empty query. A query that matches nothing gives no rows, but
    // not the "no transcript" text, since there is a transcript.
    const struct {
        const char* name;
        QList<TranscriptSegment> segments;
        bool recording;
        QString query;
        bool reviewItems;
        bool review, noTranscript, spinner;
        int rows;
        bool live;
    } cases[] = {
        { "no segments", none, false, {}, false, false, true, false, 0, false },
        { "recording without segments", none, true, {}, false, false, false, true, 0, false },
        { "recording with segments", some, true, {}, false, false, false, false, 2, true },
        { "a query matching nothing while recording", some, true, QStringLiteral("zeta"), false, false, false, false, 0,
            true },
        { "a query matching nothing", some, false, QStringLiteral("zeta"), true, false, false, false, 0, false },
        { "a saved note with review items", some, false, {}, true, true, false, false, 2, false },
        { "a query hides the review", some, false, QStringLiteral("alp"), true, false, false, false, 1, false },
    };
    for (const auto& each : cases) {
        // Names the case in each failure below, as the bare true and false values would not tell
        // which one it was.
        SCOPED_TRACE(each.name);
        const auto content
            = MeetingTabContentView::transcriptContent(each.segments, each.recording, each.query, each.reviewItems);
        EXPECT_EQ(content.speakerReview, each.review);
        EXPECT_EQ(content.noTranscriptText, each.noTranscript);
        EXPECT_EQ(content.listeningSpinner, each.spinner);
        EXPECT_EQ(content.rows.size(), each.rows);
        EXPECT_EQ(content.liveLine, each.live);
    }
}

TEST(MeetingTabContentViewSearch, StepsWrapAroundAndDoNothingWithoutMatches)
{
    Search search;
    search.showSearch = true;
    search.setSearchText(QStringLiteral("sync"));
    // The text is set but no count has come in, so the count is 0 and the step must leave the
    // index alone; wrapping by a count of zero would be a division by zero.
    search.advanceMatch(true);
    EXPECT_EQ(search.currentMatchIndex, 0) << "no count reported yet";
    EXPECT_EQ(search.counterText(), QStringLiteral("no matches"));

    search.reportMatchCount(3);
    EXPECT_EQ(search.counterText(), QStringLiteral("1 / 3"));
    QStringList forward;
    // The index counts from 0 and the counter from 1: with three matches the index goes 1, 2, 0
    // and the texts read 2, 3, 1.
    for (int step = 0; step < 3; ++step) {
        search.advanceMatch(true);
        forward << search.counterText();
    }
    EXPECT_EQ(forward, (QStringList { QStringLiteral("2 / 3"), QStringLiteral("3 / 3"), QStringLiteral("1 / 3") }));
    // From the first match a step back goes to the last one, index 2, rather than to -1.
    search.advanceMatch(false);
    EXPECT_EQ(search.counterText(), QStringLiteral("3 / 3"));

    search.reportMatchCount(0);
    search.advanceMatch(true);
    search.advanceMatch(false);
    EXPECT_EQ(search.currentMatchIndex, 0);
    EXPECT_EQ(search.counterText(), QStringLiteral("no matches"));
}

TEST(MeetingTabContentViewSearch, ANewQueryOrTabOrASmallerCountGoesBackToTheFirstMatch)
{
    Search search;
    search.showSearch = true;
    search.setSearchText(QStringLiteral("a"));
    search.reportMatchCount(5);
    // The index is set directly to have a place that can be lost; 3 is the fourth of the five
    // matches.
    search.currentMatchIndex = 3;

    search.setSearchText(QStringLiteral("a"));
    EXPECT_EQ(search.currentMatchIndex, 3) << "the same query keeps its place";
    // A changed query resets the index at once, but the old count of 5 stays until the new matches
    // are reported, since this object does no searching itself.
    search.setSearchText(QStringLiteral("ab"));
    EXPECT_EQ(search.currentMatchIndex, 0);
    EXPECT_EQ(search.matchCount, 5) << "the count changes only when reported";

    search.currentMatchIndex = 3;
    search.contentTabChanged();
    EXPECT_EQ(search.currentMatchIndex, 0);

    // An index of 3 needs at least four matches. With 5 or 4 it stays; with 3 or 2 it goes back to
    // 0, not to the last match that is left.
    const struct {
        int count;
        int index;
    } reports[] = { { 5, 3 }, { 4, 3 }, { 3, 0 }, { 2, 0 } };
    for (const auto& each : reports) {
        // Set again in every round, because an earlier report may have moved it to 0.
        search.currentMatchIndex = 3;
        search.reportMatchCount(each.count);
        EXPECT_EQ(search.currentMatchIndex, each.index) << each.count;
    }
}

TEST(MeetingTabContentViewSearch, CtrlFOpensAndClosesAndClosingEmptiesTheQuery)
{
    Search search;
    // toggle() returns whether the search is open after the call, so the first call gives true and
    // the second false.
    EXPECT_TRUE(search.toggle());
    search.setSearchText(QStringLiteral("sync"));
    search.reportMatchCount(2);
    search.advanceMatch(true);
    EXPECT_FALSE(search.toggle());
    // Closing by toggle clears the query and the place, so the next opening starts fresh; close()
    // below must clear the query in the same way.
    EXPECT_EQ(search.searchText, QString());
    EXPECT_EQ(search.currentMatchIndex, 0);
    EXPECT_TRUE(search.toggle());
    search.setSearchText(QStringLiteral("x"));
    search.close();
    EXPECT_FALSE(search.showSearch);
    EXPECT_EQ(search.searchText, QString());
}

TEST(TranscriptSegmentRow, MarksEveryNonOverlappingOccurrenceWithoutCase)
{
    using Range = HighlightedTextView::Range;
    // A range is a start and a length. The search goes on after the end of a match, so "aaaa"
    // holds "aa" at 0 and at 2 but not at 1, and the last letter of "aaa" stays unmarked. An empty
    // highlight gives no marks, as it would otherwise match everywhere.
    const struct {
        QString text;
        QString highlight;
        QList<Range> marks;
    } cases[] = {
        { QStringLiteral("alpha beta"), QStringLiteral("ALPHA"), { { 0, 5 } } },
        { QStringLiteral("aaaa"), QStringLiteral("aa"), { { 0, 2 }, { 2, 2 } } },
        { QStringLiteral("aaa"), QStringLiteral("aa"), { { 0, 2 } } },
        { QStringLiteral("Beta beta BETA"), QStringLiteral("beta"), { { 0, 4 }, { 5, 4 }, { 10, 4 } } },
        { QStringLiteral("alpha"), QString(), {} },
        { QStringLiteral("alpha"), QStringLiteral("zeta"), {} },
    };
    for (const auto& each : cases) {
        EXPECT_EQ(TranscriptSegmentRow::marks(each.text, each.highlight), each.marks)
            << each.text.toStdString() << " / " << each.highlight.toStdString();
    }
}

TEST(TranscriptSegmentRow, TheMarkedTextIsYellowBehindBlackAndEverythingElseEscaped)
{
    // The text itself looks like markup. Its own tags must come out escaped, while the span put
    // around the match must not, so the escaping has to work on the pieces between the marks and
    // not on the finished string.
    const QString html
        = TranscriptSegmentRow::highlightedText(QStringLiteral("<b>alpha</b> beta"), QStringLiteral("ALPHA"));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;<span style=\"background-color: rgba(255, 255, 0, 0.5); color: "
                                             "#000000;\">alpha</span>&lt;/b&gt; beta")))
        << html.toStdString();
    // With nothing to highlight there is no span at all, which the view tests rely on when they
    // look for leftover marks.
    EXPECT_FALSE(
        TranscriptSegmentRow::highlightedText(QStringLiteral("alpha"), QString()).contains(QStringLiteral("<span")));
    // A tolerance is needed because a colour's alpha may be kept in whole steps: 128 of 255, for
    // instance, reads as 0.502.
    EXPECT_NEAR(TranscriptSegmentRow::markColor().alphaF(), 0.5, 0.01);
}

TEST(TranscriptSegmentRow, OnlyMeAndNamedSpeakersGetABadgeOrangeForMeBlueForOthers)
{
    EXPECT_TRUE(TranscriptSegmentRow::showsSpeakerBadge(SpeakerLabel::me()));
    EXPECT_TRUE(TranscriptSegmentRow::showsSpeakerBadge(SpeakerLabel::remote(QStringLiteral("Speaker A"))));
    // A remote speaker without a name would have nothing useful on a badge, so the row leaves it
    // out.
    EXPECT_FALSE(TranscriptSegmentRow::showsSpeakerBadge(SpeakerLabel::remote()));
    EXPECT_EQ(TranscriptSegmentRow::speakerColor(SpeakerLabel::me()), ThemeColors::systemOrange());
    EXPECT_EQ(TranscriptSegmentRow::speakerColor(SpeakerLabel::remote(QStringLiteral("Speaker A"))),
        ThemeColors::systemBlue());
}

TEST(TranscriptSegmentRow, TheStartTimeIsMinutesAndSecondsBelowAnHourAndTruncated)
{
    // Fractions are cut and not rounded, so 59.9 stays at 00:59. 754 is 12 * 60 + 34, shown as
    // 12:34. From 3600 on an hour is put in front without a leading zero: 3725.5 is 3600 + 2 * 60
    // + 5.5, shown as 1:02:05. Negative, NaN and infinite starts read 00:00; in C++ turning the
    // last two into an integer is undefined, so they need a case of their own.
    const struct {
        double start;
        const char* shown;
    } cases[] = {
        { 7.9, "00:07" },
        { 59.9, "00:59" },
        { 754, "12:34" },
        { 3599, "59:59" },
        { 3600, "1:00:00" },
        { 3725.5, "1:02:05" },
        { -1, "00:00" },
        { std::nan(""), "00:00" },
        { std::numeric_limits<double>::infinity(), "00:00" },
    };
    for (const auto& each : cases) {
        EXPECT_EQ(segment(QStringLiteral("x"), SpeakerLabel::me(), each.start).formattedTimestamp(),
            QString::fromLatin1(each.shown))
            << each.start;
    }
}

TEST(LiveDurationView, TheDurationIsMinutesAndSecondsBelowAnHourThenHours)
{
    // The same form as a row's start time, for a length that keeps growing: 3661 is 3600 + 60 + 1
    // and reads 1:01:01, and 36000 shows that the hours may take two digits. A negative length, as
    // a clock set back could give, and NaN both read 00:00.
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        { 0, "00:00" },
        { 59.9, "00:59" },
        { 61, "01:01" },
        { 3599, "59:59" },
        { 3600, "1:00:00" },
        { 3661, "1:01:01" },
        { 36000, "10:00:00" },
        { -5, "00:00" },
        { std::nan(""), "00:00" },
    };
    for (const auto& each : cases) {
        EXPECT_EQ(LiveDurationView::durationText(each.seconds), QString::fromLatin1(each.shown)) << each.seconds;
    }
}
