/*
 * Drives the overlay controller with headless panels and a hand-advanced clock, so placement and
 * timing are checked without a screen or real waiting. Showing a message makes or reuses one
 * panel, places it and schedules its dismissal if it has a delay; replacing or dismissing the
 * message cancels that timer. The factory and the clock are shared with the tests, which read from
 * them what the controller did. Pointers to a panel are good only until the controller drops it.
 */
#include "App/RecordingOverlayController.h"

#include "App/HeadlessOverlayPanel.h"
#include "support/FakeOverlayDismissScheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

// Panels that record what was done to them; the test keeps a view of every panel made.
class FakePanelFactory final : public OverlayPanelFactory {
public:
    std::unique_ptr<OverlayPanel> makePanel(QSize size, bool ignoresMouseEvents) override
    {
        auto panel = std::make_unique<HeadlessOverlayPanel>(size, ignoresMouseEvents);
        // The raw pointer is taken before ownership goes to the caller. It dangles once the
        // controller drops the panel, so tests use the list for its size, or for a panel that is
        // still shown.
        made.push_back(panel.get());
        madeSizes.push_back(size);
        return panel;
    }
    std::optional<QRect> mainScreenVisibleFrame() const override { return screen; }

    std::optional<QRect> screen = QRect(0, 30, 1920, 1010);
    std::vector<const HeadlessOverlayPanel*> made;
    std::vector<QSize> madeSizes;
};

const MisheardReplacement replacement { QStringLiteral("cooper netties"), QStringLiteral("Kubernetes") };

class RecordingOverlayControllerFixture : public ::testing::Test {
protected:
    // Null means that no panel is shown or that it is of another type, so tests assert on the
    // result before using it.
    const HeadlessOverlayPanel* shownPanel() const
    {
        return dynamic_cast<const HeadlessOverlayPanel*>(overlay.panel());
    }

    std::shared_ptr<FakePanelFactory> panels = std::make_shared<FakePanelFactory>();
    std::shared_ptr<FakeOverlayDismissScheduler> clock = std::make_shared<FakeOverlayDismissScheduler>();
    // Declared after the factory and the clock because it is built from them. The type name still
    // means the global class here; after the alias that follows the fixture it means the fixture,
    // and the real class then needs a leading "::".
    RecordingOverlayController overlay { panels, clock };
};

using RecordingOverlayController = RecordingOverlayControllerFixture;

TEST_F(RecordingOverlayController, StartsHiddenAndDismissWithNothingShownDoesNothing)
{
    EXPECT_FALSE(overlay.currentMessage().has_value());
    EXPECT_EQ(overlay.panel(), nullptr);
    // Both ways of dismissing have to cope with no message, and neither may make a panel or
    // schedule anything.
    overlay.dismiss();
    overlay.dismissIfShowing(OverlayMessage::recording());
    EXPECT_TRUE(panels->made.empty());
    EXPECT_TRUE(clock->pending.empty());
}

TEST_F(RecordingOverlayController, ShowBuildsACentredPanelAboveTheBottomAndOrdersItFront)
{
    overlay.show(OverlayMessage::recording());
    ASSERT_EQ(panels->made.size(), 1u);
    EXPECT_EQ(panels->madeSizes[0], QSize(300, 60));
    const auto* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->ignoresMouseEvents());
    // Visible area x 0..1920, y 30..1040: centred, bottom edge 40 above 1040.
    EXPECT_EQ(panel->frame(), QRect(810, 940, 300, 60));
    EXPECT_EQ(panel->message(), OverlayMessage::recording());
    EXPECT_EQ(overlay.currentMessage(), OverlayMessage::recording());
    EXPECT_TRUE(clock->pending.empty());
}

