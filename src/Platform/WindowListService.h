#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The desktop's top-level windows and which application is in front.
//
// Linux/X11: the active window is the root's _NET_ACTIVE_WINDOW; an application is identified by
// the class part of WM_CLASS (it stands in for a bundle identifier everywhere) and its process by
// _NET_WM_PID. activeApplication() and windowList() may be called from any thread (the window
// capture reads them on a background thread); the activation handler runs on the main thread.
class WindowListService {
public:
    // The frontmost application, as its active window tells it.
    struct ActiveApplication {
        qint64 processID = 0;
        // The class part of WM_CLASS ("konsole", "firefox"); the application's identifier.
        QString bundleIdentifier;
        // The Name of its desktop entry, or the WM_CLASS class when there is none.
        QString localizedName;
        // The active window itself.
        quint32 windowID = 0;
        QString windowTitle;
        // Root-relative frame of the active window; empty when unreadable.
        QRect windowFrame;
    };

    // Keys of one entry of windowList(); absent keys mean unreadable.
    struct Key {
        static constexpr const char* ownerPID = "ownerPID"; // qint64
        static constexpr const char* layer = "layer"; // int: 0 normal, >0 docks/notifications/above
        static constexpr const char* alpha = "alpha"; // double 0..1
        static constexpr const char* windowNumber = "windowNumber"; // quint32
        static constexpr const char* bounds = "bounds"; // QVariantMap X, Y, Width, Height (root-relative)
        static constexpr const char* ownerName = "ownerName"; // WM_CLASS class
        static constexpr const char* name = "name"; // window title
    };

    virtual ~WindowListService() = default;

    // nullopt without an active window or when the active window has no WM_CLASS.
    virtual std::optional<ActiveApplication> activeApplication() = 0;
    // Viewable, not hidden top-level windows, front to back, each with the keys above.
    virtual QList<QVariantMap> windowList() = 0;
    // Called on the main thread whenever the active window changes.
    virtual void setActivationHandler(std::function<void()> handler) = 0;
    // The same window list on a connection of its own, for reads from one thread that must not
    // wait behind this one's other readers; it tells of no activation changes. Make it on the
    // thread that reads it (opening a connection waits on the window system). nullptr where the
    // service has no connection to open: read this one.
    virtual std::unique_ptr<WindowListService> openSeparateReader() { return nullptr; }
};
