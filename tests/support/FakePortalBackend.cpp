/*
 * Plays the desktop's side of the portal inside the test process and starts the real frontend
 * against it. A D-Bus call reaches an adaptor, which drops the arguments the fake has no use for
 * and forwards the rest to FakePortalBackend, where the shared state lives: `response`, the
 * current session paths and the recorded requests. PortalDesktop sets up the pieces in order: bus,
 * backend, portal file, then the frontend process.
 */
#include "support/FakePortalBackend.h"

#include "Platform/Linux/PortalShortcut.h"

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QFile>
#include <QProcessEnvironment>
#include <QUrl>

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

FakePortalBackend::FakePortalBackend(const QByteArray& address)
    : bus_(QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-portal-backend")))
{
    // BindShortcuts and ShortcutsChanged carry lists of PortalShortcut, so the types must be known
    // to D-Bus before the object is exported.
    registerPortalShortcutTypes();
    // The adaptors are children of this object, which is how ExportAdaptors finds them and how
    // they get deleted. A pointer is kept to this one because the key signals are emitted through
    // it.
    shortcutsAdaptor_ = new FakeGlobalShortcutsBackendAdaptor(this);
    new FakeRemoteDesktopBackendAdaptor(this);
    new FakeScreenshotBackendAdaptor(this);
    new FakeAccessBackendAdaptor(this);
    // The object is exported before the name is taken, so whoever sees the name on the bus also
    // finds the interfaces. A failed step skips the later ones and leaves isRegistered() false.
    registered_ = bus_.isConnected() && bus_.registerObject(portalPath, this, QDBusConnection::ExportAdaptors)
        && bus_.registerService(busName);
}

FakePortalBackend::~FakePortalBackend()
{
    bus_.unregisterObject(portalPath);
    bus_.unregisterService(busName);
    // Frees the connection name; connectToBus would otherwise hand the old connection to the next
    // backend instead of opening one to its bus.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal-backend"));
}

void FakePortalBackend::activate(const QString& id)
{
    // Emitting the adaptor's signal sends it over the bus. It names the last granted shortcut
    // session, and the id is not checked against the bound shortcuts.
    Q_EMIT shortcutsAdaptor_->Activated(
        QDBusObjectPath(shortcutSession), id, quint64(QDateTime::currentMSecsSinceEpoch()), {});
}

void FakePortalBackend::deactivate(const QString& id)
{
    Q_EMIT shortcutsAdaptor_->Deactivated(
        QDBusObjectPath(shortcutSession), id, quint64(QDateTime::currentMSecsSinceEpoch()), {});
}

void FakePortalBackend::changeTrigger(const QString& id, const QString& trigger)
{
    // Stored even for an id that is not bound yet, so a later bindShortcuts() assigns this
    // trigger.
    triggers.insert(id, trigger);
    for (PortalShortcut& shortcut : assignedShortcuts) {
        if (shortcut.id == id) {
            shortcut.properties.insert(QStringLiteral("trigger_description"), trigger);
        }
    }
    // The signal carries the whole assigned list, not just the changed shortcut.
    Q_EMIT shortcutsAdaptor_->ShortcutsChanged(QDBusObjectPath(shortcutSession), assignedShortcuts);
}

uint FakePortalBackend::createShortcutSession(const QDBusObjectPath& session)
{
    ++shortcutSessions;
    // A refused request is counted but leaves the earlier session current.
    if (response == 0) {
        shortcutSession = session.path();
    }
    return response;
}

uint FakePortalBackend::bindShortcuts(
    const QDBusObjectPath& session, const QList<PortalShortcut>& shortcuts, QVariantMap& results)
{
    // Recorded before the checks, so refused binds show up here too.
    boundShortcuts << shortcuts;
    // A configured refusal takes precedence: `response` 1 returns 1 whatever the session. With
    // `response` 0, a session other than the current one returns 2.
    if (response != 0 || session.path() != shortcutSession) {
        return response != 0 ? response : 2;
    }
    QList<PortalShortcut> assigned;
    // Iterates by copy because the trigger is added to the answer, not to the request. A shortcut
    // without an entry in `triggers` goes back as it came.
    for (PortalShortcut shortcut : shortcuts) {
        if (triggers.contains(shortcut.id)) {
            shortcut.properties.insert(QStringLiteral("trigger_description"), triggers.value(shortcut.id));
        }
        assigned << shortcut;
    }
    // Replaces the result of an earlier bind; changeTrigger() works on this list.
    assignedShortcuts = assigned;
    results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(assigned));
    return 0;
}

