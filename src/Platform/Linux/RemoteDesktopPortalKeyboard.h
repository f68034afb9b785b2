#pragma once
#include "Platform/SyntheticKeyPoster.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class UserDefaults;

// The paste keystroke through the desktop portal's RemoteDesktop interface, where the compositor
// has no virtual-keyboard protocol (GNOME, KDE Plasma): one portal session with a keyboard only,
// started once at launch, whose keys the compositor delivers to the focused application.
//
// The desktop asks the user once whether the app may send keys. Version 2 of the interface keeps
// that answer: the session is started with persist_mode 2 ("until revoked"), and the restore
// token the desktop hands back is kept in the app's preferences, so the next start asks nothing.
// Version 1 (xdg-desktop-portal before 1.17) keeps no answer: the desktop asks at every start.
//
// Keys go as Linux key codes of the physical keys (Control, Shift, V, Insert), never as typed
// characters, so the keystroke is the same under a Cyrillic or German layout: applications match
// Control+V by the key where the layout's letter is not Latin. Each key goes once the portal has
// answered the one before (it would reorder calls sent at once). A keystroke is empty while no
// session is started (asking, refused): the text stays on the clipboard and the app says so.
// Main thread.
class RemoteDesktopPortalKeyboard : public QObject, public SyntheticKeyPoster {
    Q_OBJECT

public:
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
    // The preference that keeps the desktop's restore token.
    static inline const QString restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");

    enum class State {
        idle,
        // the desktop is asking the user
        starting,
        // keys may be sent
        started,
        // no such portal in this session
        unavailable,
        // the user or the desktop said no, or the session ended: failure() says why
        refused,
    };

    explicit RemoteDesktopPortalKeyboard(QDBusConnection bus = QDBusConnection::sessionBus(),
        std::shared_ptr<UserDefaults> preferences = nullptr, QObject* parent = nullptr);
    ~RemoteDesktopPortalKeyboard() override;

    // Asks the portal for a keyboard session; the outcome comes as stateChanged().
    void start();
    State state() const { return state_; }
    QString failure() const { return failure_; }
    // The interface's version (0 before start() learned it).
    uint version() const { return version_; }
    QString sessionHandle() const { return session_; }

    std::function<void()> preparePasteKeystroke(PasteKeystroke keystroke) override;

    // Linux input key codes (linux/input-event-codes.h) of a keystroke: the modifiers first,
    // the key last.
    static QList<int> keyCodes(PasteKeystroke keystroke);

Q_SIGNALS:
    void stateChanged();

private Q_SLOTS:
    void onSessionClosed();

private:
    void createSession();
    void selectDevices();
    void startSession();
    void setState(State state, const QString& failure = {});

    QDBusConnection bus_;
    std::shared_ptr<UserDefaults> preferences_;
    State state_ = State::idle;
    uint version_ = 0;
    QString failure_;
    QString session_;
};
