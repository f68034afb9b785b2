#pragma once
#include "Platform/WindowListService.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <mutex>

class QSocketNotifier;
typedef struct _XDisplay Display;

// The X11 window list and active window through EWMH root properties, on a connection of its
// own, created on the main thread; the reads lock it, so they may come from any thread:
// - active application: _NET_ACTIVE_WINDOW, its WM_CLASS (class part = identifier), _NET_WM_PID,
//   title (_NET_WM_NAME or WM_NAME), root-relative frame; the display name from the desktop
//   entry whose StartupWMClass or file name matches the class, else the class;
// - window list, front to back: _NET_CLIENT_LIST_STACKING reversed; only viewable windows that
//   are not _NET_WM_STATE_HIDDEN; desktop windows left out; layer 0 for normal windows, higher for
//   above-state, docks and notifications; alpha from _NET_WM_WINDOW_OPACITY;
// - activation: PropertyNotify of _NET_ACTIVE_WINDOW on the root window (not for a separate
//   reader, which selects no events and has no socket notifier: any thread may make one).
class X11WindowList : public WindowListService {
public:
    enum class Activation { watched, notWatched };

    // nullptr: $DISPLAY.
    explicit X11WindowList(const char* displayName = nullptr, Activation activation = Activation::watched);
    ~X11WindowList() override;

    bool isConnected() const { return display_ != nullptr; }

    std::optional<ActiveApplication> activeApplication() override;
    QList<QVariantMap> windowList() override;
    void setActivationHandler(std::function<void()> handler) override;
    std::unique_ptr<WindowListService> openSeparateReader() override;

    // The Name of the desktop entry for a WM_CLASS class; empty when none matches.
    static QString desktopEntryName(const QString& windowClass);

private:
    void drainEvents();
    // Replies may have pulled events into Xlib's queue, where the socket notifier cannot see them.
    void drainEventsLater();

    // Guards display_: Xlib's connection belongs to one thread at a time.
    std::mutex mutex_;
    // as given (empty: $DISPLAY), for a separate reader
    QByteArray displayName_;
    Display* display_ = nullptr;
    unsigned long root_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> activationHandler_;
};
