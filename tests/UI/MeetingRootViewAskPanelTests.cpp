// The ask panel's texts and rules in the root view: the cost line, the copied thread, which
// parts of the response area show, and the height clamp.
#include "MainWindow/AskPanelTextFormats.h"
#include "QA/QAEvent.h"
#include "QA/QATurn.h"
#include "QA/QAUsage.h"
#include "UI/MainWindow/AskPanelView.h"
#include "UI/MainWindow/MeetingRootView.h"

#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Puts each test under the US English default locale, so that expected texts such as "~1,234" do
// not depend on the machine's settings, and builds the turns and usages that the cases share.
class MeetingRootViewAskPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is the current default, so it has to be taken before the
        // next line replaces it; taken later, TearDown would put US English back instead.
        previous_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Runs after a failed assertion too, so the changed locale does not leak into other tests of
    // the same process.
    void TearDown() override { QLocale::setDefault(previous_); }

    // Without a usage argument the turn has no usage at all, which differs from a usage of zero
    // tokens: the copied thread then has no footer and the header no cost. Each call gets a fresh
    // id, so turns with equal texts stay distinct.
    static QATurn turn(const QString& question, const QString& answer, std::optional<QAUsage> usage = std::nullopt)
    {
        QATurn made;
        made.id = QUuid::createUuid();
        made.question = question;
        made.answer = answer;
        made.usage = usage;
        made.isStreaming = false;
        return made;
    }

    // Only the cost varies. The counts 10 and 2 must not turn up in the running cost text, which
    // shows a usage with a cost by its dollars alone.
    static QAUsage cloud(double usd)
    {
        QAUsage usage;
        usage.modelDisplayName = QStringLiteral("Claude");
        usage.inputTokens = 10;
        usage.outputTokens = 2;
        usage.estimatedCostUSD = usd;
        return usage;
    }

private:
    QLocale previous_;
};

} // namespace

TEST_F(MeetingRootViewAskPanel, RunningCostTextGroupsLocalCountsAndShowsCloudCostToFourDecimals)
{
    struct Case {
        QAUsage usage;
        QString text;
    };
    // Four decimals are both a rounding and a padding: 0.00004 lies below half of the last place
    // and becomes 0.0000, while 12.5 becomes 12.5000. A local count of zero is still written out.
    const Case cases[] = {
        { QAUsage::local(QStringLiteral("Qwen 3.5 4B"), 1234, 56), QStringLiteral("~1,234 in / ~56 out \u00B7 free") },
        { QAUsage::local(QStringLiteral("Qwen 3.5 4B"), 0, 1234567),
            QStringLiteral("~0 in / ~1,234,567 out \u00B7 free") },
        { cloud(0.0123), QStringLiteral("~$0.0123") },
        { cloud(0.00004), QStringLiteral("~$0.0000") },
        { cloud(12.5), QStringLiteral("~$12.5000") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingRootView::runningCostText(c.usage), c.text);
    }
}

TEST_F(MeetingRootViewAskPanel, CopiedThreadHoldsEachTurnItsFooterAndTheTrace)
{
    const QAUsage usage = QAUsage::local(QStringLiteral("Qwen 3.5 4B"), 1234, 56);
    // A status is labelled "[status]", a tool call by its tool's name. The call's id, "c1", stays
    // out of the copied text.
    const QList<QAEvent> trace { QAEvent::status(QStringLiteral("Searching notes")),
        QAEvent::toolCall(QStringLiteral("c1"), QStringLiteral("search_wiki"), QStringLiteral("Sam"), {}) };
    const QString text = AskPanelView::fullThreadDebugText(
        { turn(QStringLiteral("Who is Sam?"), QStringLiteral("Sam leads\nthe team."), usage) }, trace);
    // A line break inside the answer is copied as it is, without indentation, while the usage
    // footer is indented by four spaces. One blank line parts the thread from the trace, and no
    // newline follows the last event.
    EXPECT_EQ(text,
        QStringLiteral("Q1: Who is Sam?\n"
                       "A1: Sam leads\nthe team.\n"
                       "    [Qwen 3.5 4B \u00B7 ~1,234 in / ~56 out \u00B7 free]\n"
                       "\n"
                       "--- TRACE ---\n"
                       "[status]    Searching notes\n"
                       "[search_wiki]    Sam"));
}

TEST_F(MeetingRootViewAskPanel, CopiedThreadOfATraceAloneStartsWithTheTraceMarker)
{
    // With no turns before it, the marker gets no blank line in front.
    const QString text = AskPanelView::fullThreadDebugText({}, { QAEvent::status(QStringLiteral("Loading model")) });
    EXPECT_EQ(text, QStringLiteral("--- TRACE ---\n[status]    Loading model"));
}

