// The lines of the Wayland card that say where the window in front and its text come from.
#include "UI/Components/WaylandBindingsCard.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/SwayWindowList.h"
#include "Platform/Linux/WaylandWindowList.h"

#include "support/FakeWindowTextReader.h"

#include <gtest/gtest.h>

// No widget is built here: serviceLines() is static and works from the installed services, so each
// case has to install its own before asking.
TEST(WaylandBindingsCard, SaysWhereTheWindowInFrontAndItsTextComeFrom)
{
    // The Sway socket does not exist and the other list gets null for both arguments. The line
    // thus depends on which kind of service is installed, not on a live connection. A null service
    // stands for a session where the window is unknown.
    const struct {
        const char* name;
        std::shared_ptr<WindowListService> windows;
        bool windowText;
        QString windowLine;
    } cases[] = {
        { "sway", std::make_shared<SwayWindowList>(QStringLiteral("/nonexistent/sway.sock")), true,
            QStringLiteral("Window in front: from the compositor's window list.") },
        { "the accessibility bus alone", std::make_shared<WaylandWindowList>(nullptr, nullptr), true,
            QStringLiteral("Window in front: from the accessibility interface (AT-SPI); apps that do not support it "
                           "are not seen.") },
        { "nothing", nullptr, false,
            QStringLiteral("Window in front: unknown in this session, so meetings are not offered for recording.") },
    };
    const QString textLine = QStringLiteral("Window text: read through the accessibility interface (AT-SPI) from apps "
                                            "that support it; terminals and many Electron apps do not.");
    for (const auto& c : cases) {
        DesktopPlatform::Services services;
        services.windows = c.windows;
        // Without a reader the field keeps its default.
        if (c.windowText) {
            services.windowText = std::make_shared<FakeWindowTextReader>(QString());
        }
        DesktopPlatform::install(std::move(services));
        const QStringList lines = WaylandBindingsCard::serviceLines();
        EXPECT_TRUE(lines.contains(c.windowLine)) << c.name << ": " << lines.join(u'|').toStdString();
        // Compares both ways: the line must be present with a reader and absent without one.
        EXPECT_EQ(lines.contains(textLine), c.windowText) << c.name;
    }
    // Clears the process-wide services so that the last case does not leak into later tests.
    DesktopPlatform::install({});
}
