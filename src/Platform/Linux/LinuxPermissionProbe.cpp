/*
 * Answers each permission question by trying the thing itself: it connects to the sound server,
 * pings the accessibility bus, opens the key listener, reads a pixel from the X server, and looks
 * up the secret service. Nothing is cached, so a later call sees what has changed since, and the
 * calls block while they wait, within options_.timeoutMs for the D-Bus calls. Yes-or-no answers
 * and problem texts are built on each other: microphone and input monitoring derive the answer
 * from an empty text, accessibility and screen capture derive the text from the answer. The two
 * small connection classes close what a check opened on every return path.
 */
#include "Platform/Linux/LinuxPermissionProbe.h"

#include "Platform/Linux/PulseAudioConnection.h"
#include "Platform/Linux/X11QuietErrors.h"
#include "Platform/Linux/XInput2KeyEventSource.h"

#include <QDBusConnectionInterface>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace {

// A connection to the session bus given by address (or the default one), closed at the end.
class BusConnection {
public:
    // An empty address leaves name_ empty, which stands for the shared session bus throughout this
    // class. Otherwise the UUID keeps the name unique, as Qt keeps connections in a process-wide
    // table by name and would hand back an existing one.
    explicit BusConnection(const QString& address)
        : name_(address.isEmpty() ? QString() : QStringLiteral("vs-permission-probe-") + QUuid::createUuid().toString())
    {
        if (!address.isEmpty()) {
            QDBusConnection::connectToBus(address, name_);
        }
    }
    ~BusConnection()
    {
        // The shared session bus is left open, since other code in the process uses it too.
        if (!name_.isEmpty()) {
            QDBusConnection::disconnectFromBus(name_);
        }
    }
    QDBusConnection connection() const
    {
        // If connectToBus() failed, this gives a connection whose isConnected() is false, so
        // callers need to check that and nothing else.
        return name_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name_);
    }

private:
    QString name_;
};

// Holds an X connection of its own for one check; display is null when the server could not be
// reached, which the caller must test before use.
struct DisplayConnection {
    explicit DisplayConnection(const QByteArray& name)
    {
        // Xlib's default error handler ends the process on a protocol error, so this comes before
        // the first request on the new connection.
        X11QuietErrors::install();
        display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    }
    ~DisplayConnection()
    {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
    Display* display = nullptr;
};

} // namespace

LinuxPermissionProbe::LinuxPermissionProbe()
    : LinuxPermissionProbe(Options {})
{
}

LinuxPermissionProbe::LinuxPermissionProbe(Options options)
    : options_(std::move(options))
{
}

bool LinuxPermissionProbe::microphoneReachable()
{
    return microphoneProblem().isEmpty();
}

QString LinuxPermissionProbe::microphoneProblem()
{
    // The timeout is converted from milliseconds to microseconds: the default 2000 becomes
    // 2,000,000.
    auto pulse = PulseAudioConnection::open(QString::fromUtf8(options_.pulseServer), "VorntSaffel permission check",
        pa_usec_t(options_.timeoutMs) * PA_USEC_PER_MSEC);
    if (!pulse) {
        return QStringLiteral("No sound server answers (%1). Start PulseAudio or PipeWire's Pulse server, for example "
                              "with \"systemctl --user start pipewire-pulse\" or \"pulseaudio --start\".")
            .arg(pulse.error());
    }
    const auto sources = (*pulse)->sources();
    if (!sources) {
        return QStringLiteral("The sound server does not list its input devices.");
    }
    // A real input, not the monitor of an output.
    if (std::ranges::none_of(*sources, [](const auto& source) { return !source.isMonitor; })) {
        // An empty list ends here too, because none_of is true when there is nothing to test.
        return QStringLiteral("The sound server has no input device. Connect a microphone, or enable it in your "
                              "sound settings (pavucontrol).");
    }
    return {};
}