TEST_F(MeetingRootViewAskPanel, CopiedThreadKeepsTheLineOfAnEmptyAnswerAndNumbersTurns)
{
    // Numbers start at 1, and the empty answer still leaves "A1: " with its trailing space.
    // Neither turn has a usage, so no footer appears, and without a trace the text ends in a
    // single newline.
    const QString text = AskPanelView::fullThreadDebugText(
        { turn(QStringLiteral("First?"), QString()), turn(QStringLiteral("Second?"), QStringLiteral("Yes")) }, {});
    EXPECT_EQ(text, QStringLiteral("Q1: First?\nA1: \n\nQ2: Second?\nA2: Yes\n"));
    EXPECT_EQ(AskPanelView::fullThreadDebugText({}, {}), QString());
}

TEST_F(MeetingRootViewAskPanel, ResponseAreaShowsForARunATraceOrAThread)
{
    // Each condition is enough by itself; only a panel with no run, no trace event and no turn
    // hides the area.
    EXPECT_FALSE(AskPanelView::hasResponseContent(false, 0, 0));
    EXPECT_TRUE(AskPanelView::hasResponseContent(true, 0, 0));
    EXPECT_TRUE(AskPanelView::hasResponseContent(false, 1, 0));
    EXPECT_TRUE(AskPanelView::hasResponseContent(false, 0, 1));
}

TEST_F(MeetingRootViewAskPanel, HeaderItemsAndApplyBarFollowTheirConditions)
{
    using Visibility = AskPanelView::Visibility;
    const QAUsage usage = QAUsage::local(QStringLiteral("Qwen"), 1, 1);
    const QATurn answered = turn(QStringLiteral("Q"), QStringLiteral("A"), usage);
    const QATurn plain = turn(QStringLiteral("Q"), QStringLiteral("A"));
    const QATurn empty = turn(QStringLiteral("Q"), QString());
    // Spinner and stop follow loading; trace needs an event; copy needs a turn or an event. Cost
    // looks at the last turn alone, so an earlier turn's usage does not show. Apply needs an
    // offer, a finished run and a last answer that is not empty.
    struct Case {
        const char* name;
        QList<QATurn> thread;
        qsizetype traceEvents;
        bool loading;
        bool canOfferApply;
        Visibility shown;
    };
    //                                                               spinner cost  trace  copy   stop   apply
    const Case cases[] = {
        { "running, no events yet", { empty }, 0, true, false, { true, false, false, true, true, false } },
        { "running with a dossier target", { plain }, 2, true, true, { true, false, true, true, true, false } },
        { "finished with usage and target", { answered }, 3, false, true, { false, true, true, true, false, true } },
        { "only an earlier turn has usage", { answered, plain, plain }, 0, false, false,
            { false, false, false, true, false, false } },
        { "target but an empty last answer", { empty }, 1, false, true, { false, false, true, true, false, false } },
        { "trace alone", {}, 1, false, false, { false, false, true, true, false, false } },
        { "nothing", {}, 0, false, true, { false, false, false, false, false, false } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskPanelView::visibility(c.thread, c.traceEvents, c.loading, c.canOfferApply), c.shown) << c.name;
    }
}

TEST_F(MeetingRootViewAskPanel, ResponseHeightStaysBetweenItsLimits)
{
    // The limits are 120 and 700, both inclusive: 120 and 700 pass unchanged, 119.5 rises to 120
    // and 1200 drops to 700. A negative height, as a long drag could give, also ends at 120.
    const std::pair<double, double> cases[]
        = { { 360, 360 }, { 460, 460 }, { 119.5, 120 }, { -50, 120 }, { 700, 700 }, { 1200, 700 }, { 120, 120 } };
    for (const auto& [height, clamped] : cases) {
        EXPECT_EQ(AskPanelView::clampedResponseHeight(height), clamped) << height;
    }
}

TEST_F(MeetingRootViewAskPanel, CostToolTipListsTheFourCountsInPlainDigits)
{
    // The cost of 0.1 must not appear in the tooltip. Its counts are ungrouped even under the US
    // locale: 12345 here, where the cost line would write 12,345.
    QAUsage usage = cloud(0.1);
    usage.inputTokens = 12345;
    usage.outputTokens = 678;
    usage.cacheReadTokens = 9000;
    usage.cacheWriteTokens = 1;
    EXPECT_EQ(
        AskPanelView::costToolTip(usage), QStringLiteral("12345 in / 678 out \u00B7 9000 cache read / 1 cache write"));
}
