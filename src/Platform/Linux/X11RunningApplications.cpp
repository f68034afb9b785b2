#include "Platform/Linux/X11RunningApplications.h"

#include "Meeting/MeetingAppIdentity.h"
#include "Platform/Linux/X11QuietErrors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>

namespace {

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// The 32-bit items of a property; none when the request failed or the property has another form.
std::optional<QList<unsigned long>> longProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 65536, False, type, &actualType, &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    QList<unsigned long> values;
    if (data != nullptr) {
        if (actualType == type && format == 32) {
            const auto* items = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                values.append(items[i]);
            }
        }
        XFree(data);
    }
    if (actualType != type) {
        return std::nullopt;
    }
    return values;
}

QString textProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString text;
    if (XGetWindowProperty(display, window, property, 0, 65536, False, type, &actualType, &format, &count, &after, &data) == Success
        && data != nullptr) {
        if (format == 8) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        }
        XFree(data);
    }
    return text;
}

QString windowClass(Display* display, Window window)
{
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display, window, &hint) == 0) {
        return {};
    }
    const QString result = QString::fromLocal8Bit(hint.res_class);
    if (hint.res_name != nullptr) {
        XFree(hint.res_name);
    }
    if (hint.res_class != nullptr) {
        XFree(hint.res_class);
    }
    return result;
}

std::optional<qint64> processID(Display* display, Window window)
{
    const auto pid = longProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL);
    if (!pid || pid->isEmpty()) {
        return std::nullopt;
    }
    return qint64(pid->first());
}

}  // namespace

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
        return std::unexpected(ReadFailure{QStringLiteral("no X display")});
    }
    const std::lock_guard lock(mutex_);
    const auto clients = longProperty(display_, root_, atom(display_, "_NET_CLIENT_LIST"), XA_WINDOW);
    if (!clients) {
        return std::unexpected(ReadFailure{QStringLiteral("the window manager's client list could not be read")});
    }
    QList<RunningApplication> applications;
    for (const unsigned long window : *clients) {
        const QString windowClassName = windowClass(display_, window);
        if (windowClassName.isEmpty() || MeetingAppIdentity::bundleIdentifier(windowClassName) != bundleIdentifier) {
            continue;
        }
        const auto pid = processID(display_, window);
        if (!pid) {
            continue;
        }
        const bool known = std::any_of(applications.cbegin(), applications.cend(),
                                       [&](const RunningApplication& application) { return application.processID == *pid; });
        if (!known) {
            applications.append(RunningApplication{*pid, bundleIdentifier, windowClassName});
        }
    }
    return applications;
}

std::expected<QList<unsigned long>, RunningApplicationsService::ReadFailure> X11RunningApplications::stackingOrder()
{
    if (display_ == nullptr) {
        return std::unexpected(ReadFailure{QStringLiteral("no X display")});
    }
    auto stacking = longProperty(display_, root_, atom(display_, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (!stacking) {
        return std::unexpected(ReadFailure{QStringLiteral("the window manager's stacking list could not be read")});
    }
    return std::move(*stacking);
}

std::expected<QStringList, RunningApplicationsService::ReadFailure> X11RunningApplications::windowTitles(const RunningApplication& application)
{
    const std::lock_guard lock(mutex_);
    const auto stacking = stackingOrder();
    if (!stacking) {
        return std::unexpected(stacking.error());
    }
    const Atom netName = atom(display_, "_NET_WM_NAME");
    const Atom utf8 = atom(display_, "UTF8_STRING");
    QStringList titles;
    for (auto it = stacking->crbegin(); it != stacking->crend(); ++it) {
        if (processID(display_, *it) != application.processID) {
            continue;
        }
        QString title = textProperty(display_, *it, netName, utf8);
        if (title.isEmpty()) {
            title = textProperty(display_, *it, XA_WM_NAME, XA_STRING);
        }
        if (!title.isEmpty()) {
            titles.append(title);
        }
    }
    return titles;
}

std::expected<bool, RunningApplicationsService::ReadFailure> X11RunningApplications::activate(const RunningApplication& application)
{
    const std::lock_guard lock(mutex_);
    const auto stacking = stackingOrder();
    if (!stacking) {
        return std::unexpected(stacking.error());
    }
    const auto topmost = std::find_if(stacking->crbegin(), stacking->crend(),
                                      [&](unsigned long window) { return processID(display_, window) == application.processID; });
    if (topmost == stacking->crend()) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.serial = 0;
    event.xclient.send_event = True;
    event.xclient.display = display_;
    event.xclient.window = *topmost;
    event.xclient.message_type = atom(display_, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager, i.e. the user's own choice
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    const Status sent = XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
    if (sent == 0) {
        return std::unexpected(ReadFailure{QStringLiteral("the activation request could not be sent")});
    }
    return true;
}
