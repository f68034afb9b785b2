// The running applications of the headless session's X server: a helper window in a process of
// its own with the WM_CLASS class "zoom", normal and minimized.
#include "Platform/Linux/X11RunningApplications.h"
#include "Platform/Linux/X11WindowList.h"
#include "support/EventLoop.h"
#include "support/PasteTargetProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// This identifier is not what the window carries: its class is plain "zoom", and the service maps
// between the two.
const QString zoomID = QStringLiteral("us.zoom.xos");

// A test's own X connection for what the service does not do: find a process's window, minimize
// it, and read its state.
class XConnection {
public:
    XConnection()
        : display_(XOpenDisplay(nullptr))
    {
    }
    ~XConnection()
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Display* display() const { return display_; }

    // Reads a property as a list of 32-bit items. A missing property, another type or another item
    // size gives an empty list, so callers check for emptiness and not for errors.
    QList<unsigned long> longs(Window window, const char* property, Atom type) const
    {
        QList<unsigned long> values;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 4096 values are read. The False before the
        // type leaves the property in place.
        if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 4096, False, type, &actual,
                &format, &count, &after, &data)
                == Success
            && data != nullptr) {
            if (format == 32) {
                for (unsigned long i = 0; i < count; ++i) {
                    // Xlib delivers format 32 items as C longs, which take 8 bytes on 64-bit
                    // Linux; reading them as 32-bit integers would yield wrong values.
                    values.append(reinterpret_cast<unsigned long*>(data)[i]);
                }
            }
            // Xlib allocated the buffer, so it is freed here whatever its format was.
            XFree(data);
        }
        return values;
    }
    // The managed window of the process; 0 when none.
    unsigned long windowOf(qint64 pid) const
    {
        // The window manager keeps this list on the root window. The first window whose
        // _NET_WM_PID matches wins, and windows without that property are skipped.
        for (const unsigned long window : longs(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
            const auto owner = longs(window, "_NET_WM_PID", XA_CARDINAL);
            if (!owner.isEmpty() && qint64(owner.first()) == pid) {
                return window;
            }
        }
        return 0;
    }
    bool isHidden(unsigned long window) const
    {
        // The window manager sets this state on a minimized window, so it tells when the
        // minimizing has really happened.
        return longs(window, "_NET_WM_STATE", XA_ATOM).contains(XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False));
    }

private:
    Display* display_;
};

} // namespace

// A minimized meeting still counts as running, so the service has to find the window and its title
// in both states, while the visible window list drops it.
TEST(X11RunningApplications, ListsAZoomWindowAndItsTitleAlsoWhileMinimized)
{
    PasteTargetProcess zoom({ QStringLiteral("--window-class"), QStringLiteral("zoom"), QStringLiteral("--title"),
        QStringLiteral("Zoom Meeting") });
    ASSERT_TRUE(zoom.waitUntilReady());
    X11RunningApplications service;
    ASSERT_TRUE(service.isConnected());

    const auto running = service.runningApplications(zoomID);
    ASSERT_TRUE(running.has_value()) << running.error().reason.toStdString();
    // One window in one process gives exactly one entry.
    ASSERT_EQ(running->size(), 1);
    EXPECT_EQ(running->first().processID, zoom.pid());
    EXPECT_EQ(running->first().bundleIdentifier, zoomID);
    EXPECT_EQ(running->first().windowClass, QStringLiteral("zoom"));
    const auto titles = service.windowTitles(running->first());
    ASSERT_TRUE(titles.has_value());
    EXPECT_EQ(*titles, QStringList { QStringLiteral("Zoom Meeting") });

    // the paste code keeps the plain class
    X11WindowList windows;
    // The same window seen through X11WindowList: its identifier stays "zoom", so the mapping to
    // zoomID belongs to X11RunningApplications alone.
    const auto active = windows.activeApplication();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->bundleIdentifier, QStringLiteral("zoom"));

    XConnection x;
    const unsigned long window = x.windowOf(zoom.pid());
    ASSERT_NE(window, 0u);
    // This only asks the window manager, which acts in its own time; hence the wait for the hidden
    // state before the lists are read again.
    XIconifyWindow(x.display(), window, DefaultScreen(x.display()));
    XFlush(x.display());
    ASSERT_TRUE(spinUntil([&] { return x.isHidden(window); })) << "the window manager minimized the window";
    const auto visible = windows.windowList();
    // Windows are compared by number, as a title or class could also belong to another window.
    const bool listedAsVisible = std::any_of(visible.cbegin(), visible.cend(), [&](const QVariantMap& entry) {
        return entry.value(QLatin1String(WindowListService::Key::windowNumber)).toUInt() == window;
    });
    EXPECT_FALSE(listedAsVisible) << "the visible window list leaves it out";
    const auto minimized = service.runningApplications(zoomID);
    ASSERT_TRUE(minimized.has_value());
    ASSERT_EQ(minimized->size(), 1) << "a minimized Zoom still runs";
    const auto minimizedTitles = service.windowTitles(minimized->first());
    ASSERT_TRUE(minimizedTitles.has_value());
    EXPECT_EQ(*minimizedTitles, QStringList { QStringLiteral("Zoom Meeting") });
}

