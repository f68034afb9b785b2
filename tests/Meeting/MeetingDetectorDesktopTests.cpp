// The call detector on the headless session's real desktop: the active window through X11, its
// titles through the window manager's client list, a browser's address field through AT-SPI. The
// calls and videos are helper windows in processes of their own, with the WM_CLASS classes of the
// real clients.
#include "Meeting/MeetingDetector.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/WindowListService.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/HeadlessWayland.h"
#include "support/PasteTargetProcess.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

// A detector on the installed desktop, a fixed clock and polls fired by hand. (A plain helper, not
// a fixture: the suite's other cases live in other files.)
class DesktopDetectorRig {
public:
    // `services`: the desktop to install; none installs the session's own.
    explicit DesktopDetectorRig(std::optional<DesktopPlatform::Services> services = std::nullopt)
    {
        if (services) {
            DesktopPlatform::install(std::move(*services));
        } else {
            LinuxDesktopPlatform::install();
        }
    }
    ~DesktopDetectorRig()
    {
        detector.reset();
        drainEvents();
        DesktopPlatform::install({});
    }

    MeetingDetector& makeDetector()
    {
        MeetingDetector::Environment env; // the installed desktop
        env.clock = [] { return QDateTime(QDate(2026, 3, 1), QTime(10, 32)); };
        env.timers = timers;
        detector = std::make_unique<MeetingDetector>(env);
        detector->onMeetingDetected = [this](const DetectedMeeting& meeting) { detected << meeting; };
        return *detector;
    }

    // A few polls, each given the time to read the desktop.
    void pollSeveralTimes()
    {
        for (int i = 0; i < 3; ++i) {
            timers->fire(MeetingDetector::pollInterval);
            runEventsFor(400ms);
        }
    }

    // Polls until the detector offers something (bounded), then a few times more; false when
    // nothing was offered.
    bool pollUntilOffered()
    {
        const bool offered = spinUntil([&] {
            timers->fire(MeetingDetector::pollInterval);
            return spinUntil([&] { return !detected.isEmpty(); }, 300ms);
        });
        pollSeveralTimes();
        return offered;
    }

    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    std::unique_ptr<MeetingDetector> detector;
    QList<DetectedMeeting> detected;
};

} // namespace

TEST(MeetingAwarenessDesktop, DetectorOffersAZoomWindowBroughtToTheFrontOnceByItsMeetingTitle)
{
    DesktopDetectorRig rig;
    auto& detected = rig.detected;
    PasteTargetProcess editor({ QStringLiteral("--window-class"), QStringLiteral("Mousepad"), QStringLiteral("--title"),
        QStringLiteral("notes.txt - Mousepad") });
    ASSERT_TRUE(editor.waitUntilReady());
    rig.makeDetector().start();
    rig.pollSeveralTimes();
    EXPECT_TRUE(detected.isEmpty()) << "an editor in front is no call";

    PasteTargetProcess zoom({ QStringLiteral("--window-class"), QStringLiteral("zoom"), QStringLiteral("--title"),
        QStringLiteral("Weekly Sync - Zoom") });
    ASSERT_TRUE(zoom.waitUntilReady());
    ASSERT_TRUE(rig.pollUntilOffered()) << "Zoom in front was not offered";
    ASSERT_EQ(detected.size(), 1) << "offered once";
    EXPECT_EQ(detected.first().appName.toStdString(), "Zoom");
    EXPECT_EQ(detected.first().bundleIdentifier.toStdString(), "us.zoom.xos");
    EXPECT_EQ(detected.first().suggestedName.toStdString(), "Weekly Sync");
    EXPECT_FALSE(detected.first().isVideo);
}

TEST(MeetingAwarenessDesktop, DetectorOffersALoomPageInFirefoxWithTheAddressOfItsAddressField)
{
    DesktopDetectorRig rig;
    auto& timers = rig.timers;
    auto& detected = rig.detected;
    const QString address = QStringLiteral("https://www.loom.com/share/abc");
    PasteTargetProcess firefox({ QStringLiteral("--window-class"), QStringLiteral("firefox"), QStringLiteral("--title"),
        QStringLiteral("Demo | Loom"), QStringLiteral("--text"), address });
    ASSERT_TRUE(firefox.waitUntilReady());
    rig.makeDetector().start();
    ASSERT_TRUE(spinUntil(
        [&] {
            timers->fire(MeetingDetector::pollInterval);
            return spinUntil([&] { return !detected.isEmpty(); }, 500ms);
        },
        20s))
        << "the Loom page was not offered";
    rig.pollSeveralTimes();
    ASSERT_EQ(detected.size(), 1);
    EXPECT_EQ(detected.first().appName.toStdString(), "Loom");
    EXPECT_EQ(detected.first().bundleIdentifier.toStdString(), "org.mozilla.firefox");
    EXPECT_EQ(detected.first().suggestedName.toStdString(), "Loom \u2014 Demo");
    EXPECT_TRUE(detected.first().isVideo);
    ASSERT_TRUE(detected.first().sourceURL.has_value());
    EXPECT_EQ(detected.first().sourceURL->toStdString(), address.toStdString());
}

// In a Wayland session (the headless sway) the detector sees what the compositor tells: a call
// app's window in front (a native Wayland window whose app id is Zoom's) is offered once, named by
// the title of its window from the compositor's window list.
TEST(MeetingAwarenessDesktop, OnSwayTheDetectorOffersACallAppByItsWindowTitle)
{
    ASSERT_TRUE(HeadlessWayland::isAvailable()) << "the headless session runs no sway (scripts/headless-session)";
    qputenv("WAYLAND_DISPLAY", HeadlessWayland::display().toLocal8Bit());
    qputenv("SWAYSOCK", HeadlessWayland::swaySocket().toLocal8Bit());
    const auto restore = qScopeGuard([] {
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("SWAYSOCK");
    });
    // the services the app takes in a Wayland session
    DesktopPlatform::Services services = LinuxDesktopPlatform::make();
    LinuxDesktopPlatform::useWaylandServices(services);
    EXPECT_EQ(LinuxDesktopPlatform::describe(services).windows, QStringLiteral("sway-ipc"));
    DesktopDetectorRig rig(std::move(services));
    auto& detected = rig.detected;
    HeadlessWayland::Client editor(QStringLiteral("foot"),
        { QStringLiteral("--app-id"), QStringLiteral("vs-editor"), QStringLiteral("--title"),
            QStringLiteral("notes.txt"), QStringLiteral("sleep"), QStringLiteral("120") });
    ASSERT_TRUE(spinUntil([&] {
        const auto active = DesktopPlatform::services().windows->activeApplication();
        return active && active->processID == editor.pid();
    }));
    rig.makeDetector().start();
    rig.pollSeveralTimes();
    EXPECT_TRUE(detected.isEmpty()) << "an editor in front is no call";

    HeadlessWayland::Client zoom(QStringLiteral("foot"),
        { QStringLiteral("--app-id"), QStringLiteral("zoom"), QStringLiteral("--title"),
            QStringLiteral("Weekly Sync - Zoom"), QStringLiteral("sleep"), QStringLiteral("120") });
    ASSERT_TRUE(rig.pollUntilOffered()) << "Zoom in front was not offered";
    ASSERT_EQ(detected.size(), 1) << "offered once";
    EXPECT_EQ(detected.first().appName.toStdString(), "Zoom");
    EXPECT_EQ(detected.first().bundleIdentifier.toStdString(), "us.zoom.xos");
    EXPECT_EQ(detected.first().suggestedName.toStdString(), "Weekly Sync") << "from the window's title";
}