// Works in two steps: the session bus is asked for the accessibility bus's address, then that bus
// is connected to and pinged. Each of the two calls may block for the whole timeout, so with the
// default of 2000 ms they can take 4 seconds together.
bool LinuxPermissionProbe::accessibilityAvailable()
{
    BusConnection bus(options_.sessionBusAddress);
    if (!bus.connection().isConnected()) {
        return false;
    }
    const QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = bus.connection().call(request, QDBus::Block, options_.timeoutMs);
    // An empty address in a valid reply counts as no accessibility bus.
    if (!address.isValid() || address.value().isEmpty()) {
        return false;
    }
    // The accessibility bus itself must answer.
    const QString name = QStringLiteral("vs-a11y-probe-") + QUuid::createUuid().toString();
    bool answers = false;
    {
        // Kept in its own block so that this handle is gone before disconnectFromBus(): Qt closes
        // a connection only when the last object referring to it has been destroyed.
        QDBusConnection a11y = QDBusConnection::connectToBus(address.value(), name);
        if (a11y.isConnected()) {
            const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer"),
                QStringLiteral("Ping"));
            // An error or a timeout comes back as an ErrorMessage, so just a real reply counts.
            answers = a11y.call(ping, QDBus::Block, options_.timeoutMs).type() == QDBusMessage::ReplyMessage;
        }
    }
    // Also needed when the connection failed, to take the name out of Qt's table.
    QDBusConnection::disconnectFromBus(name);
    return answers;
}

QString LinuxPermissionProbe::accessibilityProblem()
{
    if (accessibilityAvailable()) {
        return {};
    }
    return QStringLiteral("The desktop accessibility service (AT-SPI) does not answer. Install the at-spi2-core "
                          "package, turn on assistive technologies in your desktop settings, and log in again.");
}

// Returns nothing and ignores the reply; whether the service now answers has to be asked with
// accessibilityAvailable().
void LinuxPermissionProbe::enableAccessibility()
{
    BusConnection bus(options_.sessionBusAddress);
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Set expects its third argument as a D-Bus variant. A plain bool would be sent as type b
    // instead of v, and the signature would not match.
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(true));
    bus.connection().call(message, QDBus::Block, options_.timeoutMs);
}

bool LinuxPermissionProbe::inputMonitoringAvailable()
{
    return inputMonitoringProblem().isEmpty();
}

bool LinuxPermissionProbe::waylandSession()
{
    return XInput2KeyEventSource::Environment::current().waylandSession;
}

QString LinuxPermissionProbe::inputMonitoringProblem()
{
    // the same test as the key-chord listener's own start
    XInput2KeyEventSource::Environment environment = XInput2KeyEventSource::Environment::current();
    // Replaces the display alone; whether this is a Wayland session still comes from the real
    // environment.
    if (!options_.display.isEmpty()) {
        environment.display = options_.display;
    }
    XInput2KeyEventSource source(environment);
    QString failure;
    // Opened just as a trial: source is local and goes away on return.
    if (source.open(&failure)) {
        return {};
    }
    // Asked before the display, because a Wayland session usually has DISPLAY set as well, for
    // XWayland, and the other texts would mislead there.
    if (environment.waylandSession) {
        return QStringLiteral("This is a Wayland session: applications cannot see global keys there. Log out and "
                              "choose an X11 (Xorg) session at the login screen.");
    }
    if (environment.display.isEmpty()) {
        return QStringLiteral(
            "There is no X11 session (DISPLAY is not set). Run VorntSaffel in an X11 desktop session.");
    }
    return QStringLiteral("The key chord cannot be read: %1. The X server needs the XInput 2.1 extension (any current "
                          "Xorg has it).")
        .arg(failure);
}

bool LinuxPermissionProbe::screenCaptureAllowed()
{
    DisplayConnection connection(options_.display);
    if (connection.display == nullptr) {
        return false;
    }
    // One pixel at the root window's top left corner is enough to tell whether reading works; a
    // refused read gives null.
    XImage* image
        = XGetImage(connection.display, DefaultRootWindow(connection.display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    // The image is allocated on the client's side and is not freed by closing the display.
    XDestroyImage(image);
    return true;
}

QString LinuxPermissionProbe::screenCaptureProblem()
{
    if (screenCaptureAllowed()) {
        return {};
    }
    return QStringLiteral("The window contents cannot be read from the X server. Run VorntSaffel in an X11 session.");
}

QString LinuxPermissionProbe::secretStoreProblem()
{
    BusConnection bus(options_.sessionBusAddress);
    // The interface object belongs to the connection, so bus must outlive names.
    QDBusConnectionInterface* names = bus.connection().isConnected() ? bus.connection().interface() : nullptr;
    const QString service = QStringLiteral("org.freedesktop.secrets");
    if (names != nullptr) {
        if (names->isServiceRegistered(service).value()) {
            return {};
        }
        // A service that is not running yet but can be activated is enough, as the bus starts it
        // on first use. A failed query gives an empty list and falls through to the message.
        if (names->activatableServiceNames().value().contains(service)) {
            return {};
        }
    }
    return QStringLiteral("No Secret Service answers on the session bus, so API keys cannot be stored. Install and "
                          "start gnome-keyring (or KeePassXC with its Secret Service integration).");
}
