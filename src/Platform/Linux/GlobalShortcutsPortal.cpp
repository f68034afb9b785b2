/*
 * Runs the shortcut session as a chain of asynchronous portal calls: bind() asks for the
 * interface's version, createSession() opens the session and subscribes to its signals, and
 * bindShortcuts() sends wanted_ and takes the keys the desktop gave into assigned_. A step that
 * goes wrong ends the chain in fail(). The callbacks hang on this object as their context, so none
 * of them runs after it is destroyed. Once session_ is set, a later bind() goes straight to the
 * last step, and the signal slots compare against session_ before they pass anything on.
 */
#include "Platform/Linux/GlobalShortcutsPortal.h"

#include "Platform/Linux/DesktopPortal.h"
#include "Platform/Linux/PortalShortcut.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QObject* parent)
    : GlobalShortcutsService(parent)
    , bus_(std::move(bus))
{
    // Qt D-Bus can marshal a custom struct such as PortalShortcut only after its type is
    // registered, so this comes before the first BindShortcuts call or signal.
    registerPortalShortcutTypes();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    closeSession();
}

QList<GlobalShortcutsService::Shortcut> GlobalShortcutsPortal::shortcutsFrom(const QVariant& list)
{
    QList<Shortcut> shortcuts;
    // A missing or differently typed value casts to an empty list, so a response without
    // "shortcuts" yields no shortcuts rather than an error.
    for (const PortalShortcut& entry : qdbus_cast<QList<PortalShortcut>>(list)) {
        shortcuts << Shortcut { entry.id, entry.properties.value(QStringLiteral("description")).toString(),
            entry.properties.value(QStringLiteral("trigger_description")).toString() };
    }
    return shortcuts;
}

void GlobalShortcutsPortal::bind(const QList<Shortcut>& shortcuts)
{
    // Stored even while a binding is under way: bindShortcuts() reads wanted_ when it runs, so a
    // list that arrives during the version query or CreateSession is the one sent.
    wanted_ = shortcuts;
    if (state_ == State::binding) {
        return;
    }
    // Leaving the bound state also turns canConfigure() off until the new answer is in.
    state_ = State::binding;
    failure_.clear();
    Q_EMIT changed();
    if (!session_.isEmpty()) {
        bindShortcuts();
        return;
    }
    DesktopPortal::version(bus_, interface, this, [this](std::optional<uint> version) {
        if (!version) {
            fail(State::unavailable, QStringLiteral("the desktop offers no shortcuts portal"));
            return;
        }
        version_ = *version;
        createSession();
    });
}

void GlobalShortcutsPortal::createSession()
{
    // Names the session; the handle_token that request() adds names the request, so the two need
    // separate tokens.
    const QVariantMap options { { QStringLiteral("session_handle_token"), DesktopPortal::newToken() } };
    DesktopPortal::request(
        bus_, interface, QStringLiteral("CreateSession"), {}, options, this, [this](const DesktopPortal::Response& r) {
            if (!r.granted()) {
                fail(State::failed, QStringLiteral("no shortcuts session: ") + r.failure());
                return;
            }
            session_ = DesktopPortal::objectPathText(r.results.value(QStringLiteral("session_handle")));
            if (session_.isEmpty()) {
                fail(State::failed, QStringLiteral("the desktop's shortcuts session has no name"));
                return;
            }
            // Subscribed before BindShortcuts is sent, so that a press right after the binding is
            // not missed. QDBusConnection::connect() takes the slot as a signature string, which
            // must match the declared slot's types.
            const auto listen = [this](const QString& name, const char* slot) {
                bus_.connect(DesktopPortal::service, DesktopPortal::path, interface, name, this, slot);
            };
            listen(QStringLiteral("Activated"), SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
            listen(
                QStringLiteral("Deactivated"), SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
            listen(QStringLiteral("ShortcutsChanged"), SLOT(onShortcutsChanged(QDBusMessage)));
            bindShortcuts();
        });
}

void GlobalShortcutsPortal::bindShortcuts()
{
    QList<PortalShortcut> list;
    for (const Shortcut& shortcut : std::as_const(wanted_)) {
        list << PortalShortcut { shortcut.id, { { QStringLiteral("description"), shortcut.description } } };
    }
    DesktopPortal::request(bus_, interface, QStringLiteral("BindShortcuts"),
        { QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString() }, {}, this,
        [this](const DesktopPortal::Response& r) {
            if (!r.granted()) {
                fail(State::failed, QStringLiteral("the shortcuts were not bound: ") + r.failure());
                return;
            }
            assigned_ = shortcutsFrom(r.results.value(QStringLiteral("shortcuts")));
            state_ = State::bound;
            Q_EMIT changed();
        });
}

// Leaves session_ as it is: after a refused BindShortcuts the next bind() reuses the session,
// after a failed CreateSession it starts again from the version query.
void GlobalShortcutsPortal::fail(State state, const QString& failure)
{
    state_ = state;
    failure_ = failure;
    assigned_.clear();
    Q_EMIT changed();
}

void GlobalShortcutsPortal::configure()
{
    if (!canConfigure()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        DesktopPortal::service, DesktopPortal::path, interface, QStringLiteral("ConfigureShortcuts"));
    call.setArguments({ QVariant::fromValue(QDBusObjectPath(session_)), QString(), QVariantMap() });
    // The reply is not watched; changed keys come back through onShortcutsChanged().
    bus_.asyncCall(call);
}

void GlobalShortcutsPortal::closeSession()
{
    // Without a session there is nothing to close, and on a lost connection the message could not
    // be sent.
    if (session_.isEmpty() || !bus_.isConnected()) {
        return;
    }
    bus_.send(QDBusMessage::createMethodCall(
        DesktopPortal::service, session_, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    session_.clear();
}

void GlobalShortcutsPortal::onActivated(
    const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    // The subscription matches the portal's path and the signal's name, not the session, so the
    // session is compared here.
    if (session.path() == session_) {
        Q_EMIT activated(id);
    }
}

void GlobalShortcutsPortal::onDeactivated(
    const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    if (session.path() == session_) {
        Q_EMIT deactivated(id);
    }
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage& message)
{
    // Taken as a raw message because the second argument is a list of structs, which
    // shortcutsFrom() unpacks itself. The size check must come before at(0) and at(1).
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || DesktopPortal::objectPathText(arguments.at(0)) != session_) {
        return;
    }
    assigned_ = shortcutsFrom(arguments.at(1));
    Q_EMIT changed();
}
