/*
 * Opens a keyboard session with the desktop portal through a chain of asynchronous requests, and
 * sends paste keystrokes over it. start() asks for the interface version; CreateSession,
 * SelectDevices and Start then follow, each sent from the answer to the one before, and a refusal
 * ends the chain in the refused state. The version and session handle learned on the way are kept
 * in members that the later steps read. Once started, preparePasteKeystroke() returns a closure
 * over a KeySequence, which runs on its own from answer to answer.
 */
#include "Platform/Linux/RemoteDesktopPortalKeyboard.h"

#include "Platform/Linux/DesktopPortal.h"
#include "Support/UserDefaults.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QPointer>

namespace {

// linux/input-event-codes.h
constexpr int keyLeftCtrl = 29;
constexpr int keyLeftShift = 42;
constexpr int keyV = 47;
constexpr int keyInsert = 110;

// the portal's device types and persist modes
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;

// The keys of one keystroke, each sent once the portal answered the one before: the portal
// handles concurrent calls on threads of its own and would deliver them out of order (a
// release before its press, Control let go before the V). A failed call does not stop the
// releases that follow, so that no modifier is left down.
struct KeySequence {
    KeySequence(QDBusConnection bus, QString session)
        : bus(std::move(bus))
        , session(std::move(session))
    {
    }

    // Takes the shared pointer because each pending call's handler holds the sequence: it lives on
    // until the last key is answered, even if the closure that began it is gone.
    static void send(const std::shared_ptr<KeySequence>& self)
    {
        if (self->next >= self->keys.size()) {
            return;
        }
        // `next` moves on before the call goes out, so the handler finds the following key. A
        // sequence is therefore good for one run: once `next` reaches the end, nothing more is
        // sent.
        const auto [code, pressed] = self->keys.at(self->next++);
        QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
            RemoteDesktopPortalKeyboard::interface, QStringLiteral("NotifyKeyboardKeycode"));
        // The types matter, since D-Bus matches the call by signature: object path, options map,
        // signed key code, unsigned key state.
        call.setArguments({ QVariant::fromValue(QDBusObjectPath(self->session)), QVariantMap(), code, pressed });
        // A key left unanswered for 2000 ms finishes with an error, and the sequence goes on to
        // the next.
        auto* watcher = new QDBusPendingCallWatcher(self->bus.asyncCall(call, 2000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self, watcher] {
            // The watcher has no parent and is still emitting its signal here, so it is deleted
            // later, from the event loop.
            watcher->deleteLater();
            send(self);
        });
    }

    QDBusConnection bus;
    QString session;
    // Key code and state, 1 for pressed and 0 for released, in sending order.
    QList<std::pair<int, uint>> keys;
    qsizetype next = 0;
};

} // namespace