uint FakePortalBackend::createRemoteDesktopSession(const QDBusObjectPath& session)
{
    ++remoteDesktopSessions;
    if (response == 0) {
        remoteDesktopSession = session.path();
    }
    return response;
}

uint FakePortalBackend::selectDevices(const QVariantMap& options)
{
    selectDevicesOptions << options;
    return response;
}

uint FakePortalBackend::startRemoteDesktop(const QDBusObjectPath& session, QVariantMap& results)
{
    // Counts refused starts as well, since the user would have seen the dialog before declining.
    ++startsAsked;
    if (response != 0 || session.path() != remoteDesktopSession) {
        return response != 0 ? response : 2;
    }
    // 1 is the keyboard and 2 the pointer, so without `giveKeyboard` the start still succeeds but
    // grants just the pointer. The u suffix matters: D-Bus would send a plain int as a different
    // type.
    results.insert(QStringLiteral("devices"), giveKeyboard ? 1u : 2u);
    return 0;
}

void FakePortalBackend::keycode(const QDBusObjectPath& session, int code, uint state)
{
    // Keys for another session are dropped without an error, so a test sees them as missing from
    // the list.
    if (session.path() == remoteDesktopSession) {
        keycodes << Key { code, state };
    }
}

void FakePortalBackend::keysym(const QDBusObjectPath& session, int code, uint state)
{
    if (session.path() == remoteDesktopSession) {
        keysyms << Key { code, state };
    }
}

uint FakePortalBackend::screenshot(const QVariantMap& options, QVariantMap& results)
{
    screenshotOptions << options;
    if (response != 0) {
        return response;
    }
    // Numbered by successful screenshots: with two files saved, the next is Screenshot-3.png. A
    // failed save does not use up a number.
    const QString file = pictures.filePath(QStringLiteral("Screenshot-%1.png").arg(screenshotFiles.size() + 1));
    // Saving a null image fails, so a test that leaves `screen` unset gets 2 here.
    if (!screen.save(file, "PNG")) {
        return 2;
    }
    screenshotFiles << file;
    results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
    return 0;
}

FakeGlobalShortcutsBackendAdaptor::FakeGlobalShortcutsBackendAdaptor(FakePortalBackend* backend)
    : QDBusAbstractAdaptor(backend)
    , backend_(backend)
{
}

uint FakeGlobalShortcutsBackendAdaptor::CreateSession(
    const QDBusObjectPath&, const QDBusObjectPath& session, const QString&, const QVariantMap&, QVariantMap&)
{
    return backend_->createShortcutSession(session);
}

uint FakeGlobalShortcutsBackendAdaptor::BindShortcuts(const QDBusObjectPath&, const QDBusObjectPath& session,
    const QList<PortalShortcut>& shortcuts, const QString&, const QVariantMap&, QVariantMap& results)
{
    return backend_->bindShortcuts(session, shortcuts, results);
}

uint FakeGlobalShortcutsBackendAdaptor::ListShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, QVariantMap&)
{
    return 0;
}

FakeRemoteDesktopBackendAdaptor::FakeRemoteDesktopBackendAdaptor(FakePortalBackend* backend)
    : QDBusAbstractAdaptor(backend)
    , backend_(backend)
{
}

uint FakeRemoteDesktopBackendAdaptor::CreateSession(
    const QDBusObjectPath&, const QDBusObjectPath& session, const QString&, const QVariantMap&, QVariantMap&)
{
    return backend_->createRemoteDesktopSession(session);
}

uint FakeRemoteDesktopBackendAdaptor::SelectDevices(
    const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QVariantMap& options, QVariantMap&)
{
    return backend_->selectDevices(options);
}

uint FakeRemoteDesktopBackendAdaptor::Start(const QDBusObjectPath&, const QDBusObjectPath& session, const QString&,
    const QString&, const QVariantMap&, QVariantMap& results)
{
    return backend_->startRemoteDesktop(session, results);
}