TEST_F(RecordingOverlayController, ReplacingAMessageReusesThePanelResizesRecentresAndCancelsTheOldTimer)
{
    overlay.show(OverlayMessage::clipboardFallback(QStringLiteral("Terminal")));
    const auto* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    // Centred in a width of 1920, x is (1920 - 520) / 2 = 700. The bottom edge is 40 above 1040,
    // so y is 1040 - 40 - 112 = 888.
    EXPECT_EQ(panel->frame(), QRect(700, 888, 520, 112));
    EXPECT_FALSE(panel->ignoresMouseEvents());
    ASSERT_EQ(clock->pending.size(), 1u);

    overlay.show(OverlayMessage::recording());
    EXPECT_EQ(panels->made.size(), 1u);
    // The same panel object is kept, which is what keeps the pointer taken earlier valid for the
    // checks below.
    EXPECT_EQ(shownPanel(), panel);
    EXPECT_EQ(panel->frame(), QRect(810, 940, 300, 60));
    EXPECT_TRUE(panel->ignoresMouseEvents());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(clock->pending.empty());

    // The clipboard notice's 8 s pass: the recording pill stays.
    clock->advance(60s);
    EXPECT_EQ(overlay.currentMessage(), OverlayMessage::recording());
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(RecordingOverlayController, NoticesDismissThemselvesAfterTheirDelay)
{
    struct Row {
        OverlayMessage message;
        std::chrono::milliseconds delay;
    };
    for (const Row& row : { Row { OverlayMessage::clipboardFallback(std::nullopt), 8s },
             Row { OverlayMessage::clipboardFallback(QStringLiteral("Firefox")), 8s },
             Row { OverlayMessage::noSoundDetected(), 5s },
             Row { OverlayMessage::learnedCorrection(replacement), 3s } }) {
        SCOPED_TRACE(row.message.primaryText().toStdString());
        overlay.show(row.message);
        const auto* panel = shownPanel();
        ASSERT_NE(panel, nullptr);
        // One millisecond short of the delay the notice must still be there, and the next step
        // must remove it. After that the panel is gone, so only the controller is asked.
        clock->advance(row.delay - 1ms);
        EXPECT_EQ(overlay.currentMessage(), row.message);
        EXPECT_TRUE(panel->isVisible());
        clock->advance(1ms);
        EXPECT_FALSE(overlay.currentMessage().has_value());
        EXPECT_EQ(overlay.panel(), nullptr);
    }
}

TEST_F(RecordingOverlayController, ShowingTheSameNoticeAgainRestartsItsTimer)
{
    overlay.show(OverlayMessage::noSoundDetected());
    clock->advance(4s);
    overlay.show(OverlayMessage::noSoundDetected());
    // Eight seconds after the first show, the original 5 s timer would have fired; the second show
    // is only 4 s old. One more second completes the new delay.
    clock->advance(4s);
    EXPECT_EQ(overlay.currentMessage(), OverlayMessage::noSoundDetected());
    clock->advance(1s);
    EXPECT_FALSE(overlay.currentMessage().has_value());
}

TEST_F(RecordingOverlayController, DismissHidesDropsThePanelAndCancelsTheTimer)
{
    overlay.show(OverlayMessage::learnedCorrection(replacement));
    overlay.dismiss();
    EXPECT_FALSE(overlay.currentMessage().has_value());
    EXPECT_EQ(overlay.panel(), nullptr);
    EXPECT_TRUE(clock->pending.empty());
    // The handle was really passed to cancel(), so the empty pending list does not come from a
    // timer that ran.
    EXPECT_EQ(clock->cancelled.size(), 1u);

    // The next show builds a new panel.
    overlay.show(OverlayMessage::transcribing());
    EXPECT_EQ(panels->made.size(), 2u);
    EXPECT_NE(overlay.panel(), nullptr);
}

TEST_F(RecordingOverlayController, DismissIfShowingHidesOnlyAnEqualMessage)
{
    overlay.show(OverlayMessage::cleaningUp());
    overlay.dismissIfShowing(OverlayMessage::transcribing());
    EXPECT_EQ(overlay.currentMessage(), OverlayMessage::cleaningUp());

    overlay.show(OverlayMessage::clipboardFallback(QStringLiteral("Terminal")));
    // The same notice for another application, or for none, is a different message. A late
    // dismissal meant for an earlier notice therefore cannot hide a newer one.
    overlay.dismissIfShowing(OverlayMessage::clipboardFallback(QStringLiteral("Firefox")));
    overlay.dismissIfShowing(OverlayMessage::clipboardFallback(std::nullopt));
    overlay.dismissIfShowing(OverlayMessage::cleaningUp());
    EXPECT_EQ(overlay.currentMessage(), OverlayMessage::clipboardFallback(QStringLiteral("Terminal")));

    overlay.dismissIfShowing(OverlayMessage::clipboardFallback(QStringLiteral("Terminal")));
    EXPECT_FALSE(overlay.currentMessage().has_value());
    EXPECT_TRUE(clock->pending.empty());
}

TEST_F(RecordingOverlayController, WithoutAScreenThePanelKeepsItsOriginAndIsStillShown)
{
    panels->screen.reset();
    overlay.show(OverlayMessage::noSoundDetected());
    const auto* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    // With no visible area there is nothing to centre in, so only the size is applied and the
    // origin stays at 0, 0.
    EXPECT_EQ(panel->frame(), QRect(0, 0, 420, 84));
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(RecordingOverlayController, TapsReachTheCallbacksInstalledAtTheMomentOfTheTap)
{
    overlay.show(OverlayMessage::noSoundDetected());
    const auto* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    // The action is present before a callback is installed. It looks the callback up when tapped,
    // so one installed later works without showing the message again.
    ASSERT_TRUE(panel->actions().onTap);
    panel->actions().onTap(); // no callback yet: nothing happens

    int taps = 0;
    overlay.onNoSoundSettingsTapped = [&] { ++taps; };
    panel->actions().onTap();
    EXPECT_EQ(taps, 1);
    // A tap does not hide the pill; its timer does.
    EXPECT_EQ(overlay.currentMessage(), OverlayMessage::noSoundDetected());

    int allows = 0;
    overlay.onAlwaysAllowPaste = [&] { ++allows; };
    overlay.show(OverlayMessage::clipboardFallback(QStringLiteral("Terminal")));
    // The panel is reused for the clipboard notice and its actions are replaced: the tap action of
    // the earlier notice must not linger.
    EXPECT_FALSE(panel->actions().onTap);
    ASSERT_TRUE(panel->actions().onAlwaysAllowPaste);
    panel->actions().onAlwaysAllowPaste();
    EXPECT_EQ(allows, 1);
    EXPECT_EQ(taps, 1);
}

TEST_F(RecordingOverlayController, ATimerOrTapAfterTheControllerIsGoneDoesNothing)
{
    // Copied out of the panel, so that the actions can be called after both the panel and the
    // controller are destroyed.
    OverlayPillActions actions;
    int taps = 0;
    {
        ::RecordingOverlayController doomed(panels, clock);
        doomed.onNoSoundSettingsTapped = [&] { ++taps; };
        doomed.show(OverlayMessage::noSoundDetected());
        actions = panels->made.back()->actions();
        // Set before the controller is destroyed, so that its cancelling leaves the timer pending.
        // That forces the late case: the clock still holds work from a controller that no longer
        // exists.
        clock->ignoreCancel = true;
    }
    ASSERT_EQ(clock->pending.size(), 1u);
    actions.onTap();
    actions.onAlwaysAllowPaste();
    // Runs past the notice's 5 s, so the leftover timer fires and has to notice that its
    // controller is gone.
    clock->advance(10s);
    EXPECT_EQ(taps, 0);
}

} // namespace
