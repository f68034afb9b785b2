// The back-gesture recognizer over plain event records and a hand-set clock: the scroll sums and
// their thresholds, swipes, modifiers, windows, the cool-down and the Back availability.
#include "UI/MainWindow/BrowserBackEventBridge.h"

#include <QObject>

#include <gtest/gtest.h>

#include <vector>

// The fixture carries the type's name, so it lives in its own namespace.
namespace backgesture {
namespace {

using Bridge = ::BrowserBackEventBridge;
using Phase = Bridge::Phase;
using namespace std::chrono_literals;

class BrowserBackEventBridge : public ::testing::Test {
protected:
    // The coordinator asks the closure for the time, so time stands still until a test adds to
    // now. Window and history are set up so that a strong enough gesture goes back; tests that
    // need a refusal change one of them.
    BrowserBackEventBridge()
        : coordinator([this] { return now; })
    {
        coordinator.window = &window;
        coordinator.canGoBack = true;
        coordinator.onBack = [this] { ++backs; };
    }

    // The distance is written to deltaX as well, the field in which a swipe carries its own.
    Bridge::Event scroll(Bridge::Phases phase, double dx, double dy = 0) const
    {
        Bridge::Event event;
        event.kind = Bridge::EventKind::ScrollWheel;
        event.window = &window;
        event.phase = phase;
        event.scrollingDeltaX = dx;
        event.scrollingDeltaY = dy;
        event.deltaX = dx;
        return event;
    }

    Bridge::Event swipe(double dx) const
    {
        Bridge::Event event;
        event.kind = Bridge::EventKind::Swipe;
        event.window = &window;
        event.deltaX = dx;
        return event;
    }

    // One gesture: began, the changes, ended; gives whether the ending event was passed on.
    bool gesture(const std::vector<std::pair<double, double>>& changes)
    {
        // A returned event is one that is passed on, an empty result one that is swallowed. The
        // start and the changes of a gesture must get through even when its end will be swallowed.
        EXPECT_TRUE(coordinator.handle(scroll(Phase::Began, 0)).has_value());
        for (const auto& [dx, dy] : changes) {
            EXPECT_TRUE(coordinator.handle(scroll(Phase::Changed, dx, dy)).has_value());
        }
        return coordinator.handle(scroll(Phase::Ended, 0)).has_value();
    }

