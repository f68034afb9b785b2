/*
 * Feeds model output to ReasoningSpanFilter piece by piece and compares the joined visible text
 * for each thinking mode, including markers split across pieces and spans that never close.
 */
#include "Cleanup/ReasoningSpanFilter.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString run(CleanupModelProbeThinkingMode mode, const QStringList& pieces)
{
    ReasoningSpanFilter filter(mode);
    QString visible;
    for (const QString& piece : pieces) {
        visible += filter.feed(piece);
    }
    // finish comes after the last feed: an ending such as "<t" could still begin a marker, so the
    // filter may hold it back until no more text can follow.
    return visible + filter.finish();
}

} // namespace

TEST(ReasoningSpanFilter, HidesReasoningPerThinkingModeEvenWhenMarkersAreSplit)
{
    using M = CleanupModelProbeThinkingMode;
    struct Case {
        M mode;
        QStringList pieces;
        QString visible;
    };
    const Case cases[] = {
        { M::none, { "<think>a</think>", "b" }, "<think>a</think>b" },
        { M::suppressed, { "Hello", " world" }, "Hello world" },
        { M::suppressed, { "<think>plan</think>", "Answer" }, "Answer" },
        { M::suppressed, { "<thi", "nk>plan</th", "ink>Ans", "wer" }, "Answer" },
        { M::suppressed, { "a < b", " and <t" }, "a < b and <t" },
        { M::suppressed, { "x<think>never closed" }, "x" },
        { M::enabled, { "reasoning first", "</think>", "Reply" }, "Reply" },
        { M::enabled, { "still thinking" }, "" },
    };
    for (const Case& c : cases) {
        // The bars show where the pieces were split.
        EXPECT_EQ(run(c.mode, c.pieces), c.visible) << c.pieces.join(QLatin1Char('|')).toStdString();
    }
}
