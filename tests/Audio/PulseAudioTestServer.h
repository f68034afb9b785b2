#pragma once
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

#include "AudioTestSignals.h"
#include "Platform/Linux/PulseAudioConnection.h"
#include "support/EventLoop.h"

// A private PulseAudio server with only the devices a test loads, so that a missing microphone
// or a missing output can be shown without touching the session's shared server. It lives in a
// private temporary folder (in the session's runtime folder) and is stopped when the object goes.
class PulseAudioTestServer {
public:
    // `modules`: lines of a PulseAudio script after the protocol module.
    explicit PulseAudioTestServer(const QString& modules)
        : folder_(AudioTestSignals::privateTemporaryTemplate(QStringLiteral("vs-pulse-test")))
    {
        if (!folder_.isValid()) {
            return;
        }
        QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(folder_.path()).mkpath(QStringLiteral("pulse"));
        socket_ = folder_.filePath(QStringLiteral("pulse/native"));
        QFile script(folder_.filePath(QStringLiteral("test.pa")));
        if (!script.open(QIODevice::WriteOnly)) {
            return;
        }
        script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n%2\n")
                         .arg(socket_, modules)
                         .toUtf8());
        script.close();
        start();
    }

    // Starts the server (again, after kill()) on the same socket with the same devices.
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
        env.insert(QStringLiteral("HOME"), folder_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Off the session bus, where the session's own server holds PulseAudio's name.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("-F"), folder_.filePath(QStringLiteral("test.pa")),
                QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-exit=yes"),
                QStringLiteral("--log-level=error") });
        if (!process_.waitForStarted(scaledWaitMs())) {
            return false;
        }
        ready_ = spinUntil([this] {
            return process_.state() == QProcess::Running && QFile::exists(socket_)
                && PulseAudioConnection::open(server(), "VorntSaffel test").has_value();
        });
        return ready_;
    }

    // Kills the server outright, as a crash would.
    void kill()
    {
        process_.kill();
        process_.waitForFinished(5000);
        ready_ = false;
    }

    // Runs pactl against this server; its standard output, trimmed (none on failure).
    std::optional<QString> pactl(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), server());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    ~PulseAudioTestServer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(2000);
            }
        }
    }

    bool isReady() const { return ready_; }
    QString server() const { return QStringLiteral("unix:") + socket_; }

private:
    QTemporaryDir folder_;
    QString socket_;
    QProcess process_;
    bool ready_ = false;
};
