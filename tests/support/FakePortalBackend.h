#pragma once
#include "Platform/Linux/PortalShortcut.h"
#include "support/PrivateSessionBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QImage>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

// A desktop's portal backend for the tests: it speaks the backend side of the desktop portal
// (org.freedesktop.impl.portal.GlobalShortcuts, .RemoteDesktop, .Screenshot and .Access, which the
// frontend wants beside a screenshot backend) on a bus, grants every
// request at once (or refuses, when told to), records what it was asked and emits the signals a
// desktop emits when a bound key goes down and up. The real portal frontend
// (xdg-desktop-portal) talks to it like to a desktop's: see PortalDesktop below.
class FakePortalBackend : public QObject {
    Q_OBJECT

public:
    static inline const QString busName = QStringLiteral("org.freedesktop.impl.portal.desktop.vsfake");
    static inline const QString desktopName = QStringLiteral("vsfake");

    // Takes `busName` on a connection of its own to the bus at `address`.
    explicit FakePortalBackend(const QByteArray& address);
    ~FakePortalBackend() override;
    bool isRegistered() const { return registered_; }

    // ---- What the desktop answers --------------------------------------------------------
    // The triggers the desktop assigns, by shortcut id ("Ctrl+Alt+D"); others get none.
    QMap<QString, QString> triggers;
    // The response code of every request from now on (0 granted, 1 cancelled, 2 refused).
    uint response = 0;
    // Whether Start hands out the keyboard asked for.
    bool giveKeyboard = true;
    // The screen a screenshot shows, saved as a PNG file in `pictures` for each one.
    QImage screen;
    QTemporaryDir pictures;

    // ---- What it was asked -----------------------------------------------------------------
    int shortcutSessions = 0;
    QList<QList<PortalShortcut>> boundShortcuts;
    QList<PortalShortcut> assignedShortcuts;
    QString shortcutSession;
    int remoteDesktopSessions = 0;
    QList<QVariantMap> selectDevicesOptions;
    // The Start calls that would show the user the desktop's dialog.
    int startsAsked = 0;
    QString remoteDesktopSession;
    struct Key {
        int code = 0;
        uint state = 0;
        bool operator==(const Key&) const = default;
    };
    QList<Key> keycodes;
    QList<Key> keysyms;
    QStringList screenshotFiles;
    QList<QVariantMap> screenshotOptions;

    // ---- What the desktop does -------------------------------------------------------------
    // A bound shortcut's key goes down / up.
    void activate(const QString& id);
    void deactivate(const QString& id);
    // The user gives a shortcut other keys in the desktop's settings (`triggers` then holds them).
    void changeTrigger(const QString& id, const QString& trigger);

    // called by the adaptors
    uint createShortcutSession(const QDBusObjectPath& session);
    uint bindShortcuts(const QDBusObjectPath& session, const QList<PortalShortcut>& shortcuts, QVariantMap& results);
    uint createRemoteDesktopSession(const QDBusObjectPath& session);
    uint selectDevices(const QVariantMap& options);
    uint startRemoteDesktop(const QDBusObjectPath& session, QVariantMap& results);
    void keycode(const QDBusObjectPath& session, int code, uint state);
    void keysym(const QDBusObjectPath& session, int code, uint state);
    uint screenshot(const QVariantMap& options, QVariantMap& results);

private:
    QDBusConnection bus_;
    class FakeGlobalShortcutsBackendAdaptor* shortcutsAdaptor_ = nullptr;
    bool registered_ = false;
};

class FakeGlobalShortcutsBackendAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    explicit FakeGlobalShortcutsBackendAdaptor(FakePortalBackend* backend);
    uint version() const { return 1; }

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath& handle, const QDBusObjectPath& session, const QString& appId,
        const QVariantMap& options, QVariantMap& results);
    uint BindShortcuts(const QDBusObjectPath& handle, const QDBusObjectPath& session,
        const QList<PortalShortcut>& shortcuts, const QString& parentWindow, const QVariantMap& options,
        QVariantMap& results);
    uint ListShortcuts(const QDBusObjectPath& handle, const QDBusObjectPath& session, QVariantMap& results);

Q_SIGNALS:
    void Activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void Deactivated(
        const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void ShortcutsChanged(const QDBusObjectPath& session, const QList<PortalShortcut>& shortcuts);

private:
    FakePortalBackend* backend_;
};

class FakeRemoteDesktopBackendAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)

public:
    explicit FakeRemoteDesktopBackendAdaptor(FakePortalBackend* backend);
    uint version() const { return 1; }
    uint availableDeviceTypes() const { return 1 | 2; }

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath& handle, const QDBusObjectPath& session, const QString& appId,
        const QVariantMap& options, QVariantMap& results);
    uint SelectDevices(const QDBusObjectPath& handle, const QDBusObjectPath& session, const QString& appId,
        const QVariantMap& options, QVariantMap& results);
    uint Start(const QDBusObjectPath& handle, const QDBusObjectPath& session, const QString& appId,
        const QString& parentWindow, const QVariantMap& options, QVariantMap& results);
    void NotifyKeyboardKeycode(const QDBusObjectPath& session, const QVariantMap& options, int keycode, uint state);
    void NotifyKeyboardKeysym(const QDBusObjectPath& session, const QVariantMap& options, int keysym, uint state);

private:
    FakePortalBackend* backend_;
};

class FakeScreenshotBackendAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Screenshot")
    Q_PROPERTY(uint version READ version)

public:
    explicit FakeScreenshotBackendAdaptor(FakePortalBackend* backend);
    uint version() const { return 2; }

public Q_SLOTS:
    uint Screenshot(const QDBusObjectPath& handle, const QString& appId, const QString& parentWindow,
        const QVariantMap& options, QVariantMap& results);

private:
    FakePortalBackend* backend_;
};

class FakeAccessBackendAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Access")

public:
    explicit FakeAccessBackendAdaptor(FakePortalBackend* backend);

public Q_SLOTS:
    uint AccessDialog(const QDBusObjectPath& handle, const QString& appId, const QString& parentWindow,
        const QString& title, const QString& subtitle, const QString& body, const QVariantMap& options,
        QVariantMap& results);

private:
    FakePortalBackend* backend_;
};

// A session bus with the real portal frontend (/usr/libexec/xdg-desktop-portal) on it, told by a
// portal file in a temporary folder (XDG_DESKTOP_PORTAL_DIR, XDG_CURRENT_DESKTOP) to use the fake
// backend for shortcuts and remote desktop. `ready` is false when the frontend did not come up
// (the test has failed then). The app's code connects to `address`.
struct PortalDesktop {
    PrivateSessionBus bus;
    QTemporaryDir portals;
    std::unique_ptr<FakePortalBackend> backend;
    QProcess frontend;
    bool ready = false;

    PortalDesktop();
    ~PortalDesktop();
    // A connection of the app's to the bus, under a name of its own.
    QDBusConnection connect(const QString& name) const;
};

// The fixture of the tests against the real frontend: startDesktop() brings up the frontend with
// the fake desktop behind it, and `app` is the app's connection to their bus.
class PortalDesktopTest : public ::testing::Test {
protected:
    void startDesktop()
    {
        desktop = std::make_unique<PortalDesktop>();
        ASSERT_TRUE(desktop->ready);
        app = desktop->connect(QStringLiteral("app"));
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("app")); }

    std::unique_ptr<PortalDesktop> desktop;
    QDBusConnection app { QString() };
};
