#pragma once
#include <QList>
#include <QObject>
#include <QString>

// Shortcuts that the desktop itself watches for the app, where the app cannot watch the keyboard
// (a Wayland desktop's shortcuts portal): the app names each shortcut and what it is for, the
// desktop assigns the keys (asking the user where it wants to) and tells the app when one goes
// down and up again. Main thread; the signals come through the event loop.
class GlobalShortcutsService : public QObject {
    Q_OBJECT

public:
    struct Shortcut {
        // The app's persistent name of the shortcut.
        QString id;
        // What it does, in the words the desktop shows the user.
        QString description;
        // The keys the desktop assigned, in its own words ("Ctrl+Alt+D"); empty for none yet.
        QString trigger;

        bool operator==(const Shortcut&) const = default;
    };

    enum class State {
        // nothing asked yet
        idle,
        // asking the desktop (it may be showing the user its dialog)
        binding,
        // the shortcuts are the desktop's: assigned() says which keys
        bound,
        // the session offers no such service: failure() says what to do instead
        unavailable,
        // the desktop refused or the call failed: failure() says why
        failed,
    };

    using QObject::QObject;

    // Asks the desktop for `shortcuts` (ids and descriptions); the outcome comes as changed().
    virtual void bind(const QList<Shortcut>& shortcuts) = 0;
    virtual State state() const = 0;
    // The shortcuts as the desktop holds them, with their triggers (while bound).
    virtual QList<Shortcut> assigned() const = 0;
    virtual QString failure() const = 0;
    // Whether the desktop has a dialog of its own to change the keys; configure() opens it.
    virtual bool canConfigure() const = 0;
    virtual void configure() = 0;

    // The state in a line for the log: "bound: Hold to Record = Ctrl+Alt+D, …", or why not.
    static QString describe(const GlobalShortcutsService& service);

Q_SIGNALS:
    void activated(const QString& id);
    void deactivated(const QString& id);
    // state(), assigned() or canConfigure() changed
    void changed();
};
