#pragma once
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The desktop portal's own RemoteDesktop interface at version 2 (xdg-desktop-portal 1.17 and
// later: persist_mode and restore tokens), for the tests where Debian 12's frontend (version 1)
// cannot stand in. It owns org.freedesktop.portal.Desktop on the bus at `address`, answers every
// request in its Response signal, keeps one restore token per grant and counts the starts that
// would show the user its dialog: a start with the last token handed out asks nothing.
class FakeRemoteDesktopFrontend : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)

public:
    explicit FakeRemoteDesktopFrontend(const QByteArray& address);
    ~FakeRemoteDesktopFrontend() override;
    bool isRegistered() const { return registered_; }

    // The starts that showed the dialog, and the tokens handed out so far.
    int startsAsked = 0;
    QStringList tokensGiven;
    QList<QVariantMap> selectDevicesOptions;
    QList<int> keycodes;

    uint version() const { return 2; }
    uint availableDeviceTypes() const { return 1 | 2; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options);
    QDBusObjectPath SelectDevices(const QDBusObjectPath& session, const QVariantMap& options);
    QDBusObjectPath Start(const QDBusObjectPath& session, const QString& parentWindow, const QVariantMap& options);
    void NotifyKeyboardKeycode(const QDBusObjectPath& session, const QVariantMap& options, int keycode, uint state);

private:
    // the request's path for the caller, answered once the call returned
    QDBusObjectPath answer(const QVariantMap& options, uint code, const QVariantMap& results);

    QDBusConnection bus_;
    bool registered_ = false;
    QMap<QString, QVariantMap> sessions_;
};
