/*
 * Tells from the owner of one X selection whether a compositing manager runs, and signals when
 * that changes. The constructor reads the first state, then a thread waits for selection events
 * and posts each result to the main thread, which alone changes `running_` and emits the signal.
 * The destructor wakes the thread through the eventfd and joins it before the connection is
 * closed.
 */
#include "Platform/Linux/X11CompositingManager.h"

#include "Platform/Linux/X11EventWait.h"
#include "Platform/Linux/X11FixesDisplay.h"
#include "Support/MainThread.h"

#include <QPointer>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

struct X11CompositingManager::X {
    Display* display = nullptr;
    Atom selection = 0;
    int fixesEventBase = 0;
};

X11CompositingManager::X11CompositingManager()
    : x_(new X)
{
    x_->display = X11FixesDisplay::open(&x_->fixesEventBase);
    if (x_->display == nullptr) {
        return;
    }
    // On screen 0 the name is _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x_->display));
    x_->selection = XInternAtom(x_->display, name.c_str(), False);
    // events first, then the owner: a change between the two is not missed
    XFixesSelectSelectionInput(x_->display, DefaultRootWindow(x_->display), x_->selection,
        XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
            | XFixesSelectionClientCloseNotifyMask);
    running_ = XGetSelectionOwner(x_->display, x_->selection) != None;
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0) {
        thread_ = std::thread([this] { run(); });
    }
}

X11CompositingManager::~X11CompositingManager()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
    if (x_->display != nullptr) {
        XCloseDisplay(x_->display);
    }
    delete x_;
}

void X11CompositingManager::run()
{
    pthread_setname_np(pthread_self(), "CompositorWatch");
    Display* display = x_->display;
    const QPointer<X11CompositingManager> self(this);
    for (;;) {
        // The wait below sees only the socket, so events that Xlib has already queued must be
        // handled first.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != x_->fixesEventBase + XFixesSelectionNotify) {
                continue;
            }
            const auto* notify = reinterpret_cast<const XFixesSelectionNotifyEvent*>(&event);
            // a destroyed owner window or a closed owner client leaves the selection without owner
            const bool running = notify->subtype == XFixesSetSelectionOwnerNotify && notify->owner != None;
            MainThread::post(self, [running](X11CompositingManager& manager) {
                // When one manager takes over from another, the owner changes but the state does
                // not, and no signal is sent.
                if (manager.running_ != running) {
                    manager.running_ = running;
                    Q_EMIT manager.runningChanged(running);
                }
            });
        }
        // A wake and a lost connection both end the thread; after a loss the last known state
        // stays.
        if (X11EventWait::wait(ConnectionNumber(display), wakeFd_) != X11EventWait::Outcome::events) {
            return;
        }
    }
}
