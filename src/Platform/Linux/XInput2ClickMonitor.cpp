/*
 * Listens for raw button presses on a background thread and hands each press of button 1 to a
 * handler on the main thread. Installing a monitor creates a token, whose thread opens the
 * connection, selects the events and then alternates between draining Xlib's queue and waiting on
 * the connection and an eventfd. Thread, token and posted presses share one delivery record, which
 * outlives the token as long as a posted press still refers to it. Destroying the token marks that
 * record first, then wakes and joins the thread.
 */
#include "Platform/Linux/XInput2ClickMonitor.h"

#include "Platform/Linux/X11EventWait.h"
#include "Platform/Linux/X11QuietErrors.h"
#include "Support/MainThread.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdint>
#include <cstdio>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// What the listening thread and the posted presses share with the token; `removed` is read and
// written on the main thread only.
struct ClickDelivery {
    // Set before the thread starts and not changed afterwards, so the thread can share the record
    // without a lock.
    std::function<void()> handler;
    bool removed = false;
};

void reportClickMonitorFailure(const char* reason)
{
    std::fprintf(stderr, "XInput2ClickMonitor: no global clicks: %s\n", reason);
}

// Selects raw button presses of every master pointer on the root window. Null (and a line on
// standard error) when the server cannot give them.
Display* openClickDisplay(const QByteArray& name, int* xinputOpcode)
{
    if (name.isEmpty()) {
        reportClickMonitorFailure("no X display");
        return nullptr;
    }
    Display* display = XOpenDisplay(name.constData());
    if (display == nullptr) {
        reportClickMonitorFailure("cannot connect to the X display");
        return nullptr;
    }
    int firstEvent = 0;
    int firstError = 0;
    int geOpcode = 0;
    int major = 2;
    int minor = 2;
    // The opcode found here is what listenForClicks() later compares with each event's extension.
    // XIQueryVersion replaces the requested 2.2 with what the server supports: 2.1 passes, 2.0 is
    // refused.
    if (!XQueryExtension(display, "XInputExtension", xinputOpcode, &firstEvent, &firstError)
        || !XQueryExtension(display, "Generic Event Extension", &geOpcode, &firstEvent, &firstError)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        reportClickMonitorFailure("the X server lacks XInput 2.1");
        XCloseDisplay(display);
        return nullptr;
    }
    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    // One bit per event type: XI_RawButtonPress is 15, so this sets bit 7 of byte 1.
    XISetMask(maskBits, XI_RawButtonPress);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(maskBits);
    mask.mask = maskBits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Sends the selection and waits until the server has handled it; False keeps events that
    // arrive meanwhile in the queue.
    XSync(display, False);
    return display;
}

void listenForClicks(const QByteArray& name, int wakeFd, const std::shared_ptr<ClickDelivery>& delivery)
{
    int xinputOpcode = 0;
    Display* display = openClickDisplay(name, &xinputOpcode);
    if (display == nullptr) {
        return;
    }
    const int connection = ConnectionNumber(display);
    bool interrupted = false;
    while (!interrupted) {
        // The queue has to be empty before the wait: events Xlib has already read no longer make
        // the socket readable and would sit there until the next one.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            // The event data is fetched last, only for XInput events; when that fails there is
            // nothing to free, so skipping XFreeEventData is right.
            if (cookie->type != GenericEvent || cookie->extension != xinputOpcode || !XGetEventData(display, cookie)) {
                continue;
            }
            if (cookie->evtype == XI_RawButtonPress
                && static_cast<const XIRawEvent*>(cookie->data)->detail == Button1) {
                // The post holds its own reference to the record. A press still queued when the
                // token goes finds `removed` set and does not call the handler.
                MainThread::post([delivery] {
                    if (!delivery->removed && delivery->handler) {
                        delivery->handler();
                    }
                });
            }
            XFreeEventData(display, cookie);
        }
        const X11EventWait::Outcome outcome = X11EventWait::wait(connection, wakeFd);
        if (outcome == X11EventWait::Outcome::closed) {
            break;
        }
        // Any outcome other than closed or woken leads back to draining the queue.
        interrupted = outcome == X11EventWait::Outcome::woken;
    }
    XCloseDisplay(display);
}

class XInput2ClickToken final : public GlobalClickMonitor::Token {
public:
    XInput2ClickToken(QByteArray display, std::function<void()> handler)
        : delivery_(std::make_shared<ClickDelivery>())
        , wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        delivery_->handler = std::move(handler);
        if (wakeFd_ < 0) {
            reportClickMonitorFailure("no eventfd");
            return;
        }
        // The thread gets copies of the descriptor and the shared pointer and never touches the
        // token itself.
        thread_ = std::thread([display = std::move(display), wakeFd = wakeFd_, delivery = delivery_] {
            listenForClicks(display, wakeFd, delivery);
        });
    }

    ~XInput2ClickToken() override
    {
        // Set before the join, so presses posted while the thread is ending are dropped as well.
        delivery_->removed = true;
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // The eventfd stays readable until it is read, so a wake written before the thread
            // reaches its wait is not lost.
            [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
            thread_.join();
        }
        // Closed only after the join, because the thread waits on this descriptor until it ends.
        if (wakeFd_ >= 0) {
            ::close(wakeFd_);
        }
    }

    XInput2ClickToken(const XInput2ClickToken&) = delete;
    XInput2ClickToken& operator=(const XInput2ClickToken&) = delete;

private:
    std::shared_ptr<ClickDelivery> delivery_;
    int wakeFd_ = -1;
    std::thread thread_;
};

} // namespace

// DISPLAY is read once, here; later changes to the environment do not affect monitors installed
// afterwards.
XInput2ClickMonitor::XInput2ClickMonitor(QByteArray display)
    : display_(display.isEmpty() ? qgetenv("DISPLAY") : std::move(display))
{
}

std::unique_ptr<GlobalClickMonitor::Token> XInput2ClickMonitor::installLeftMouseDownMonitor(
    std::function<void()> handler)
{
    X11QuietErrors::install();
    return std::make_unique<XInput2ClickToken>(display_, std::move(handler));
}
