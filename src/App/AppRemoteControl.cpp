/*
 * Registers an object on the session bus, turns the calls that arrive there into presses and
 * releases of the app's chords, and holds the client side that sends such calls from the command
 * line. In the running app, claim() takes the name and setActions() hands over the callbacks that
 * actionsFor() builds; until then the bus methods answer that the app is still starting. In the
 * second process, runCommandLine() goes through parse() and send() and turns the outcome into an
 * exit status. Both sides meet only in the service name, the object path, the interface and the
 * method names, so a renamed slot must be renamed in parse() too.
 */
#include "App/AppRemoteControl.h"

#include "App/AppState.h"
#include "App/ChordRoad.h"
#include "App/DictationRoad.h"
#include "App/SaffelChatRoad.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QPointer>

#include <cstdio>
#include <memory>

AppRemoteControl::AppRemoteControl(QObject* parent)
    : QObject(parent)
{
}

AppRemoteControl::~AppRemoteControl()
{
    // bus_ starts as a connection without a name, which is not connected, and claim() replaces it
    // only on success. A process that lost the race for the name therefore unregisters nothing
    // here.
    if (bus_.isConnected()) {
        bus_.unregisterService(serviceName);
        bus_.unregisterObject(objectPath);
    }
}

AppRemoteControl::Claim AppRemoteControl::claim(QDBusConnection bus)
{
    // The connection is tested first; interface() gives a null pointer on a connection that is not
    // open, and registerService() below is called through it.
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return Claim::unavailable;
    }
    // the object first: a second start that finds the name may call it at once
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        // Nothing has been registered at this point, so there is nothing to undo.
        return Claim::unavailable;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        // Kept only now, because a connected bus_ is what tells the destructor that the name and
        // the object are this instance's to give back.
        bus_ = bus;
        return Claim::claimed;
    }
    // Without the name the object must not stay exported. This covers both a failed call and a
    // name that is already owned.
    bus.unregisterObject(objectPath);
    if (!reply.isValid()) {
        return Claim::unavailable;
    }
    // The bus answered, but did not make this process the owner. DontQueueService means it will
    // not become the owner later either.
    return Claim::taken;
}

void AppRemoteControl::setActions(Actions actions)
{
    // The flag follows the assignment, and run() and ToggleChat() test it before they touch any
    // action.
    actions_ = std::move(actions);
    hasActions_ = true;
}

AppRemoteControl::Actions AppRemoteControl::actionsFor(AppState& state, std::function<QString()> show)
{
    // The callbacks can outlive the application object, so they hold a QPointer and answer with an
    // empty line once it is gone.
    QPointer<AppState> weak(&state);
    const auto start = [weak]() -> QString {
        if (!weak) {
            return {};
        }
        // Asked before the press, so a repeated start leaves the running recording alone.
        if (weak->dictation().dictationRecordingOrStarting()) {
            return QStringLiteral("A dictation is already recording.");
        }
        // Readiness, status and error are sampled before the press, since the press may change
        // them and the answer should describe what it met.
        const bool ready = weak->dictation().isReadyToStartRecording();
        const AppStatus status = weak->status();
        const std::optional<QString> error = weak->errorMessage();
        // refused or not, the app shows why on screen as for its chord
        weak->dictation().pressDictationChord();
        if (!ready) {
            return QStringLiteral("Vornt Saffel is not ready to record (%1)%2")
                .arg(rawValue(status), error ? QStringLiteral(": ") + *error : QStringLiteral("."));
        }
        return QStringLiteral("Dictation started.");
    };
    const auto stop = [weak]() -> QString {
        if (!weak) {
            return {};
        }
        // Read before the release, which ends the recording; afterwards the two answers could not
        // be told apart. The release is sent in either case.
        const bool recording = weak->dictation().dictationRecordingOrStarting();
        weak->dictation().releaseDictationChord();
        return recording ? QStringLiteral("Dictation stopped; the text is pasted once it is transcribed.")
                         : QStringLiteral("No dictation was recording.");
    };
    Actions actions;
    actions.startDictation = start;
    actions.stopDictation = stop;
    // Holds copies of the two lambdas above, so a toggle gives the same answers and checks as a
    // separate start or stop.
    actions.toggleDictation = [weak, start, stop]() -> QString {
        if (!weak) {
            return {};
        }
        return weak->dictation().dictationRecordingOrStarting() ? stop() : start();
    };
    actions.toggleChat = [weak](std::function<void(const QString&)> answer) {
        if (!weak) {
            answer({});
            return;
        }
        // A recorder exists, so this press is the one that stops the chat. No keys are needed for
        // that and the answer goes out at once.
        if (weak->saffelChat().saffelChatRecorder() != nullptr) {
            weak->chords().pressSaffelChatChord();
            answer(QStringLiteral("Chat recording stopped."));
            return;
        }
        weak->chords().pressSaffelChatChord();
        // The press starts once the keys are read; what waits for them runs in the order it
        // asked, so the start has happened (or not) when this runs.
        weak->settings().whenStoredIntegrationKeysLoaded(weak, [weak, answer] {
            if (!weak) {
                answer({});
            } else if (weak->saffelChat().saffelChatRecorder() != nullptr) {
                answer(QStringLiteral("Chat recording started."));
            } else if (!weak->settings().saffelChatEnabled()) {
                answer(QStringLiteral("The voice chat is off: switch it on in Settings > Zazovor Orevuzo."));
            } else {
                answer(QStringLiteral("The voice chat did not start; its window says why."));
            }
        });
    };
    actions.show = std::move(show);
    return actions;
}

