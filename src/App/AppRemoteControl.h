#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The running app's control on the session bus: its one name there makes it the only instance
// (a second start finds the name taken, asks the first to show its window and ends), and its
// methods are what the command line sends (`vorntsaffel --dictation start|stop|toggle`,
// `--chat toggle`), the command a user binds in the desktop's own keyboard settings where the app
// cannot watch the keys itself (a Wayland session). A compositor that runs a binding on key
// release too (sway's `bindsym --release`) gives push-to-talk: start on press, stop on release.
//
// Each method answers with a line for the person at the command line ("Dictation started.", or
// why nothing happened), at once, or for the chat once its press has read the stored keys; a method called before the
// app has handed in its actions says the app is still starting. Main thread; the bus calls arrive through the event
// loop.
class AppState;

class AppRemoteControl : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vorntsaffel.VorntSaffel")

public:
    static inline const QString serviceName = QStringLiteral("org.vorntsaffel.VorntSaffel");
    static inline const QString objectPath = QStringLiteral("/org/vorntsaffel/VorntSaffel");
    static inline const QString interfaceName = QStringLiteral("org.vorntsaffel.VorntSaffel");

    // What the running app does for each method; each returns the line the caller prints.
    struct Actions {
        std::function<QString()> startDictation;
        std::function<QString()> stopDictation;
        std::function<QString()> toggleDictation;
        // Answers through `answer`, perhaps later: a press first waits for the stored keys, which
        // are read off the main thread.
        std::function<void(std::function<void(const QString&)> answer)> toggleChat;
        std::function<QString()> show;
    };

    explicit AppRemoteControl(QObject* parent = nullptr);
    ~AppRemoteControl() override;

    enum class Claim {
        // this process holds the name now
        claimed,
        // another process holds it: the app runs already
        taken,
        // no session bus (or it refused the object): the app runs without the control
        unavailable,
    };
    // Puts the object on `bus` and asks for the name, never queuing for it.
    Claim claim(QDBusConnection bus);
    void setActions(Actions actions);
    // The dictation and chat actions on the application object (what its chords do), and `show`.
    static Actions actionsFor(AppState& state, std::function<QString()> show);

    // ---- The command line -----------------------------------------------------------------
    // A command of the command line: the bus method it calls.
    struct Command {
        QString method;
    };
    // The command the arguments ask for: none for a plain start; an error text for a command
    // with a missing or unknown value ("--dictation" takes start, stop or toggle; "--chat" toggle).
    struct Parsed {
        std::optional<Command> command;
        QString error;
    };
    static Parsed parse(const QStringList& arguments);
    // Calls `command` on the running app over `bus`, bounded by `timeoutMs`; the line to print,
    // and whether the app answered.
    struct Outcome {
        bool delivered = false;
        QString message;
    };
    static Outcome send(QDBusConnection bus, const Command& command, int timeoutMs = 10000);
    // Parses, sends, prints the answer (standard output, or standard error when nothing was
    // delivered) and gives the exit status: 0 delivered, 1 no app running, 64 a wrong argument.
    static int runCommandLine(const QStringList& arguments);

    // The command a user binds for an action, with this executable's path (the installed one or
    // the build's): "<path> --dictation start".
    static QString commandLine(const QString& executable, const QString& arguments);

public Q_SLOTS:
    QString StartDictation();
    QString StopDictation();
    QString ToggleDictation();
    QString ToggleChat();
    QString Show();

private:
    QString run(const std::function<QString()>& action);

    Actions actions_;
    bool hasActions_ = false;
    QDBusConnection bus_ { QString() };
};
