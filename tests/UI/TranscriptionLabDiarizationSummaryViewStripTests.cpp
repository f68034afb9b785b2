// The speaker strip of a lab timeline without a display: the legend's chips, the footer, the
// segment rectangles and the speakers' colours.
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"

#include "support/QtPrinters.h"

#include <QColor>

#include <gtest/gtest.h>

#include <limits>

namespace {

using View = TranscriptionLabDiarizationSummaryView;
using Visualization = View::Visualization;
using Span = Visualization::Span;
using Entry = View::LegendEntry;
using Reason = DiarizationSummary::FallbackReason;

// One argument sets both trailing flags of the span, so in these tests they never differ.
Span stripSpan(const char* speaker, const char* name, double start, double end, bool included)
{
    return Span { QString::fromUtf8(speaker), QString::fromUtf8(name), start, end, included, included };
}

// The recording is 10 s long unless a test overwrites audioDuration afterwards. The kept duration
// is taken as given and not summed from the spans, which lets a case make the two disagree.
Visualization stripVisualization(QList<Span> spans, std::optional<QString> target, double kept, bool fallback = false,
    std::optional<Reason> reason = std::nullopt)
{
    Visualization visualization;
    visualization.audioDuration = 10;
    visualization.spans = std::move(spans);
    visualization.targetSpeakerID = std::move(target);
    visualization.keptAudioDuration = kept;
    visualization.usedFallback = fallback;
    visualization.fallbackReason = reason;
    return visualization;
}

// A missing status becomes an empty optional, not an empty string, so a chip without a status is
// compared as exactly that.
Entry chip(const char* speaker, const char* name, std::optional<const char*> status = std::nullopt)
{
    return Entry { QString::fromUtf8(speaker), QString::fromUtf8(name),
        status ? std::optional(QString::fromUtf8(*status)) : std::optional<QString>() };
}

// Rows are filled and unpacked by position, so the order of these members must match both the
// table and the structured binding in the loop.
struct StripCase {
    const char* shows;
    Visualization visualization;
    QList<Entry> legend;
    QStringList footer;
};

TEST(TranscriptionLabDiarizationSummaryViewStrip, LegendAndFooterFollowTargetFallbackAndIncludedSpeakers)
{
    // The target is given by id; the footer's "Kept: Ann" has to find the name in the spans.
    const QString ann = QStringLiteral("S1");
    // Without a fallback the target reads Kept and other included speakers read Included; with
    // one, the target reads Target and the others get no status. The footer lists target, kept
    // duration, then transcript duration or the full recording note. The transcript duration
    // appears when the included spans add up to something other than the kept duration: 3 + 1.2 =
    // 4.2 against 3 shows it, 2 + 1 = 3 against 3 does not.
    const StripCase cases[] = {
        { "no spans: no chips, only the kept duration", stripVisualization({}, std::nullopt, 0), {},
            { QStringLiteral("Kept 0.0s") } },
        { "one target speaker with 2 s kept", stripVisualization({ stripSpan("S1", "Ann", 0, 2, true) }, ann, 2),
            { chip("S1", "Ann", "Kept") }, { QStringLiteral("Kept: Ann"), QStringLiteral("Kept 2.0s") } },
        { "a fallback with a target: only the target has a status",
            stripVisualization({ stripSpan("S1", "Ann", 0, 3, true), stripSpan("S2", "Bob", 3, 5, true) }, ann, 5, true,
                Reason::singleDetectedSpeaker),
            { chip("S1", "Ann", "Target"), chip("S2", "Bob") },
            { QStringLiteral("Target: Ann"), QStringLiteral("Kept 5.0s"), QStringLiteral("Used full recording") } },
        { "a fallback without reason or target",
            stripVisualization({ stripSpan("S1", "Ann", 0, 1, true) }, std::nullopt, 1, true), { chip("S1", "Ann") },
            { QStringLiteral("Kept 1.0s"), QStringLiteral("Used full recording") } },
        { "no target: an included speaker reads Included",
            stripVisualization(
                { stripSpan("S1", "Ann", 0, 1, true), stripSpan("S2", "Bob", 1, 2, false) }, std::nullopt, 1),
            { chip("S1", "Ann", "Included"), chip("S2", "Bob") }, { QStringLiteral("Kept 1.0s") } },
        { "two included speakers: the transcript's duration too",
            stripVisualization({ stripSpan("S1", "Ann", 0, 3, true), stripSpan("S2", "Bob", 3, 4.2, true) }, ann, 3),
            { chip("S1", "Ann", "Kept"), chip("S2", "Bob", "Included") },
            { QStringLiteral("Kept: Ann"), QStringLiteral("Kept 3.0s"), QStringLiteral("Transcript 4.2s") } },
        { "four included speakers, one of them twice",
            stripVisualization({ stripSpan("S1", "Ann", 0, 1, true), stripSpan("S2", "Bob", 1, 2, true),
                                   stripSpan("S3", "Cy", 2, 3, true), stripSpan("S4", "Di", 3, 4, true),
                                   stripSpan("S1", "Ann", 4, 5, true) },
                ann, 2),
            { chip("S1", "Ann", "Kept"), chip("S2", "Bob", "Included"), chip("S3", "Cy", "Included"),
                chip("S4", "Di", "Included") },
            { QStringLiteral("Kept: Ann"), QStringLiteral("Kept 2.0s"), QStringLiteral("Transcript 5.0s") } },
        { "included equal to kept: no transcript duration",
            stripVisualization({ stripSpan("S1", "Ann", 0, 2, true), stripSpan("S2", "Bob", 2, 3, true) }, ann, 3),
            { chip("S1", "Ann", "Kept"), chip("S2", "Bob", "Included") },
            { QStringLiteral("Kept: Ann"), QStringLiteral("Kept 3.0s") } },
    };
    for (const auto& [shows, visualization, legend, footer] : cases) {
        EXPECT_EQ(View::legendEntries(visualization), legend) << shows;
        EXPECT_EQ(View::footerTexts(visualization), footer) << shows;
        // Segments follow spans while chips follow speakers: the row where Ann speaks twice has
        // five segments but four chips.
        EXPECT_EQ(View::segmentRects(visualization, 400, View::stripHeight).size(), visualization.spans.size())
            << shows;
    }
}

TEST(TranscriptionLabDiarizationSummaryViewStrip, NineSpeakersTakeThePaletteInOrderAndTheNinthIsBlueAgain)
{
    QList<Span> spans;
    for (int n = 1; n <= 9; ++n) {
        // The bytes live in a named variable because stripSpan reads them through a raw pointer;
        // it copies them into strings before the next round.
        const QByteArray id = "S" + QByteArray::number(n);
        spans << stripSpan(id.constData(), id.constData(), n - 1, n, true);
    }
    const Visualization visualization = stripVisualization(spans, std::nullopt, 0);
    // Differs from the blue at palette[0], so falling back to the accent by mistake would show for
    // the first and ninth speakers.
    const QColor accent(Qt::magenta);
    const auto& palette = View::speakerPalette();
    EXPECT_EQ(palette[0], QColor::fromRgbF(0.0f, 0.478f, 1.0f)) << "the palette starts with blue";
    for (int n = 1; n <= 9; ++n) {
        // Colours go by the order in which speakers first appear, modulo 8: S1 takes index 0, S8
        // index 7 and S9 (9 - 1) % 8 = 0.
        EXPECT_EQ(View::speakerColor(visualization, QStringLiteral("S%1").arg(n), accent), palette[size_t((n - 1) % 8)])
            << n;
    }
    EXPECT_EQ(View::speakerColor(visualization, QStringLiteral("S9"), accent), palette[0]);
    // Without this, a palette that ended in the same blue would make the wrap look right one
    // speaker early.
    EXPECT_NE(palette[7], palette[0]);
    EXPECT_EQ(View::speakerColor(visualization, QStringLiteral("nobody"), accent), accent)
        << "a speaker no span names takes the accent";
}

TEST(TranscriptionLabDiarizationSummaryViewStrip, SegmentsAreProportionalAtLeastThreeWideAndEqualWithoutATotal)
{
    struct SegmentCase {
        const char* shows;
        Visualization visualization;
        double width;
        QList<QRectF> rects;
    };
    // Three spans without length, two of them by the same speaker. Width is shared among spans, so
    // there are three equal parts and not two.
    Visualization untimed = stripVisualization(
        { stripSpan("S1", "A", 0, 0, true), stripSpan("S2", "B", 0, 0, true), stripSpan("S1", "A", 0, 0, true) },
        std::nullopt, 0);
    // Clears the 10 s set by the helper. With a total of 10 the spans would each shrink to the
    // least width instead of sharing the strip equally.
    untimed.audioDuration = 0;
    // At 600 wide over 60 s the first span comes to 0.1 and is raised to 3. The second covers
    // 29.99 s, which is 299.9, and starts after the first and a gap of 2, at 5.
    Visualization brief = stripVisualization(
        { stripSpan("S1", "A", 0, 0.01, true), stripSpan("S2", "B", 0.01, 30, false) }, std::nullopt, 0);
    brief.audioDuration = 60;
    // a span running past the recording's end sets the total
    Visualization overrun = stripVisualization(
        { stripSpan("S1", "A", 0, 10, true), stripSpan("S2", "B", 10, 20, true) }, std::nullopt, 0);
    // a span ending before it starts takes the least width
    Visualization backwards
        = stripVisualization({ stripSpan("S1", "A", 5, 2, true), stripSpan("S2", "B", 0, 5, true) }, std::nullopt, 0);
    // Gaps are added on top of the width: three parts of 100 with gaps of 2 end at 304 in a strip
    // of 300. In the overrun case the total is 20 and not 10, so each span gets 10 / 20 * 400 =
    // 200. In the backwards case the span listed first sits at 0 although it starts later, so
    // placement follows list order and not start times.
    const SegmentCase cases[] = {
        { "no total: equal widths", untimed, 300,
            { QRectF(0, 0, 100, 22), QRectF(102, 0, 100, 22), QRectF(204, 0, 100, 22) } },
        { "0.01 s of 60 s is 3 wide", brief, 600, { QRectF(0, 0, 3, 22), QRectF(5, 0, 299.9, 22) } },
        { "the total is the latest end", overrun, 400, { QRectF(0, 0, 200, 22), QRectF(202, 0, 200, 22) } },
        { "an end before the start", backwards, 100, { QRectF(0, 0, 3, 22), QRectF(5, 0, 50, 22) } },
    };
    for (const auto& [shows, visualization, width, rects] : cases) {
        const QList<QRectF> made = View::segmentRects(visualization, width, View::stripHeight);
        // Must stop the test on a mismatch, because the loop below indexes both lists.
        ASSERT_EQ(made.size(), rects.size()) << shows;
        for (qsizetype index = 0; index < rects.size(); ++index) {
            // Compared with a tolerance because widths such as 299.9 come out of floating-point
            // division.
            EXPECT_NEAR(made[index].x(), rects[index].x(), 1e-9) << shows << " segment " << index;
            EXPECT_NEAR(made[index].width(), rects[index].width(), 1e-9) << shows << " segment " << index;
            // The literal 22 also pins View::stripHeight, which was passed in above.
            EXPECT_EQ(made[index].height(), 22) << shows;
        }
    }
    // No spans must give no rectangles, also where the equal-width rule would otherwise divide by
    // a count of zero.
    EXPECT_TRUE(View::segmentRects(stripVisualization({}, std::nullopt, 0), 300, 22).isEmpty());
}

TEST(TranscriptionLabDiarizationSummaryViewStrip, ASpanWhoseDurationIsNotFiniteCountsAsNone)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // One sound span and three whose duration is NaN or infinite. The last has a finite end of 10
    // but an infinite start, so checking the end alone would not catch it.
    Visualization broken
        = stripVisualization({ stripSpan("S1", "A", 0, 30, true), stripSpan("S2", "B", 30, nan, true),
                                 stripSpan("S3", "C", 0, infinity, true), stripSpan("S4", "D", -infinity, 10, true) },
            std::nullopt, 0);
    broken.audioDuration = 60;
    EXPECT_EQ(View::totalDuration(broken), 60) << "ends that are not finite do not stretch the total";
    const QList<QRectF> rects = View::segmentRects(broken, 600, 22);
    ASSERT_EQ(rects.size(), 4);
    // 30 s of 60 s at 600 wide is 300; the broken spans after it each take the least width and so
    // stay visible.
    EXPECT_DOUBLE_EQ(rects[0].width(), 300);
    for (int index = 1; index < 4; ++index) {
        EXPECT_DOUBLE_EQ(rects[index].width(), View::minimumSegmentWidth) << index;
    }
    // Adds up the widths and gaps before the fourth span to 312, showing that broken spans still
    // move later ones along.
    EXPECT_DOUBLE_EQ(rects[3].x(), 300 + 2 + 3 + 2 + 3 + 2);

    Visualization unknownLength;
    unknownLength.audioDuration = nan;
    // NaN compares unequal to everything, itself included, so this passes only if the unknown
    // length really became 0.
    EXPECT_EQ(View::totalDuration(unknownLength), 0);
    unknownLength.spans = { stripSpan("S1", "A", 0, 4, true) };
    // An unknown recording length does not spoil the total: the latest finite end, 4, takes over.
    EXPECT_EQ(View::totalDuration(unknownLength), 4);
}

TEST(TranscriptionLabDiarizationSummaryViewStrip, TotalDurationIsTheRecordingWithoutSpansAndNeverBelowZero)
{
    Visualization visualization;
    visualization.audioDuration = 7.5;
    EXPECT_EQ(View::totalDuration(visualization), 7.5);
    visualization.audioDuration = -3;
    // A negative length is raised to 0, and a span ending at 2 then sets the total.
    EXPECT_EQ(View::totalDuration(visualization), 0);
    visualization.spans = { stripSpan("S1", "A", 0, 2, true) };
    EXPECT_EQ(View::totalDuration(visualization), 2);
}

} // namespace
