#pragma once
// The headless session's Wayland compositor (sway, started by scripts/headless-session beside the
// X server): its socket, its IPC, the clients' environment, and the relay that runs a key
// binding's command in the session (sway runs as an unprivileged user of its own).
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct HeadlessWayland {
    static QString display() { return qEnvironmentVariable("HEADLESS_WAYLAND_DISPLAY"); }
    static QString swaySocket() { return qEnvironmentVariable("HEADLESS_SWAYSOCK"); }
    // `runInSession() CMD ARGS...` in a binding runs CMD ARGS in the session.
    static QString runInSession() { return qEnvironmentVariable("HEADLESS_WAYLAND_RUN"); }
    static bool isAvailable() { return !display().isEmpty() && !swaySocket().isEmpty() && !runInSession().isEmpty(); }

    // What a client of the Wayland session sees: the compositor, no X display.
    static void applyTo(QProcessEnvironment& env)
    {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), display());
        env.insert(QStringLiteral("SWAYSOCK"), swaySocket());
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    }
    static QProcessEnvironment clientEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        applyTo(env);
        return env;
    }

    // Runs a Wayland tool (swaymsg, wtype, wl-copy, wl-paste) to its end; its standard output,
    // nullopt when it failed.
    static std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int timeoutMs = 20000)
    {
        QProcess process;
        process.setProcessEnvironment(clientEnvironment());
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }
    // A native Wayland client of the session (foot, zenity), ended with the scope.
    class Client {
    public:
        Client(const QString& program, const QStringList& arguments)
        {
            process_.setProcessEnvironment(clientEnvironment());
            process_.start(program, arguments);
            process_.waitForStarted(10000);
        }
        ~Client()
        {
            process_.kill();
            process_.waitForFinished(5000);
        }
        Client(const Client&) = delete;
        Client& operator=(const Client&) = delete;
        qint64 pid() const { return process_.processId(); }
        bool isRunning() const { return process_.state() == QProcess::Running; }
        QProcess& process() { return process_; }

    private:
        QProcess process_;
    };

    static bool swaymsg(const QStringList& command)
    {
        return run(QStringLiteral("swaymsg"),
            QStringList { QStringLiteral("-s"), swaySocket(), QStringLiteral("--") } + command)
            .has_value();
    }
};
