// The window's two request fields the root view consumes: a scoped question reaches the ask
// panel (or stays pending), and a lint request starts one lint pass.
#include "UI/MainWindow/MeetingRootView.h"

#include "MainWindow/SecondBrainLintFlow.h"
#include "MainWindow/SecondBrainLintRun.h"
#include "MainWindowLintRig.h"

#include <QPromise>

using namespace linttest;

namespace {

class MeetingRootViewRequests : public MainWindowLintRig { };

} // namespace

TEST_F(MeetingRootViewRequests, AScopedPromptIsAskedOnlyWithADisplayTextAndAnIdlePanel)
{
    struct Case {
        const char* name;
        std::optional<ScopedQAPrompt> prompt;
        bool busy;
        bool asked;
    };
    const Case cases[] = {
        { "a prompt",
            ScopedQAPrompt { QStringLiteral("About Acme"), QStringLiteral("Summarise wikis/companies/acme.md") }, false,
            true },
        { "an empty display text", ScopedQAPrompt { QString(), QStringLiteral("Summarise everything") }, false, false },
        { "a busy panel",
            ScopedQAPrompt { QStringLiteral("About Acme"), QStringLiteral("Summarise wikis/companies/acme.md") }, true,
            false },
        { "no prompt", std::nullopt, false, false },
    };
    ASSERT_TRUE(showWindow());
    for (const Case& c : cases) {
        asked.clear();
        if (c.busy) {
            state().setPendingQAPrompt(QStringLiteral("An earlier question"));
            ASSERT_TRUE(spinUntil([&] { return root().qaIsLoading(); })) << c.name;
            asked.clear();
        }
        state().setPendingScopedQAPrompt(c.prompt);
        drainEvents();
        EXPECT_EQ(state().pendingScopedQAPrompt().has_value(), c.prompt.has_value() && !c.asked) << c.name;
        EXPECT_EQ(asked, c.asked ? QStringList { c.prompt->agentQuestion } : QStringList {}) << c.name;
        if (c.asked) {
            ASSERT_FALSE(root().askPanelModel().qaThread().isEmpty()) << c.name;
            EXPECT_EQ(root().askPanelModel().qaThread().last().question, c.prompt->displayQuestion) << c.name;
        }
        if (road) {
            // end the answer, and with it the busy state; a prompt left pending is not retried
            road->finish();
            road.reset();
            ASSERT_TRUE(spinUntil([&] { return !root().qaIsLoading(); })) << c.name;
            drainEvents();
            EXPECT_TRUE(asked.isEmpty() || c.asked) << c.name;
        }
        state().setPendingScopedQAPrompt(std::nullopt);
        drainEvents();
    }
}

TEST_F(MeetingRootViewRequests, ALintRequestIsClearedAndStartsOnePass)
{
    ASSERT_TRUE(showWindow());
    auto held = std::make_shared<QPromise<QList<SecondBrainLintProposal>>>();
    int scans = 0;
    root().secondBrainLint().collector = [held, &scans](const QString&, QObject*, SecondBrainLintEngine::Progress) {
        ++scans;
        held->start();
        return held->future();
    };
    state().setPendingSecondBrainLint(false);
    drainEvents();
    EXPECT_EQ(root().secondBrainLintRun(), nullptr);

    state().setPendingSecondBrainLint(true);
    EXPECT_FALSE(state().pendingSecondBrainLint());
    const auto run = root().secondBrainLintRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->archiveRoot(), archive());
    EXPECT_EQ(scans, 1);

    // asked again while the pass runs: the request is taken, no second pass starts
    state().setPendingSecondBrainLint(true);
    EXPECT_FALSE(state().pendingSecondBrainLint());
    EXPECT_EQ(root().secondBrainLintRun(), run);
    EXPECT_EQ(scans, 1);

    held->addResult(QList<SecondBrainLintProposal> {});
    held->finish();
    ASSERT_TRUE(spinUntil([&] { return !run->isRunning(); }));
}