QString AppRemoteControl::run(const std::function<QString()>& action)
{
    // An action left empty in Actions gets the same answer as no actions at all; calling an empty
    // std::function would throw.
    if (!hasActions_ || !action) {
        return QStringLiteral("Vornt Saffel is still starting; try again in a moment.");
    }
    return action();
}

QString AppRemoteControl::StartDictation()
{
    return run(actions_.startDictation);
}

QString AppRemoteControl::StopDictation()
{
    return run(actions_.stopDictation);
}

QString AppRemoteControl::ToggleDictation()
{
    return run(actions_.toggleDictation);
}

QString AppRemoteControl::ToggleChat()
{
    if (!hasActions_ || !actions_.toggleChat) {
        // Passes an empty action on purpose: run() then gives its "still starting" line, so that
        // the text lives in one place.
        return run({});
    }
    if (!calledFromDBus()) {
        // a direct call gets the answer only when it comes at once
        const auto line = std::make_shared<QString>();
        // The string is shared with the callback, so an answer that comes after this method has
        // returned still writes to live memory. The caller has an empty line by then.
        actions_.toggleChat([line](const QString& answer) { *line = answer; });
        return *line;
    }
    // the reply goes when the press has settled; the caller's own timeout bounds the wait
    setDelayedReply(true);
    // The request and its connection are copied now, because QDBusContext offers them only while
    // the call is being handled. With the delayed reply set, Qt ignores the value returned below.
    actions_.toggleChat(
        [request = message(), bus = connection()](const QString& answer) { bus.send(request.createReply(answer)); });
    return {};
}

QString AppRemoteControl::Show()
{
    return run(actions_.show);
}

AppRemoteControl::Parsed AppRemoteControl::parse(const QStringList& arguments)
{
    Parsed parsed;
    // Starts at 1 to skip the program name. The first control option decides the result and ends
    // the parse; arguments that are neither option are passed over.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString option = argument;
        std::optional<QString> value;
        if (const qsizetype equals = argument.indexOf(QLatin1Char('='));
            argument.startsWith(QLatin1String("--")) && equals > 0) {
            // For "--dictation=start" the sign is at index 11, so the option is "--dictation" and
            // the value, from index 12, is "start".
            option = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        if (option != QLatin1String("--dictation") && option != QLatin1String("--chat")) {
            continue;
        }
        if (!value && i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like: "--dictation --chat"
            // yields the value "--chat" and so the error text.
            value = arguments[++i];
        }
        const QString what = value.value_or(QString());
        if (option == QLatin1String("--dictation")) {
            if (what == QLatin1String("start")) {
                parsed.command = Command { QStringLiteral("StartDictation") };
            } else if (what == QLatin1String("stop")) {
                parsed.command = Command { QStringLiteral("StopDictation") };
            } else if (what == QLatin1String("toggle")) {
                parsed.command = Command { QStringLiteral("ToggleDictation") };
            } else {
                parsed.error = QStringLiteral("--dictation takes start, stop or toggle.");
            }
        } else if (what == QLatin1String("toggle")) {
            parsed.command = Command { QStringLiteral("ToggleChat") };
        } else {
            parsed.error = QStringLiteral("--chat takes toggle.");
        }
        if (!parsed.error.isEmpty()) {
            parsed.command.reset();
        }
        return parsed;
    }
    return parsed;
}

AppRemoteControl::Outcome AppRemoteControl::send(QDBusConnection bus, const Command& command, int timeoutMs)
{
    Outcome outcome;
    if (!bus.isConnected()) {
        outcome.message
            = QStringLiteral("Vornt Saffel cannot be reached: there is no session bus (DBUS_SESSION_BUS_ADDRESS).");
        return outcome;
    }
    // never start anything: a call to a name nobody holds says so at once
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, command.method);
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // An answer counts as delivered even when its line says that nothing happened; only the lack
    // of a reply with an argument is a failure.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        outcome.delivered = true;
        outcome.message = reply.arguments().constFirst().toString();
        return outcome;
    }
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        outcome.message
            = QStringLiteral("Vornt Saffel is not running. Start it first; this command controls the running app.");
    } else {
        // Covers the other errors, a call that ran past timeoutMs among them.
        outcome.message = QStringLiteral("Vornt Saffel did not answer: %1").arg(reply.errorMessage());
    }
    return outcome;
}

int AppRemoteControl::runCommandLine(const QStringList& arguments)
{
    const Parsed parsed = parse(arguments);
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "vorntsaffel: %s\n", qPrintable(parsed.error));
        return 64;
    }
    if (!parsed.command) {
        // A plain start: nothing is sent or printed, and the status is the same 0 as for a
        // delivered command.
        return 0;
    }
    const Outcome outcome = send(QDBusConnection::sessionBus(), *parsed.command);
    std::fprintf(outcome.delivered ? stdout : stderr, "%s\n", qPrintable(outcome.message));
    return outcome.delivered ? 0 : 1;
}

QString AppRemoteControl::commandLine(const QString& executable, const QString& arguments)
{
    QString path = executable;
    // Quotes for a POSIX shell only where a space or an apostrophe needs it. An apostrophe closes
    // the quotes, is escaped and reopens them: /opt/it's/app becomes '/opt/it'\''s/app'. The
    // arguments are appended as they are.
    if (path.contains(QLatin1Char(' ')) || path.contains(QLatin1Char('\''))) {
        path
            = QLatin1Char('\'') + QString(path).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
    }
    return path + QLatin1Char(' ') + arguments;
}
