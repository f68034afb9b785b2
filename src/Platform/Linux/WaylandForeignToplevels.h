#pragma once
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The other clients' windows as a wlroots compositor announces them to a task bar
// (zwlr_foreign_toplevel_manager_v1: sway, labwc, Hyprland, Wayfire, river): each window's title,
// app id and whether it is the activated one, and a request to activate a window. The protocol
// names no process: the pid of a window is for the caller to find (WaylandWindowList asks AT-SPI).
//
// A thread of its own with its own Wayland connection follows the announcements; toplevels()
// answers the state as of the compositor's last complete change, from any thread, without a
// round trip. The change handler runs on that thread after every complete change that altered
// the list (callers hop to their own thread). Unavailable (isAvailable() false, no toplevels)
// without a compositor or without the protocol, as on GNOME and KDE Plasma.
class WaylandForeignToplevels {
public:
    struct Toplevel {
        // Ours, counted from 1 in the order the compositor announced the windows.
        quint32 id = 0;
        QString title;
        QString appID;
        bool activated = false;
        bool minimized = false;
        friend bool operator==(const Toplevel&, const Toplevel&) = default;
    };

    WaylandForeignToplevels();
    ~WaylandForeignToplevels();
    WaylandForeignToplevels(const WaylandForeignToplevels&) = delete;
    WaylandForeignToplevels& operator=(const WaylandForeignToplevels&) = delete;

    // The compositor offers the protocol and the thread follows it.
    bool isAvailable() const;
    // Front to back: the activated window first, then the others by how recently they were
    // activated, the ones never activated last, newest first.
    QList<Toplevel> toplevels() const;
    // Asks the compositor to activate the window (raise it and give it the keyboard focus). False
    // when the window is gone or the compositor could not be asked; the compositor may still
    // refuse.
    bool activate(quint32 id);
    // Any thread; the handler runs on the toplevels' thread. An empty handler stops the calls.
    void setChangeHandler(std::function<void()> handler);

    // Waits (at most `timeoutMs`) until the compositor has answered every request made so far:
    // the list then holds what it announced before. False when it did not answer.
    bool sync(int timeoutMs = 2000);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};