// Not running is a successful read with an empty list, which callers can tell from a failed read.
TEST(X11RunningApplications, AnApplicationThatIsNotRunningIsAnEmptyAnswer)
{
    X11RunningApplications service;
    ASSERT_TRUE(service.isConnected());
    const auto running = service.runningApplications(zoomID);
    ASSERT_TRUE(running.has_value());
    EXPECT_TRUE(running->isEmpty());
    // 4242424 is above 4194304, the highest process limit Linux allows, so no real process can
    // have it.
    const auto titles = service.windowTitles({ 4242424, zoomID, QStringLiteral("zoom") });
    ASSERT_TRUE(titles.has_value());
    EXPECT_TRUE(titles->isEmpty());
}

// No X server is expected on this display number. Each call then returns an error, where an empty
// list would wrongly say that the application isn't running.
TEST(X11RunningApplications, WithoutADisplayEveryReadFails)
{
    X11RunningApplications service(":4711");
    ASSERT_FALSE(service.isConnected());
    EXPECT_FALSE(service.runningApplications(zoomID).has_value());
    EXPECT_FALSE(service.windowTitles({ 1, zoomID, QStringLiteral("zoom") }).has_value());
    EXPECT_FALSE(service.activate({ 1, zoomID, QStringLiteral("zoom") }).has_value());
}

TEST(X11RunningApplications, ActivationBringsTheProcesssWindowToTheFront)
{
    PasteTargetProcess first(
        { QStringLiteral("--window-class"), QStringLiteral("zoom"), QStringLiteral("--no-refocus") });
    ASSERT_TRUE(first.waitUntilReady());
    PasteTargetProcess second({ QStringLiteral("--no-refocus") });
    ASSERT_TRUE(second.waitUntilReady());
    XConnection x;
    // 0 stands for no active window, and no real window has that number.
    const auto activeWindow = [&] {
        const auto active = x.longs(DefaultRootWindow(x.display()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.isEmpty() ? 0ul : active.first();
    };
    const unsigned long firstWindow = x.windowOf(first.pid());
    ASSERT_NE(firstWindow, 0u);
    // The second window has to be in front first; otherwise the first could already be active and
    // the test would pass without activate() doing anything.
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == x.windowOf(second.pid()); }));

    X11RunningApplications service;
    const auto sent = service.activate({ first.pid(), zoomID, QStringLiteral("zoom") });
    ASSERT_TRUE(sent.has_value()) << sent.error().reason.toStdString();
    // True says that a window was found and the request sent, not that the window is in front
    // already. The wait below checks that part.
    EXPECT_TRUE(*sent);
    EXPECT_TRUE(spinUntil([&] { return activeWindow() == firstWindow; }))
        << "the window manager made it the active window";

    // A process without a window is no error: the call succeeds and answers false.
    const auto none = service.activate({ 4242424, zoomID, QStringLiteral("zoom") });
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none) << "a process without a window";
}
