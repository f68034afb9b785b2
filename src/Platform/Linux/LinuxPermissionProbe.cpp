#include "Platform/Linux/LinuxPermissionProbe.h"

#include "Platform/Linux/PulseAudioConnection.h"
#include "Platform/Linux/X11QuietErrors.h"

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
    explicit BusConnection(const QString& address)
        : name_(address.isEmpty() ? QString() : QStringLiteral("vs-permission-probe-") + QUuid::createUuid().toString())
    {
        if (!address.isEmpty()) {
            QDBusConnection::connectToBus(address, name_);
        }
    }
    ~BusConnection()
    {
        if (!name_.isEmpty()) {
            QDBusConnection::disconnectFromBus(name_);
        }
    }
    QDBusConnection connection() const
    {
        return name_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name_);
    }

private:
    QString name_;
};

struct DisplayConnection {
    explicit DisplayConnection(const QByteArray& name)
    {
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
    : LinuxPermissionProbe(Options{})
{
}

LinuxPermissionProbe::LinuxPermissionProbe(Options options)
    : options_(std::move(options))
{
}

bool LinuxPermissionProbe::microphoneReachable()
{
    auto pulse = PulseAudioConnection::open(QString::fromUtf8(options_.pulseServer), "VorntSaffel permission check",
                                            pa_usec_t(options_.timeoutMs) * PA_USEC_PER_MSEC);
    if (!pulse) {
        return false;
    }
    const auto sources = (*pulse)->sources();
    // A real input, not the monitor of an output.
    return sources && std::ranges::any_of(*sources, [](const auto& source) { return !source.isMonitor; });
}

bool LinuxPermissionProbe::accessibilityAvailable()
{
    BusConnection bus(options_.sessionBusAddress);
    if (!bus.connection().isConnected()) {
        return false;
    }
    const QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = bus.connection().call(request, QDBus::Block, options_.timeoutMs);
    if (!address.isValid() || address.value().isEmpty()) {
        return false;
    }
    // The accessibility bus itself must answer.
    const QString name = QStringLiteral("vs-a11y-probe-") + QUuid::createUuid().toString();
    bool answers = false;
    {
        QDBusConnection a11y = QDBusConnection::connectToBus(address.value(), name);
        if (a11y.isConnected()) {
            const QDBusMessage ping = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            answers = a11y.call(ping, QDBus::Block, options_.timeoutMs).type() == QDBusMessage::ReplyMessage;
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answers;
}

void LinuxPermissionProbe::enableAccessibility()
{
    BusConnection bus(options_.sessionBusAddress);
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
    message << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    bus.connection().call(message, QDBus::Block, options_.timeoutMs);
}

bool LinuxPermissionProbe::inputMonitoringAvailable()
{
    DisplayConnection connection(options_.display);
    if (connection.display == nullptr) {
        return false;
    }
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(connection.display, "XInputExtension", &opcode, &event, &error)) {
        return false;
    }
    int major = 2, minor = 0;
    return XIQueryVersion(connection.display, &major, &minor) == Success && major >= 2;
}

bool LinuxPermissionProbe::screenCaptureAllowed()
{
    DisplayConnection connection(options_.display);
    if (connection.display == nullptr) {
        return false;
    }
    XImage* image = XGetImage(connection.display, DefaultRootWindow(connection.display), 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    XDestroyImage(image);
    return true;
}
