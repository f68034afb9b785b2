#pragma once
#include "Platform/RunningApplicationsService.h"

#include <mutex>

typedef struct _XDisplay Display;

// The running applications through EWMH root properties, on an X connection of its own:
// - applications: the processes (_NET_WM_PID) of the managed windows (_NET_CLIENT_LIST,
//   minimized ones included) whose WM_CLASS class maps to the identifier asked for;
// - window titles: _NET_WM_NAME, else WM_NAME, of that process's windows in
//   _NET_CLIENT_LIST_STACKING order, top first;
// - activation: a _NET_ACTIVE_WINDOW request (as a pager sends it: a user's choice) for the
//   process's topmost window in _NET_CLIENT_LIST_STACKING.
// Without a display, or when the root's lists cannot be read, a call fails; a window that closes
// while it is read is left out.
class X11RunningApplications : public RunningApplicationsService {
public:
    // nullptr: $DISPLAY.
    explicit X11RunningApplications(const char* displayName = nullptr);
    ~X11RunningApplications() override;

    bool isConnected() const { return display_ != nullptr; }

    std::expected<QList<RunningApplication>, ReadFailure> runningApplications(const QString& bundleIdentifier) override;
    std::expected<QStringList, ReadFailure> windowTitles(const RunningApplication& application) override;
    std::expected<bool, ReadFailure> activate(const RunningApplication& application) override;

private:
    // The managed windows, bottom to top; the caller holds mutex_.
    std::expected<QList<unsigned long>, ReadFailure> stackingOrder();

    std::mutex mutex_;
    Display* display_ = nullptr;
    unsigned long root_ = 0;
};
