// The compositing manager of the headless session's X server (openbox, which composites
// nothing): none at first; a client that takes the compositor's selection plays one arriving,
// and its exit (the selection's window gone) plays one leaving.
#include "Platform/Linux/X11CompositingManager.h"

#include "support/EventLoop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>

using namespace std::chrono_literals;

namespace {

// A client of its own connection that owns `_NET_WM_CM_S<screen>` while it lives, as a
// compositing manager does.
struct PlayedCompositor {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;

    PlayedCompositor()
    {
        if (display == nullptr) {
            return;
        }
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
        const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
        XSetSelectionOwner(display, XInternAtom(display, name.c_str(), False), window, CurrentTime);
        XSync(display, False);
    }
    ~PlayedCompositor() { exit(); }
    void exit()
    {
        if (display != nullptr) {
            XCloseDisplay(display); // the owner client goes, and its window with it
            display = nullptr;
        }
    }
};

} // namespace

TEST(X11CompositingManager, FollowsACompositorArrivingAndLeaving)
{
    X11CompositingManager manager;
    ASSERT_TRUE(manager.isWatching());
    ASSERT_FALSE(manager.isRunning()) << "the headless session runs no compositor";
    QSignalSpy changes(&manager, &CompositingManager::runningChanged);

    PlayedCompositor compositor;
    ASSERT_NE(compositor.display, nullptr);
    ASSERT_TRUE(spinUntil([&] { return manager.isRunning(); }, 10s));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());

    compositor.exit();
    ASSERT_TRUE(spinUntil([&] { return !manager.isRunning(); }, 10s));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST(X11CompositingManager, ACompositorAlreadyRunningIsSeenAtOnce)
{
    PlayedCompositor compositor;
    ASSERT_NE(compositor.display, nullptr);
    X11CompositingManager manager;
    EXPECT_TRUE(manager.isRunning());
}
