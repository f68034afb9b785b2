/*
 * Answers the RemoteDesktop portal calls directly, without a real frontend or a backend. Each
 * request method returns a request path at once, and answer() sends the Response signal for it
 * from the event loop, so the test's thread has to run one. SelectDevices stores its options under
 * the session path, and Start reads them back to decide on devices, dialog and restore token.
 */
#include "support/FakeRemoteDesktopFrontend.h"

#include <QDBusMessage>
#include <QTimer>

namespace {

const QString frontendPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString frontendConnection = QStringLiteral("fake-remote-desktop-frontend");

QString senderPart(QString sender)
{
    // Builds the caller's part of a portal path from its unique bus name: ":1.42" becomes "1_42".
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

FakeRemoteDesktopFrontend::FakeRemoteDesktopFrontend(const QByteArray& address)
    : bus_(QDBusConnection::connectToBus(QString::fromUtf8(address), frontendConnection))
{
    registered_ = bus_.isConnected()
        && bus_.registerObject(
            frontendPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakeRemoteDesktopFrontend::~FakeRemoteDesktopFrontend()
{
    bus_.unregisterObject(frontendPath);
    QDBusConnection::disconnectFromBus(frontendConnection);
}

QDBusObjectPath FakeRemoteDesktopFrontend::answer(const QVariantMap& options, uint code, const QVariantMap& results)
{
    // message() is valid just while the D-Bus call is being handled, so the sender is read here
    // and the timer's lambda captures the finished path by value.
    const QString sender = message().service();
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(senderPart(sender), options.value(QStringLiteral("handle_token")).toString());
    // after the method's reply, as the real frontend does
    QTimer::singleShot(0, this, [this, path, code, results] {
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        bus_.send(signal);
    });
    return QDBusObjectPath(path);
}

QDBusObjectPath FakeRemoteDesktopFrontend::CreateSession(const QVariantMap& options)
{
    const QString session
        = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
              .arg(senderPart(message().service()), options.value(QStringLiteral("session_handle_token")).toString());
    // Empty until SelectDevices fills in the options.
    sessions_.insert(session, {});
    return answer(options, 0, { { QStringLiteral("session_handle"), session } });
}

QDBusObjectPath FakeRemoteDesktopFrontend::SelectDevices(const QDBusObjectPath& session, const QVariantMap& options)
{
    selectDevicesOptions << options;
    sessions_.insert(session.path(), options);
    return answer(options, 0, {});
}

QDBusObjectPath FakeRemoteDesktopFrontend::Start(
    const QDBusObjectPath& session, const QString&, const QVariantMap& options)
{
    // A session without selected options yields an empty map: the start counts as asked, grants
    // devices 0 and hands out no token.
    const QVariantMap selected = sessions_.value(session.path());
    const QString token = selected.value(QStringLiteral("restore_token")).toString();
    // a token is good for one restore: the last one handed out
    if (token.isEmpty() || tokensGiven.isEmpty() || token != tokensGiven.back()) {
        // After token-1 and token-2 were handed out, a start with token-2 skips this, while one
        // with token-1 is counted.
        ++startsAsked;
    }
    QVariantMap results { { QStringLiteral("devices"), selected.value(QStringLiteral("types")).toUInt() } };
    if (selected.value(QStringLiteral("persist_mode")).toUInt() != 0) {
        // Adding a token makes the previous one stale for the check above.
        tokensGiven << QStringLiteral("token-%1").arg(tokensGiven.size() + 1);
        results.insert(QStringLiteral("restore_token"), tokensGiven.back());
    }
    return answer(options, 0, results);
}

void FakeRemoteDesktopFrontend::NotifyKeyboardKeycode(
    const QDBusObjectPath&, const QVariantMap&, int keycode, uint state)
{
    // Records presses (state 1) and ignores releases, so one keystroke gives one entry.
    if (state == 1) {
        keycodes << keycode;
    }
}
