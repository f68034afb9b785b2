// The other clients' windows through the foreign-toplevel protocol, on the headless session's
// sway, with native Wayland clients (foot) as the windows.
#include "Platform/Linux/WaylandForeignToplevels.h"

#include "Platform/Linux/SwayWindowList.h"

#include "support/EventLoop.h"
#include "support/HeadlessWayland.h"

#include <gtest/gtest.h>

#include <atomic>

// The suite shares the type's name: it lives in a namespace of its own, its tests with it.
namespace waylandtest {

// This process's own connections go to the session's compositor (Qt stays on the X server).
class WaylandForeignToplevels : public ::testing::Test {
protected:
    using Toplevels = ::WaylandForeignToplevels;
    using Toplevel = Toplevels::Toplevel;

    void SetUp() override
    {
        ASSERT_TRUE(HeadlessWayland::isAvailable()) << "the headless session runs no sway (scripts/headless-session)";
        qputenv("WAYLAND_DISPLAY", HeadlessWayland::display().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("WAYLAND_DISPLAY"); }

    static std::optional<Toplevel> find(const Toplevels& toplevels, const QString& appID)
    {
        for (const Toplevel& toplevel : toplevels.toplevels()) {
            if (toplevel.appID == appID) {
                return toplevel;
            }
        }
        return std::nullopt;
    }

    // A terminal of its own app id and title whose shell reads commands from a file it is
    // handed (a title change is a line written there).
    static QStringList foot(const QString& appID, const QString& title, const QString& script = {})
    {
        return { QStringLiteral("--app-id"), appID, QStringLiteral("--title"), title, QStringLiteral("sh"),
            QStringLiteral("-c"), script.isEmpty() ? QStringLiteral("sleep 120") : script };
    }
};

// A window that appears is announced with its app id and title, the newest one activated and in
// front; a title the client sets later is followed; a closed window leaves the list; each change
// reaches the handler.
TEST_F(WaylandForeignToplevels, FollowsTheWindowsTitlesAndTheActivatedOne)
{
    Toplevels toplevels;
    ASSERT_TRUE(toplevels.isAvailable()) << "sway offers the foreign-toplevel protocol";
    std::atomic<int> changes { 0 };
    toplevels.setChangeHandler([&changes] { changes.fetch_add(1); });

    HeadlessWayland::Client first(QStringLiteral("foot"), foot(QStringLiteral("vs-first"), QStringLiteral("First")));
    ASSERT_TRUE(spinUntil([&] {
        const auto found = find(toplevels, QStringLiteral("vs-first"));
        return found && found->activated;
    }));
    EXPECT_EQ(find(toplevels, QStringLiteral("vs-first"))->title, QStringLiteral("First"));
    EXPECT_GT(changes.load(), 0);

    // the second sets its title after a moment, as a shell's prompt does
    HeadlessWayland::Client second(QStringLiteral("foot"),
        foot(QStringLiteral("vs-second"), QStringLiteral("Second"),
            QStringLiteral("sleep 1; printf '\\033]2;Zoom Meeting\\007'; sleep 120")));
    ASSERT_TRUE(spinUntil([&] {
        const auto list = toplevels.toplevels();
        return !list.isEmpty() && list.first().appID == QLatin1String("vs-second") && list.first().activated;
    })) << "the new window is activated and in front";
    const auto firstNow = find(toplevels, QStringLiteral("vs-first"));
    ASSERT_TRUE(firstNow);
    EXPECT_FALSE(firstNow->activated);
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto found = find(toplevels, QStringLiteral("vs-second"));
            return found && found->title == QLatin1String("Zoom Meeting");
        },
        std::chrono::seconds(20)))
        << "the title the client set";

    const int before = changes.load();
    second.process().kill();
    EXPECT_TRUE(spinUntil([&] { return !find(toplevels, QStringLiteral("vs-second")).has_value(); }));
    EXPECT_GT(changes.load(), before);
}

// Activating a window brings it to the front: sway's own view of the focus agrees.
TEST_F(WaylandForeignToplevels, ActivatingAWindowGivesItTheFocus)
{
    Toplevels toplevels;
    ASSERT_TRUE(toplevels.isAvailable());
    SwayWindowList sway(HeadlessWayland::swaySocket());
    HeadlessWayland::Client back(QStringLiteral("foot"), foot(QStringLiteral("vs-back"), QStringLiteral("Back")));
    ASSERT_TRUE(spinUntil([&] { return find(toplevels, QStringLiteral("vs-back")).has_value(); }));
    HeadlessWayland::Client front(QStringLiteral("foot"), foot(QStringLiteral("vs-front"), QStringLiteral("Front")));
    ASSERT_TRUE(spinUntil([&] {
        const auto active = sway.activeApplication();
        return active && active->bundleIdentifier == QLatin1String("vs-front");
    }));
    const auto target = find(toplevels, QStringLiteral("vs-back"));
    ASSERT_TRUE(target);
    ASSERT_TRUE(toplevels.activate(target->id));
    EXPECT_TRUE(spinUntil([&] {
        const auto active = sway.activeApplication();
        return active && active->bundleIdentifier == QLatin1String("vs-back") && active->processID == back.pid();
    })) << "sway gave the window the focus";
    EXPECT_TRUE(spinUntil([&] {
        const auto found = find(toplevels, QStringLiteral("vs-back"));
        return found && found->activated;
    }));
    // a window that is gone cannot be activated
    EXPECT_FALSE(toplevels.activate(100000));
}

// Without a compositor the list is unavailable and empty, and nothing waits.
TEST_F(WaylandForeignToplevels, WithoutACompositorItIsUnavailable)
{
    qputenv("WAYLAND_DISPLAY", "vs-no-such-compositor");
    Toplevels toplevels;
    EXPECT_FALSE(toplevels.isAvailable());
    EXPECT_TRUE(toplevels.toplevels().isEmpty());
    EXPECT_FALSE(toplevels.activate(1));
    EXPECT_FALSE(toplevels.sync(100));
}

} // namespace waylandtest
