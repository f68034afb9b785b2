#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Calls on the desktop portal (org.freedesktop.portal.Desktop on the session bus), the way a
// Wayland desktop hands out what a sandboxed or unprivileged app may not take itself: shortcuts,
// synthetic input, screenshots.
//
// Most portal methods answer with a request object at once and with the outcome later, in that
// request's Response signal: request() subscribes to the signal on the path the portal will use
// (derived from our bus name and a handle token of our own) before it calls, so that a fast
// answer is not missed, and hands the outcome to `done` once. Nothing blocks: every call is
// asynchronous and its answer comes through the event loop of `context`'s thread (the main
// thread where the app uses it). Destroying `context` drops the pending answers.
struct DesktopPortal {
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

    struct Response {
        // False when the portal could not be called (no portal, no such method, an error reply):
        // `error` says why. True when it answered in the Response signal.
        bool answered = false;
        // 0 granted, 1 cancelled by the user, 2 ended otherwise.
        uint code = 2;
        QVariantMap results;
        QString error;

        bool granted() const { return answered && code == 0; }
        // What went wrong, in a line for the log and the windows; empty when granted.
        QString failure() const;
    };
    using Done = std::function<void(const Response&)>;

    // Calls `method` of `interface` with `arguments`, then `options` (with our handle_token
    // added), and waits for the request's Response.
    static void request(QDBusConnection bus, const QString& interface, const QString& method,
        const QVariantList& arguments, QVariantMap options, QObject* context, Done done);

    // The interface's "version" property; nullopt when the portal does not offer it (or none
    // answers on the bus).
    static void version(
        QDBusConnection bus, const QString& interface, QObject* context, std::function<void(std::optional<uint>)> done);

    // A handle in a portal's results (an object path, or a string from older portals) as text.
    static QString objectPathText(const QVariant& value);
    // A fresh token for a request or session handle ("vorntsaffel_<n>").
    static QString newToken();
    // The object path of a request (kind "request") or session (kind "session") the portal makes
    // for `token` of this connection.
    static QString handlePath(const QDBusConnection& bus, const QString& kind, const QString& token);
};
