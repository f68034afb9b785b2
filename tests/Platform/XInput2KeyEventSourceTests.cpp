/*
 * Checks, without any X server, how the session type and the Wayland display variable together
 * decide whether a session counts as Wayland, and that the X display is kept as given.
 */
#include "Platform/Linux/XInput2KeyEventSource.h"

#include <gtest/gtest.h>

namespace {

TEST(XInput2KeyEventSource, TellsAWaylandSessionFromTheEnvironment)
{
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        bool wayland;
    };
    // A type of wayland or x11 decides; with an empty type the display variable does.
    const Case cases[] = {
        { "wayland", "", true },
        { "Wayland", "wayland-0", true },
        { "x11", "", false },
        { "x11", "wayland-0", false }, // a nested or inherited Wayland variable in an X session
        { "", "wayland-0", true },
        { "", "", false },
        { "tty", "", false },
    };
    for (const auto& c : cases) {
        const auto environment
            = XInput2KeyEventSource::Environment::fromVariables(":1", c.sessionType, c.waylandDisplay);
        EXPECT_EQ(environment.waylandSession, c.wayland) << c.sessionType << " / " << c.waylandDisplay;
        EXPECT_EQ(environment.display, QByteArray(":1"));
    }
}

} // namespace
