// The pointer helper's input as a window receives it: right clicks, drags and wheel steps.
#include "support/EventLoop.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "support/XTestPointer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Turns mouse events into a short list of words that a test can compare as a whole, and keeps the
// last position and the summed wheel movement beside it.
class PointerLog : public QWidget {
public:
    QStringList events;
    QPoint lastPosition;
    QPoint wheelDelta;

protected:
    void mousePressEvent(QMouseEvent* event) override { record(QStringLiteral("press"), event); }
    void mouseReleaseEvent(QMouseEvent* event) override { record(QStringLiteral("release"), event); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton) {
            // A drag may deliver any number of move events, so a run of them is written down as
            // one entry. Otherwise the exact comparison in the drag test would depend on timing.
            if (events.isEmpty() || events.last() != QStringLiteral("drag")) {
                events << QStringLiteral("drag");
            }
            lastPosition = event->position().toPoint();
        }
    }
    void wheelEvent(QWheelEvent* event) override { wheelDelta += event->angleDelta(); }

private:
    // Every button other than the right one is logged as left.
    void record(const QString& what, QMouseEvent* event)
    {
        events << what + (event->button() == Qt::RightButton ? QStringLiteral(" right") : QStringLiteral(" left"));
        lastPosition = event->position().toPoint();
    }
};

struct PointerInputFixture : testing::Test {
    PointerLog window;
    void SetUp() override
    {
        window.setMouseTracking(false);
        window.resize(300, 200);
        window.show();
        window.raise();
        window.activateWindow();
        // Input is sent only once the window is visible and active, as earlier clicks could land
        // elsewhere.
        ASSERT_TRUE(spinUntil([&] { return window.isVisible() && window.isActiveWindow(); }));
    }
    // Converts window coordinates to the screen coordinates that the pointer helper is given.
    QPoint at(int x, int y) const { return window.mapToGlobal(QPoint(x, y)); }
};

} // namespace

using XTestPointer = PointerInputFixture;

TEST_F(XTestPointer, ARightClickArrivesAsTheRightButton)
{
    rightClickAt(at(50, 50));
    ASSERT_TRUE(spinUntil([&] { return window.events.size() >= 2; }));
    EXPECT_EQ(window.events, (QStringList { QStringLiteral("press right"), QStringLiteral("release right") }));
}

TEST_F(XTestPointer, ADragPressesMovesAndReleasesAtTheTarget)
{
    dragFrom(at(20, 20), at(220, 150));
    ASSERT_TRUE(spinUntil([&] { return window.events.size() >= 3; }));
    EXPECT_EQ(window.events,
        (QStringList { QStringLiteral("press left"), QStringLiteral("drag"), QStringLiteral("release left") }));
    // The release is the last event to set the position, so this is where the button was let go.
    EXPECT_EQ(window.lastPosition, QPoint(220, 150));
}

TEST_F(XTestPointer, WheelStepsArriveInTheirDirection)
{
    // Expected signs follow Qt's angleDelta: up and left are positive, down and right negative.
    const struct {
        WheelDirection direction;
        QPoint sign;
    } cases[] = { { WheelDirection::up, { 0, 1 } }, { WheelDirection::down, { 0, -1 } },
        { WheelDirection::left, { 1, 0 } }, { WheelDirection::right, { -1, 0 } } };
    for (const auto& step : cases) {
        // Cleared for each direction, otherwise up and down would cancel out in the sum.
        window.wheelDelta = {};
        // Two steps of 120 units each make the 240 awaited below.
        scrollAt(at(100, 100), step.direction, 2);
        // both steps in, whichever their direction: the first alone may come a turn before the
        // second, and a step still on its way would count in the next direction's sum
        ASSERT_TRUE(spinUntil([&] { return window.wheelDelta.manhattanLength() >= 240; })) << int(step.direction);
        EXPECT_EQ(window.wheelDelta, step.sign * 240) << int(step.direction);
    }
}
