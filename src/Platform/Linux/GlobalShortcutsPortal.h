#pragma once
#include "Platform/GlobalShortcutsService.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QVariantMap>

// The desktop portal's GlobalShortcuts interface (KDE Plasma 5.27 and later, GNOME 48 and
// later): one portal session for the app's lifetime, whose shortcuts the desktop binds to keys
// (asking the user in its own dialog where it does) and whose Activated and Deactivated signals
// give a shortcut's press and release.
//
// bind() first asks whether the portal offers the interface at all; where it does not, the state
// becomes unavailable and the app keeps to the command-line control. Version 2 of the interface
// has the desktop's own dialog to change the keys (ConfigureShortcuts); version 1 has none, the
// user changes them in the desktop's keyboard settings. Main thread.
class GlobalShortcutsPortal : public GlobalShortcutsService {
    Q_OBJECT

public:
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    explicit GlobalShortcutsPortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    void bind(const QList<Shortcut>& shortcuts) override;
    State state() const override { return state_; }
    QList<Shortcut> assigned() const override { return assigned_; }
    QString failure() const override { return failure_; }
    bool canConfigure() const override { return state_ == State::bound && version_ >= 2; }
    void configure() override;

    // The portal's session while there is one (for tests and the log).
    QString sessionHandle() const { return session_; }

    // The portal's list of shortcuts (a(sa{sv})) as the app's.
    static QList<Shortcut> shortcutsFrom(const QVariant& list);

private Q_SLOTS:
    void onActivated(
        const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void onDeactivated(
        const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    void createSession();
    void bindShortcuts();
    void fail(State state, const QString& failure);
    void closeSession();

    QDBusConnection bus_;
    State state_ = State::idle;
    uint version_ = 0;
    QList<Shortcut> wanted_;
    QList<Shortcut> assigned_;
    QString failure_;
    QString session_;
};