RemoteDesktopPortalKeyboard::RemoteDesktopPortalKeyboard(
    QDBusConnection bus, std::shared_ptr<UserDefaults> preferences, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , preferences_(preferences ? std::move(preferences) : UserDefaults::standard())
{
}

RemoteDesktopPortalKeyboard::~RemoteDesktopPortalKeyboard()
{
    // The session is empty when none was made or the desktop has closed it already. Close is sent
    // without waiting for an answer, so destruction does not block.
    if (!session_.isEmpty() && bus_.isConnected()) {
        bus_.send(QDBusMessage::createMethodCall(DesktopPortal::service, session_,
            QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    }
}

QList<int> RemoteDesktopPortalKeyboard::keyCodes(PasteKeystroke keystroke)
{
    switch (keystroke) {
    case PasteKeystroke::controlV:
        return { keyLeftCtrl, keyV };
    case PasteKeystroke::controlShiftV:
        return { keyLeftCtrl, keyLeftShift, keyV };
    case PasteKeystroke::shiftInsert:
        return { keyLeftShift, keyInsert };
    }
    return {};
}

void RemoteDesktopPortalKeyboard::setState(State state, const QString& failure)
{
    // Both members are set before the signal, so that slots read a matching pair; the default
    // empty `failure` clears the text of an earlier refusal.
    state_ = state;
    failure_ = failure;
    Q_EMIT stateChanged();
}

void RemoteDesktopPortalKeyboard::start()
{
    // Keeps a second chain from running beside the first or replacing a live session. From idle,
    // unavailable or refused, the chain begins anew.
    if (state_ == State::starting || state_ == State::started) {
        return;
    }
    setState(State::starting);
    DesktopPortal::version(bus_, interface, this, [this](std::optional<uint> version) {
        if (!version) {
            setState(State::unavailable, QStringLiteral("the desktop offers no remote-desktop portal"));
            return;
        }
        version_ = *version;
        createSession();
    });
}

void RemoteDesktopPortalKeyboard::createSession()
{
    const QVariantMap options { { QStringLiteral("session_handle_token"), DesktopPortal::newToken() } };
    DesktopPortal::request(
        bus_, interface, QStringLiteral("CreateSession"), {}, options, this, [this](const DesktopPortal::Response& r) {
            if (!r.granted()) {
                setState(State::refused, r.failure());
                return;
            }
            // The handle addresses the session in every later call. Closed is connected before the
            // next step, so that an end of the session during the remaining steps is noticed too.
            session_ = DesktopPortal::objectPathText(r.results.value(QStringLiteral("session_handle")));
            bus_.connect(DesktopPortal::service, session_, QStringLiteral("org.freedesktop.portal.Session"),
                QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
            selectDevices();
        });
}

void RemoteDesktopPortalKeyboard::selectDevices()
{
    QVariantMap options { { QStringLiteral("types"), keyboardDevice } };
    if (version_ >= 2) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        // Without a kept token only persist_mode is sent, and the token for the next start comes
        // with the answer to Start.
        if (const auto token = preferences_->string(restoreTokenKey); token && !token->isEmpty()) {
            options.insert(QStringLiteral("restore_token"), *token);
        }
    }
    DesktopPortal::request(bus_, interface, QStringLiteral("SelectDevices"),
        { QVariant::fromValue(QDBusObjectPath(session_)) }, options, this, [this](const DesktopPortal::Response& r) {
            if (!r.granted()) {
                setState(State::refused, r.failure());
                return;
            }
            startSession();
        });
}

void RemoteDesktopPortalKeyboard::startSession()
{
    DesktopPortal::request(bus_, interface, QStringLiteral("Start"),
        { QVariant::fromValue(QDBusObjectPath(session_)), QString() }, {}, this,
        [this](const DesktopPortal::Response& r) {
            if (!r.granted()) {
                // a refused restore is asked again next time: the kept token is worth nothing now
                preferences_->remove(restoreTokenKey);
                setState(State::refused, r.failure());
                return;
            }
            // A bit mask: 3 & 1 is 1 and passes, 2 & 1 is 0 and is refused. A missing value reads
            // as 0 and is refused as well.
            if ((r.results.value(QStringLiteral("devices")).toUInt() & keyboardDevice) == 0) {
                setState(State::refused, QStringLiteral("the desktop gave no keyboard"));
                return;
            }
            // each token is good for one restore: keep the new one
            if (const QString token = r.results.value(QStringLiteral("restore_token")).toString(); !token.isEmpty()) {
                preferences_->set(restoreTokenKey, token);
            }
            setState(State::started);
        });
}

void RemoteDesktopPortalKeyboard::onSessionClosed()
{
    // Cleared before the signal goes out, so that slots see no session and the destructor does not
    // close one that has ended.
    session_.clear();
    setState(State::refused, QStringLiteral("the desktop ended the remote-desktop session"));
}

std::function<void()> RemoteDesktopPortalKeyboard::preparePasteKeystroke(PasteKeystroke keystroke)
{
    if (state_ != State::started || session_.isEmpty()) {
        return {};
    }
    // The bus and session are copied, so the closure does not depend on this object still being
    // there when it runs.
    auto sequence = std::make_shared<KeySequence>(bus_, session_);
    const QList<int> codes = keyCodes(keystroke);
    for (const int code : codes) {
        sequence->keys.append({ code, 1 });
    }
    // Releases mirror the presses: for Control+Shift+V the codes 29, 42, 47 go down and 47, 42, 29
    // come up, six calls in all.
    for (auto code = codes.crbegin(); code != codes.crend(); ++code) {
        sequence->keys.append({ *code, 0 });
    }
    return [sequence] { KeySequence::send(sequence); };
}