    QObject window;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point {} + 100s;
    Bridge::Coordinator coordinator;
    int backs = 0;
};

struct SumCase {
    const char* name;
    std::vector<std::pair<double, double>> changes;
    bool goesBack;
};

} // namespace

TEST_F(BrowserBackEventBridge, TheSumsDecideAtTheGesturesEnd)
{
    // Going back needs a horizontal sum above 70 and above 1.8 times the size of the vertical one.
    // 40 + 30.5 = 70.5 beats 1.8 x 30 = 54, while 100 loses to 1.8 x 60 = 108. With -20 twice the
    // vertical size is 40, and 100 beats 72. 200 - 150 leaves 50, which is too little. Leftward
    // sums are negative and fail the first condition.
    const std::vector<SumCase> cases = {
        { "exactly 70 is not enough", { { 40, 0 }, { 30, 0 } }, false },
        { "70.5 beats 1.8 x 30", { { 40, 10 }, { 30.5, 20 } }, true },
        { "100 loses to 1.8 x 60", { { 50, 30 }, { 50, 30 } }, false },
        { "a long leftward gesture", { { -200, 0 }, { -300, 0 } }, false },
        { "an upward vertical sum counts by its size", { { 71, -20 }, { 29, -20 } }, true },
        { "there and back again", { { 200, 0 }, { -150, 0 } }, false },
    };
    for (const auto& c : cases) {
        const int before = backs;
        // Steps past the cool-down, so that a back from the row before cannot hold up this one.
        now += 1s;
        const bool passed = gesture(c.changes);
        // The ending event is swallowed exactly when the gesture goes back, and is passed on
        // otherwise.
        EXPECT_EQ(passed, !c.goesBack) << c.name;
        EXPECT_EQ(backs - before, c.goesBack ? 1 : 0) << c.name;
        EXPECT_EQ(coordinator.accumulatedHorizontalScroll, 0) << c.name << ": the end clears the sums";
        EXPECT_EQ(coordinator.accumulatedVerticalScroll, 0) << c.name;
    }
}

TEST_F(BrowserBackEventBridge, AnEmptyPhaseNeitherSumsNorTriggers)
{
    for (int i = 0; i < 10; ++i) {
        // Ten times 50 would make 500, far beyond the threshold, if events without a phase were
        // added up.
        EXPECT_TRUE(coordinator.handle(scroll({}, 50, 0)).has_value());
    }
    EXPECT_EQ(coordinator.accumulatedHorizontalScroll, 0);
    EXPECT_EQ(backs, 0);
}

TEST_F(BrowserBackEventBridge, AHeldModifierPassesTheEventOnAndKeepsTheSums)
{
    coordinator.handle(scroll(Phase::Began, 0));
    // Leaves sums of 40 and 5, so that both adding to them and clearing them under a modifier
    // would show.
    coordinator.handle(scroll(Phase::Changed, 40, 5));
    for (const auto modifier : { Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier }) {
        auto change = scroll(Phase::Changed, 100, 0);
        change.modifiers = modifier;
        EXPECT_TRUE(coordinator.handle(change).has_value());
        // An end with a modifier held neither judges nor clears the sums, unlike a plain end, so
        // the gesture can go on once the key is released.
        auto end = scroll(Phase::Ended, 0);
        end.modifiers = modifier;
        EXPECT_TRUE(coordinator.handle(end).has_value());
        auto strong = swipe(1.0);
        strong.modifiers = modifier;
        EXPECT_TRUE(coordinator.handle(strong).has_value());
        EXPECT_EQ(coordinator.accumulatedHorizontalScroll, 40);
        EXPECT_EQ(coordinator.accumulatedVerticalScroll, 5);
    }
    auto keypad = scroll(Phase::Changed, 40, 0);
    keypad.modifiers = Qt::KeypadModifier;
    EXPECT_TRUE(coordinator.handle(keypad).has_value());
    // The keypad event was added, so the sums are 80 and 5, and 80 beats both 70 and 1.8 x 5 = 9.
    EXPECT_FALSE(coordinator.handle(scroll(Phase::Ended, 0)).has_value()) << "the keypad flag is no modifier";
    EXPECT_EQ(backs, 1);
}

TEST_F(BrowserBackEventBridge, ASwipeGoesBackOnlyPastItsThreshold)
{
    // The threshold itself is not enough; 0.36 further down is the first value that goes back. A
    // swipe the other way does nothing, however strong.
    EXPECT_TRUE(coordinator.handle(swipe(0.35)).has_value());
    EXPECT_TRUE(coordinator.handle(swipe(-1.0)).has_value());
    EXPECT_EQ(backs, 0);
    EXPECT_FALSE(coordinator.handle(swipe(0.36)).has_value());
    EXPECT_EQ(backs, 1);
}

TEST_F(BrowserBackEventBridge, TwoGesturesWithinTheCoolDownGoBackOnceAndBothAreSwallowed)
{
    EXPECT_FALSE(gesture({ { 100, 0 } }));
    now += 200ms;
    EXPECT_FALSE(gesture({ { 100, 0 } })) << "the second gesture is still discarded";
    // Swipes and scroll gestures share one cool-down, so a swipe right after a scrolled back is
    // swallowed without a second back.
    EXPECT_FALSE(coordinator.handle(swipe(1.0)).has_value());
    EXPECT_EQ(backs, 1);
    now += 400ms;
    // The clock now stands 600 ms after the first back, and the next swipe acts again.
    EXPECT_FALSE(coordinator.handle(swipe(1.0)).has_value());
    EXPECT_EQ(backs, 2);
}

TEST_F(BrowserBackEventBridge, AnotherWindowsEventsNeverGoBack)
{
    QObject other;
    for (Bridge::Event event :
        { scroll(Phase::Began, 0), scroll(Phase::Changed, 200, 0), scroll(Phase::Ended, 0), swipe(1.0) }) {
        event.window = &other;
        EXPECT_TRUE(coordinator.handle(event).has_value());
        // An event without a window does not match a bridge that has one.
        event.window = nullptr;
        EXPECT_TRUE(coordinator.handle(event).has_value());
    }
    EXPECT_EQ(backs, 0);
    EXPECT_EQ(coordinator.accumulatedHorizontalScroll, 0);

    coordinator.window = nullptr;
    EXPECT_TRUE(coordinator.handle(swipe(1.0)).has_value()) << "the bridge's window is none, the event's is not";
    auto windowless = swipe(1.0);
    windowless.window = nullptr;
    // The two windows are only compared for equality, so none on both sides counts as a match.
    EXPECT_FALSE(coordinator.handle(windowless).has_value()) << "both without a window";
    EXPECT_EQ(backs, 1);
}

TEST_F(BrowserBackEventBridge, BeganWithChangedResetsThenAddsAndChangedWithEndedAddsThenEnds)
{
    coordinator.handle(scroll(Phase::Began, 0));
    coordinator.handle(scroll(Phase::Changed, -500, 0));
    // An event can carry two phases at once. Began is handled first and wipes out the -500, then
    // Changed adds 30 and 2; the other order would leave nothing.
    coordinator.handle(scroll(Phase::Began | Phase::Changed, 30, 2));
    EXPECT_EQ(coordinator.accumulatedHorizontalScroll, 30);
    EXPECT_EQ(coordinator.accumulatedVerticalScroll, 2);
    coordinator.handle(scroll(Phase::MayBegin, 20, 0));
    // MayBegin adds its distance like a change and does not reset: 30 + 20 = 50.
    EXPECT_EQ(coordinator.accumulatedHorizontalScroll, 50);
    // The 25 is added before the end is judged, giving 75. Judged first, the sum would still be 50
    // and the event would be passed on.
    EXPECT_FALSE(coordinator.handle(scroll(Phase::Changed | Phase::Ended, 25, 0)).has_value());
    EXPECT_EQ(backs, 1);
}

TEST_F(BrowserBackEventBridge, ACancelledGestureIsJudgedLikeAnEndedOne)
{
    coordinator.handle(scroll(Phase::Began, 0));
    coordinator.handle(scroll(Phase::Changed, 90, 0));
    EXPECT_FALSE(coordinator.handle(scroll(Phase::Cancelled, 0)).has_value());
    EXPECT_EQ(backs, 1);
}

TEST_F(BrowserBackEventBridge, WithoutHistoryNothingIsSummedAndALaterEndSeesOnlyTheNewDeltas)
{
    // Without history the events are passed on before anything is summed, so no distance is stored
    // up for the moment Back becomes available.
    coordinator.canGoBack = false;
    EXPECT_TRUE(coordinator.handle(scroll(Phase::Began, 0)).has_value());
    EXPECT_TRUE(coordinator.handle(scroll(Phase::Changed, 60, 0)).has_value());
    EXPECT_TRUE(coordinator.handle(swipe(1.0)).has_value());
    EXPECT_EQ(coordinator.accumulatedHorizontalScroll, 0);
    EXPECT_EQ(backs, 0);

    coordinator.canGoBack = true;
    coordinator.handle(scroll(Phase::Changed, 60, 0));
    EXPECT_TRUE(coordinator.handle(scroll(Phase::Ended, 0)).has_value()) << "60 seen since, not 120";
    EXPECT_EQ(backs, 0);
}

TEST_F(BrowserBackEventBridge, TheFirstBackIsNeverHeldAndAMissingActionIsHarmless)
{
    // This clock stands at the epoch, where a zero time used as "no back yet" would look like a
    // back made just now. The coordinator has no window and neither does the event, so they match,
    // and onBack is left unset.
    Bridge::Coordinator fresh([] { return std::chrono::steady_clock::time_point {}; });
    fresh.canGoBack = true;
    EXPECT_FALSE(fresh
                     .handle([&] {
                         Bridge::Event event;
                         event.kind = Bridge::EventKind::Swipe;
                         event.deltaX = 1.0;
                         return event;
                     }())
                     .has_value());
    // The time of the back is recorded even though there was no action to run.
    EXPECT_TRUE(fresh.lastBackAt.has_value());
}

TEST_F(BrowserBackEventBridge, OtherEventKindsPassOn)
{
    Bridge::Event other;
    other.kind = Bridge::EventKind::Other;
    other.window = &window;
    other.deltaX = 5;
    // An ending phase and a large deltaX would be enough to go back if the event's kind were not
    // looked at.
    other.phase = Phase::Ended;
    EXPECT_TRUE(coordinator.handle(other).has_value());
    EXPECT_EQ(backs, 0);
}

} // namespace backgesture
