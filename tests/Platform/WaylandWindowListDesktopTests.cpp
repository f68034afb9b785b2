// The window in front, the running applications, their windows' titles and the window's text in
// a Wayland session, from the compositor's window list and the accessibility bus: on the headless
// session's sway, with a GTK app running natively on Wayland (zenity, which speaks AT-SPI) and a
// terminal that does not (foot).
#include "Platform/Linux/AtSpiFocusedElementReader.h"
#include "Platform/Linux/AtSpiWindowText.h"
#include "Platform/Linux/SwayWindowList.h"
#include "Platform/Linux/WaylandForeignToplevels.h"
#include "Platform/Linux/WaylandWindowList.h"

#include "support/EventLoop.h"
#include "support/HeadlessWayland.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The suites share the types' names: they live in a namespace of their own, their tests with them.
namespace waylandtest {

// This process's own connections go to the session's compositor (Qt stays on the X server).
class WaylandSessionWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeadlessWayland::isAvailable()) << "the headless session runs no sway (scripts/headless-session)";
        qputenv("WAYLAND_DISPLAY", HeadlessWayland::display().toLocal8Bit());
        toplevels = std::make_shared<::WaylandForeignToplevels>();
        accessibility = std::make_shared<AtSpiFocusedElementReader>();
        ASSERT_TRUE(text.isValid());
        textFile = text.filePath(QStringLiteral("notes.txt"));
        QFile file(textFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("The quarterly invoice for \xc3\x98rsted is due on Friday.\nKubernetes rollout notes\n");
    }
    void TearDown() override
    {
        accessibility.reset();
        toplevels.reset();
        qunsetenv("WAYLAND_DISPLAY");
    }

    // zenity showing the text file, in a window of that title
    std::unique_ptr<HeadlessWayland::Client> startZenity(const QString& title)
    {
        return std::make_unique<HeadlessWayland::Client>(QStringLiteral("zenity"),
            QStringList { QStringLiteral("--text-info"), QStringLiteral("--title"), title, QStringLiteral("--filename"),
                textFile });
    }
    static std::unique_ptr<HeadlessWayland::Client> startFoot(const QString& appID, const QString& title)
    {
        return std::make_unique<HeadlessWayland::Client>(QStringLiteral("foot"),
            QStringList { QStringLiteral("--app-id"), appID, QStringLiteral("--title"), title, QStringLiteral("sleep"),
                QStringLiteral("120") });
    }
    // sway says the process's window is in front
    static bool inFront(qint64 pid)
    {
        const auto active = SwayWindowList(HeadlessWayland::swaySocket()).activeApplication();
        return active && active->processID == pid;
    }
    static std::string describe(const std::optional<WindowListService::ActiveApplication>& active)
    {
        return active ? QStringLiteral("%1 %2 \"%3\"")
                            .arg(active->bundleIdentifier)
                            .arg(active->processID)
                            .arg(active->windowTitle)
                            .toStdString()
                      : std::string("nothing");
    }

    std::shared_ptr<::WaylandForeignToplevels> toplevels;
    std::shared_ptr<AtSpiFocusedElementReader> accessibility;
    QTemporaryDir text;
    QString textFile;
};

class WaylandWindowList : public WaylandSessionWindows { };
class AtSpiWindowText : public WaylandSessionWindows { };

// The app in front is named with its process, as wlroots compositors tell it (their window list,
// the process from AT-SPI) and as GNOME and KDE do (AT-SPI alone); a terminal that does not speak
// AT-SPI is named by the compositor without a process, and AT-SPI alone then sees nothing in front.
TEST_F(WaylandWindowList, NamesTheAppInFrontWithItsProcess)
{
    ASSERT_TRUE(toplevels->isAvailable());
    ASSERT_TRUE(accessibility->isAvailable());
    ::WaylandWindowList withCompositor(toplevels, accessibility);
    ::WaylandWindowList busAlone(nullptr, accessibility);

    const auto zenity = startZenity(QStringLiteral("Invoice notes"));
    ASSERT_TRUE(spinUntil([&] { return inFront(zenity->pid()); }, std::chrono::seconds(30)));
    std::optional<WindowListService::ActiveApplication> active;
    ASSERT_TRUE(spinUntil(
        [&] {
            active = withCompositor.activeApplication();
            return active && active->processID == zenity->pid();
        },
        std::chrono::seconds(30)))
        << describe(active);
    EXPECT_EQ(active->bundleIdentifier, QStringLiteral("zenity"));
    EXPECT_EQ(active->windowTitle, QStringLiteral("Invoice notes"));
    ASSERT_TRUE(spinUntil(
        [&] {
            active = busAlone.activeApplication();
            return active && active->processID == zenity->pid();
        },
        std::chrono::seconds(30)))
        << describe(active);
    EXPECT_EQ(active->bundleIdentifier, QStringLiteral("zenity")) << "its program";
    EXPECT_EQ(active->windowTitle, QStringLiteral("Invoice notes"));

    const auto terminal = startFoot(QStringLiteral("vs-terminal"), QStringLiteral("~/src"));
    ASSERT_TRUE(spinUntil([&] { return inFront(terminal->pid()); }, std::chrono::seconds(30)));
    ASSERT_TRUE(spinUntil(
        [&] {
            active = withCompositor.activeApplication();
            return active && active->bundleIdentifier == QLatin1String("vs-terminal");
        },
        std::chrono::seconds(30)))
        << describe(active);
    EXPECT_EQ(active->processID, 0) << "foot is not on the bus";
    EXPECT_EQ(active->windowTitle, QStringLiteral("~/src"));
    EXPECT_TRUE(spinUntil([&] { return !busAlone.activeApplication().has_value(); }, std::chrono::seconds(30)))
        << "zenity lost the focus: " << describe(busAlone.activeApplication());

    // the window list, front to back
    const QList<QVariantMap> windows = withCompositor.windowList();
    ASSERT_GE(windows.size(), 2);
    EXPECT_EQ(windows.first().value(QString::fromLatin1(WindowListService::Key::ownerName)).toString(),
        QStringLiteral("vs-terminal"));
    const auto zenityEntry = std::find_if(windows.cbegin(), windows.cend(), [](const QVariantMap& window) {
        return window.value(QString::fromLatin1(WindowListService::Key::name)).toString()
            == QLatin1String("Invoice notes");
    });
    ASSERT_NE(zenityEntry, windows.cend());
    EXPECT_EQ(zenityEntry->value(QString::fromLatin1(WindowListService::Key::ownerPID)).toLongLong(), zenity->pid());
}

