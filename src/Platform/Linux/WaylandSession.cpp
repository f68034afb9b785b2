/*
 * Decides from the environment whether the session is Wayland, and holds a compositor connection
 * whose globals are read while it is constructed. The constructor connects, listens to the
 * registry and waits one round trip, so onGlobal() has filled globals_ before anyone can call
 * bind(). bind() looks its interface up in that list, and seat() keeps what it bound. When
 * connecting fails, display_ and registry_ stay null and both return nullptr.
 */
#include "Platform/Linux/WaylandSession.h"

#include <QByteArray>

#include <wayland-client.h>

#include <algorithm>

bool WaylandSession::isCurrent()
{
    if (qgetenv("XDG_SESSION_TYPE") == "wayland") {
        return true;
    }
    // With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 this is false; such a session counts only
    // through XDG_SESSION_TYPE.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY");
}

WaylandSession::Connection::Connection()
{
    // Without a name wl_display_connect(nullptr) would try the default socket, wayland-0.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return;
    }
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        return;
    }
    // Static because libwayland keeps the pointer to the listener and does not copy it.
    static const wl_registry_listener listener { &Connection::onGlobal, &Connection::onGlobalRemove };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    if (wl_display_roundtrip(display_) < 0) {
        wl_registry_destroy(registry_);
        registry_ = nullptr;
        wl_display_disconnect(display_);
        display_ = nullptr;
    }
}

WaylandSession::Connection::~Connection()
{
    if (display_ == nullptr) {
        return;
    }
    // Proxies go before the display they belong to, and the flush sends what is still buffered.
    if (seat_ != nullptr) {
        wl_seat_destroy(seat_);
    }
    wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void WaylandSession::Connection::onGlobal(
    void* data, wl_registry*, unsigned name, const char* interface, unsigned version)
{
    auto* self = static_cast<Connection*>(data);
    self->globals_.append({ name, QString::fromLatin1(interface), version });
    self->interfaces_.append(QString::fromLatin1(interface));
}

void WaylandSession::Connection::onGlobalRemove(void* data, wl_registry*, unsigned name)
{
    auto* self = static_cast<Connection*>(data);
    self->globals_.removeIf([name](const Global& global) { return global.name == name; });
}

void* WaylandSession::Connection::bind(const wl_interface* interface, unsigned version)
{
    if (registry_ == nullptr) {
        return nullptr;
    }
    for (const Global& global : globals_) {
        if (global.interface == QLatin1String(interface->name)) {
            // Binding above the announced version is a protocol error that ends the connection.
            return wl_registry_bind(registry_, global.name, interface, std::min(version, global.version));
        }
    }
    return nullptr;
}

wl_seat* WaylandSession::Connection::seat()
{
    if (seat_ == nullptr) {
        seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
    }
    return seat_;
}
