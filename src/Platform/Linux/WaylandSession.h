#pragma once
#include <QStringList>

struct wl_display;
struct wl_registry;
struct wl_seat;

// Whether this session is a Wayland desktop's, and what its compositor offers.
//
// A session counts as Wayland when XDG_SESSION_TYPE says "wayland", or when WAYLAND_DISPLAY is
// set and DISPLAY is not (a compositor started by hand). XWayland's DISPLAY in a Wayland session
// reaches only the X clients, so the desktop platform then takes the Wayland services.
struct WaylandSession {
    static bool isCurrent();

    // A connection of its own to the compositor, with the globals it announced. Each platform
    // service that speaks Wayland keeps one, on the thread that uses it.
    class Connection {
    public:
        Connection();
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        bool isConnected() const { return display_ != nullptr; }
        wl_display* display() const { return display_; }
        // The interface names of the announced globals.
        const QStringList& interfaces() const { return interfaces_; }
        bool offers(const char* interface) const { return interfaces_.contains(QLatin1String(interface)); }
        // Binds the first global of `interface` at `version` at most; nullptr when none.
        void* bind(const struct wl_interface* interface, unsigned version);
        // The first seat, bound on first use.
        wl_seat* seat();

    private:
        struct Global {
            unsigned name = 0;
            QString interface;
            unsigned version = 0;
        };
        static void onGlobal(void* data, wl_registry* registry, unsigned name, const char* interface, unsigned version);
        static void onGlobalRemove(void* data, wl_registry* registry, unsigned name);

        wl_display* display_ = nullptr;
        wl_registry* registry_ = nullptr;
        wl_seat* seat_ = nullptr;
        QList<Global> globals_;
        QStringList interfaces_;
    };
};