// Meeting awareness: a call app's window (a terminal that calls itself "zoom" in a window titled
// as a call) is found by the app's identifier with its window's title, among the others; asking
// for it activates its window.
TEST_F(WaylandWindowList, FindsAMeetingAppsWindowTitleAndActivatesIt)
{
    ::WaylandWindowList windows(toplevels, accessibility);
    const auto call = startFoot(QStringLiteral("zoom"), QStringLiteral("Zoom Meeting"));
    ASSERT_TRUE(spinUntil([&] { return inFront(call->pid()); }, std::chrono::seconds(30)));
    const auto zenity = startZenity(QStringLiteral("Invoice notes"));
    ASSERT_TRUE(spinUntil([&] { return inFront(zenity->pid()); }, std::chrono::seconds(30)));

    std::expected<QList<RunningApplicationsService::RunningApplication>, RunningApplicationsService::ReadFailure>
        running;
    ASSERT_TRUE(spinUntil([&] {
        running = windows.runningApplications(QStringLiteral("us.zoom.xos"));
        return running && running->size() == 1;
    })) << (running ? "" : running.error().reason.toStdString());
    EXPECT_EQ(running->first().windowClass, QStringLiteral("zoom"));
    EXPECT_EQ(running->first().bundleIdentifier, QStringLiteral("us.zoom.xos"));
    const auto titles = windows.windowTitles(running->first());
    ASSERT_TRUE(titles.has_value());
    EXPECT_EQ(*titles, QStringList { QStringLiteral("Zoom Meeting") }) << "zenity's window is not the call's";

    // an app on the bus: its process, and its window's title from both sources once
    std::expected<QList<RunningApplicationsService::RunningApplication>, RunningApplicationsService::ReadFailure>
        dialogs;
    ASSERT_TRUE(spinUntil([&] {
        dialogs = windows.runningApplications(QStringLiteral("zenity"));
        return dialogs && !dialogs->isEmpty() && dialogs->first().processID == zenity->pid();
    }));
    EXPECT_EQ(windows.windowTitles(dialogs->first()), QStringList { QStringLiteral("Invoice notes") });
    EXPECT_EQ(windows.runningApplications(QStringLiteral("com.hnc.Discord")),
        QList<RunningApplicationsService::RunningApplication> {});

    ASSERT_EQ(windows.activate(running->first()), true);
    EXPECT_TRUE(spinUntil([&] { return inFront(call->pid()); })) << "the call's window came to the front";
}

// Without either source there is nothing to read: a failure, not "no such application".
TEST_F(WaylandWindowList, WithoutEitherSourceAReadFails)
{
    ::WaylandWindowList windows(nullptr, nullptr);
    EXPECT_FALSE(windows.activeApplication().has_value());
    EXPECT_FALSE(windows.runningApplications(QStringLiteral("us.zoom.xos")).has_value());
    EXPECT_FALSE(windows.windowTitles({ 1, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom") }).has_value());
    EXPECT_FALSE(windows.activate({ 1, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom") }).has_value());
}

// The text of the window in front, as its app tells it through AT-SPI, for the dictation's
// window context and the chat's screen context; a terminal that does not tell says why.
TEST_F(AtSpiWindowText, ReadsTheTextOfTheWindowInFrontOrSaysWhyNot)
{
    auto windows = std::make_shared<::WaylandWindowList>(toplevels, accessibility);
    ::AtSpiWindowText reader(windows, accessibility);
    const auto zenity = startZenity(QStringLiteral("Invoice notes"));
    ASSERT_TRUE(spinUntil([&] { return inFront(zenity->pid()); }, std::chrono::seconds(30)));
    std::expected<QString, PlatformError> text;
    EXPECT_TRUE(spinUntil(
        [&] {
            text = reader.frontmostWindowText();
            return text && text->contains(QStringLiteral("The quarterly invoice for Ørsted is due on Friday."));
        },
        std::chrono::seconds(30)))
        << (text ? text->toStdString() : text.error().localizedDescription.toStdString());
    EXPECT_TRUE(text && text->contains(QStringLiteral("Kubernetes rollout notes")));

    const auto terminal = startFoot(QStringLiteral("vs-terminal"), QStringLiteral("~/src"));
    ASSERT_TRUE(spinUntil([&] { return inFront(terminal->pid()); }, std::chrono::seconds(30)));
    EXPECT_TRUE(spinUntil(
        [&] {
            text = reader.frontmostWindowText();
            // (until the compositor's word of the new window arrives, zenity is still in front)
            return !text && text.error().localizedDescription.startsWith(QStringLiteral("vs-terminal"));
        },
        std::chrono::seconds(30)))
        << (text ? text->toStdString() : text.error().localizedDescription.toStdString());
    EXPECT_TRUE(text.error().localizedDescription.contains(QStringLiteral("accessibility bus")));
}

} // namespace waylandtest
