#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>

// The applications running on the desktop as the meeting code looks at them: which processes of
// an application are running, and the titles of their windows.
//
// A read that could not be made (no display, a failed query) is a failure, never an empty
// answer: "no such application" and "no titles" are answers, "could not read" is not.
//
// Linux/X11: an application is a process owning managed top-level windows (_NET_CLIENT_LIST,
// _NET_WM_PID, WM_CLASS), minimized ones included; its identifier is the WM_CLASS class mapped
// through MeetingAppIdentity. Any thread: each read waits on the display server, so callers
// read off the main thread.
class RunningApplicationsService {
public:
    struct RunningApplication {
        qint64 processID = 0;
        // The identifier the meeting code knows it by ("us.zoom.xos"), else the WM_CLASS class.
        QString bundleIdentifier;
        // The class part of WM_CLASS.
        QString windowClass;
        friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
    };

    // Why the desktop could not be read.
    struct ReadFailure {
        QString reason;
    };

    virtual ~RunningApplicationsService() = default;

    // The running processes of the application with this identifier, in the order their first
    // window appears among the managed windows; empty when none runs.
    virtual std::expected<QList<RunningApplication>, ReadFailure> runningApplications(const QString& bundleIdentifier)
        = 0;
    // The titles of the application's windows, front to back (windows without a title give none).
    virtual std::expected<QStringList, ReadFailure> windowTitles(const RunningApplication& application) = 0;
    // Asks for the application's most recent window to become the active one (raised, with the
    // keyboard focus); only processID counts. True once the request went out, false when the
    // process has no window. The window manager may still refuse.
    virtual std::expected<bool, ReadFailure> activate(const RunningApplication& application) = 0;
};
