/*
 * Answers from the window manager's lists on the root window, then asks the listed windows for
 * their class, process or title. runningApplications turns windows into a list of processes;
 * windowTitles and activate take such an entry back and find its windows again by process ID, so
 * no window is remembered between calls. mutex_ is held while a call talks to the server, which
 * keeps the requests of different threads on the one connection apart.
 */
#include "Platform/Linux/X11RunningApplications.h"

#include "Platform/Linux/X11QuietErrors.h"
#include "Platform/MeetingAppIdentity.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// after Qt: Xlib defines macros that clash with Qt names
#include "Platform/Linux/X11WindowProperties.h"

#include <algorithm>
#include <optional>

namespace {
using Properties = X11WindowProperties;
} // namespace

X11RunningApplications::X11RunningApplications(const char* displayName)
{
    X11QuietErrors::install();
    display_ = XOpenDisplay(displayName);
    if (display_ != nullptr) {
        root_ = DefaultRootWindow(display_);
    }
}

X11RunningApplications::~X11RunningApplications()
{
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

std::expected<QList<RunningApplicationsService::RunningApplication>, RunningApplicationsService::ReadFailure>
X11RunningApplications::runningApplications(const QString& bundleIdentifier)
{
    if (display_ == nullptr) {
        return std::unexpected(ReadFailure { QStringLiteral("no X display") });
    }
    const std::lock_guard lock(mutex_);
    // An unreadable list is a failure; a readable list without a match gives an empty result.
    const auto clients = Properties::longs(display_, root_, Properties::atom(display_, "_NET_CLIENT_LIST"), XA_WINDOW);
    if (!clients) {
        return std::unexpected(ReadFailure { QStringLiteral("the window manager's client list could not be read") });
    }
    QList<RunningApplication> applications;
    for (const unsigned long window : *clients) {
        // A window without a readable class, for example one that has just closed, ends up with an
        // empty name and is skipped.
        const QString windowClassName
            = Properties::classHint(display_, window).value_or(Properties::ClassHint()).windowClass;
        if (windowClassName.isEmpty() || MeetingAppIdentity::bundleIdentifier(windowClassName) != bundleIdentifier) {
            continue;
        }
        const auto pid = Properties::processID(display_, window);
        if (!pid) {
            continue;
        }
        // One process can own several windows: it is listed once, with the class name of its first
        // matching window in the client list.
        const bool known = std::any_of(applications.cbegin(), applications.cend(),
            [&](const RunningApplication& application) { return application.processID == *pid; });
        if (!known) {
            applications.append(RunningApplication { *pid, bundleIdentifier, windowClassName });
        }
    }
    return applications;
}

std::expected<QList<unsigned long>, RunningApplicationsService::ReadFailure> X11RunningApplications::stackingOrder()
{
    // This test also covers windowTitles and activate, which call here before they use display_.
    if (display_ == nullptr) {
        return std::unexpected(ReadFailure { QStringLiteral("no X display") });
    }
    auto stacking
        = Properties::longs(display_, root_, Properties::atom(display_, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (!stacking) {
        return std::unexpected(ReadFailure { QStringLiteral("the window manager's stacking list could not be read") });
    }
    return std::move(*stacking);
}

std::expected<QStringList, RunningApplicationsService::ReadFailure> X11RunningApplications::windowTitles(
    const RunningApplication& application)
{
    const std::lock_guard lock(mutex_);
    const auto stacking = stackingOrder();
    if (!stacking) {
        return std::unexpected(stacking.error());
    }
    QStringList titles;
    for (auto it = stacking->crbegin(); it != stacking->crend(); ++it) {
        // A window without a process ID compares unequal to any ID, so it is passed over.
        if (Properties::processID(display_, *it) != application.processID) {
            continue;
        }
        const QString title = Properties::title(display_, *it);
        if (!title.isEmpty()) {
            titles.append(title);
        }
    }
    return titles;
}

std::expected<bool, RunningApplicationsService::ReadFailure> X11RunningApplications::activate(
    const RunningApplication& application)
{
    const std::lock_guard lock(mutex_);
    const auto stacking = stackingOrder();
    if (!stacking) {
        return std::unexpected(stacking.error());
    }
    const auto topmost = std::find_if(stacking->crbegin(), stacking->crend(),
        [&](unsigned long window) { return Properties::processID(display_, window) == application.processID; });
    // False means that the process has no window in the list; errors are kept for requests that
    // fail.
    if (topmost == stacking->crend()) {
        return false;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.serial = 0;
    event.xclient.send_event = True;
    event.xclient.display = display_;
    // The event is sent to the root window, so this field is what names the window to activate.
    event.xclient.window = *topmost;
    event.xclient.message_type = Properties::atom(display_, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source: a pager, i.e. the user's own choice
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    // The window manager selects substructure events on the root, so this mask is how the message
    // reaches it.
    const Status sent = XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // No reply is read here, so without the flush the request could stay in Xlib's buffer. The
    // result true therefore means sent, not that the window came to the front.
    XFlush(display_);
    if (sent == 0) {
        return std::unexpected(ReadFailure { QStringLiteral("the activation request could not be sent") });
    }
    return true;
}