void FakeRemoteDesktopBackendAdaptor::NotifyKeyboardKeycode(
    const QDBusObjectPath& session, const QVariantMap&, int keycode, uint state)
{
    backend_->keycode(session, keycode, state);
}

void FakeRemoteDesktopBackendAdaptor::NotifyKeyboardKeysym(
    const QDBusObjectPath& session, const QVariantMap&, int keysym, uint state)
{
    backend_->keysym(session, keysym, state);
}

FakeScreenshotBackendAdaptor::FakeScreenshotBackendAdaptor(FakePortalBackend* backend)
    : QDBusAbstractAdaptor(backend)
    , backend_(backend)
{
}

uint FakeScreenshotBackendAdaptor::Screenshot(
    const QDBusObjectPath&, const QString&, const QString&, const QVariantMap& options, QVariantMap& results)
{
    return backend_->screenshot(options, results);
}

FakeAccessBackendAdaptor::FakeAccessBackendAdaptor(FakePortalBackend* backend)
    : QDBusAbstractAdaptor(backend)
    , backend_(backend)
{
}

uint FakeAccessBackendAdaptor::AccessDialog(const QDBusObjectPath&, const QString&, const QString&, const QString&,
    const QString&, const QString&, const QVariantMap&, QVariantMap&)
{
    // The access dialog follows the same `response` as the other requests, but is not recorded.
    return backend_->response;
}

PortalDesktop::PortalDesktop()
{
    // Without a bus, `backend` stays null and `ready` false.
    if (bus.address.isEmpty()) {
        return;
    }
    backend = std::make_unique<FakePortalBackend>(bus.address);
    if (!backend->isRegistered()) {
        ADD_FAILURE() << "the fake portal backend did not take its name";
        return;
    }
    QFile file(portals.filePath(QStringLiteral("vsfake.portal")));
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write the portal file";
        return;
    }
    // UseIn has to match the XDG_CURRENT_DESKTOP set below, and DBusName the name the backend has
    // just taken; that is how the frontend picks this backend.
    file.write("[portal]\nDBusName=" + FakePortalBackend::busName.toUtf8()
        + "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;org.freedesktop.impl.portal.RemoteDesktop;"
          "org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.Access;\n"
          "UseIn="
        + FakePortalBackend::desktopName.toUtf8() + "\n");
    // Flushes the file to disk before the frontend starts and reads it.
    file.close();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.address));
    environment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portals.path());
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), FakePortalBackend::desktopName);
    frontend.setProcessEnvironment(environment);
    // its warnings (no RealtimeKit, a session closed twice) are for a failure's message only
    frontend.setProcessChannelMode(QProcess::MergedChannels);
    frontend.setStandardOutputFile(portals.filePath(QStringLiteral("frontend.log")));
    frontend.start(QStringLiteral("/usr/libexec/xdg-desktop-portal"), {});
    const QDBusConnection probe = connect(QStringLiteral("portal-desktop-probe"));
    // Waiting also stops when the process exits, so a frontend that dies at once does not use up
    // the whole wait. The state check afterwards turns that case into `ready` false.
    ready = spinUntil([&] {
        return frontend.state() == QProcess::NotRunning
            || probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
    }) && frontend.state() != QProcess::NotRunning;
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-desktop-probe"));
    if (!ready) {
        QFile log(portals.filePath(QStringLiteral("frontend.log")));
        log.open(QIODevice::ReadOnly);
        ADD_FAILURE() << "xdg-desktop-portal did not come up on the test's bus: " << log.readAll().toStdString();
    }
}

PortalDesktop::~PortalDesktop()
{
    // The frontend goes first, while its backend and bus still exist. It gets five seconds to exit
    // before it is killed; if it was never started, these calls have nothing to wait for.
    frontend.terminate();
    if (!frontend.waitForFinished(5000)) {
        frontend.kill();
        frontend.waitForFinished();
    }
    backend.reset();
}

QDBusConnection PortalDesktop::connect(const QString& name) const
{
    // Each name is a separate connection that the caller closes with disconnectFromBus; reusing an
    // open name returns the existing one.
    return QDBusConnection::connectToBus(QString::fromUtf8(bus.address), name);
}
