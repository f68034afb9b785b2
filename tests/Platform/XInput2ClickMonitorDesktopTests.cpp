// Against the session's X server, with clicks synthesized through XTest on a window of our own.
#include "Platform/Linux/XInput2ClickMonitor.h"

#include "Support/MainThread.h"
#include "support/EventLoop.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "support/XTestPointer.h"

namespace {

// A plain window to click on, and a monitor whose deliveries are counted.
class ClickMonitorRig : public ::testing::Test {
protected:
    ClickMonitorRig()
    {
        target.setObjectName(QStringLiteral("clickTarget"));
        target.setGeometry(200, 200, 240, 160);
        target.show();
        target.raise();
        target.activateWindow();
        EXPECT_TRUE(spinUntil(
            [&] { return target.isVisible() && target.windowHandle() && target.windowHandle()->isExposed(); }));
    }

    void install()
    {
        token = monitor.installLeftMouseDownMonitor([this] {
            ++delivered;
            offMainThread += MainThread::isCurrent() ? 0 : 1;
        });
        // the monitor's thread connects and selects the events meanwhile
        xtestpointer::pumpEvents(1000);
    }

    QPoint inside() const { return target.geometry().center(); }

    QWidget target;
    XInput2ClickMonitor monitor;
    std::unique_ptr<GlobalClickMonitor::Token> token;
    int delivered = 0;
    int offMainThread = 0;
};

using XInput2ClickMonitorDesktop = ClickMonitorRig;

TEST_F(XInput2ClickMonitorDesktop, ALeftClickIsDeliveredOnceOnTheMainThread)
{
    install();
    clickAt(inside());
    ASSERT_TRUE(spinUntil([&] { return delivered >= 1; })) << "the left click never arrived";
    xtestpointer::pumpEvents(300);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(offMainThread, 0);
}

TEST_F(XInput2ClickMonitorDesktop, OtherButtonsAreNotDelivered)
{
    install();
    for (PointerButton button : { PointerButton::right, PointerButton::middle }) {
        clickAt(inside(), button);
    }
    scrollAt(inside(), WheelDirection::down, 2);
    // a left click afterwards marks the point by which the others would have arrived
    clickAt(inside());
    ASSERT_TRUE(spinUntil([&] { return delivered >= 1; }));
    xtestpointer::pumpEvents(300);
    EXPECT_EQ(delivered, 1);
}

TEST_F(XInput2ClickMonitorDesktop, DroppingTheTokenStopsDelivery)
{
    install();
    clickAt(inside());
    ASSERT_TRUE(spinUntil([&] { return delivered >= 1; }));
    // a press on its way while the token goes is dropped too
    clickAt(inside());
    token.reset();
    clickAt(inside());
    xtestpointer::pumpEvents(500);
    EXPECT_EQ(delivered, 1);
}

TEST_F(XInput2ClickMonitorDesktop, EachTokenHasItsOwnDelivery)
{
    install();
    int secondDelivered = 0;
    auto second = monitor.installLeftMouseDownMonitor([&] { ++secondDelivered; });
    xtestpointer::pumpEvents(1000);
    clickAt(inside());
    ASSERT_TRUE(spinUntil([&] { return delivered >= 1 && secondDelivered >= 1; }));
    second.reset();
    clickAt(inside());
    ASSERT_TRUE(spinUntil([&] { return delivered >= 2; }));
    xtestpointer::pumpEvents(300);
    EXPECT_EQ(secondDelivered, 1);
    EXPECT_EQ(delivered, 2);
}

TEST_F(XInput2ClickMonitorDesktop, ATokenWithoutAServerReportsNothing)
{
    XInput2ClickMonitor unreachable(QByteArray(":987"));
    int unreachableDelivered = 0;
    auto unreachableToken = unreachable.installLeftMouseDownMonitor([&] { ++unreachableDelivered; });
    ASSERT_NE(unreachableToken, nullptr);
    install();
    clickAt(inside());
    ASSERT_TRUE(spinUntil([&] { return delivered >= 1; }));
    xtestpointer::pumpEvents(300);
    EXPECT_EQ(unreachableDelivered, 0);
    unreachableToken.reset();
}

} // namespace
