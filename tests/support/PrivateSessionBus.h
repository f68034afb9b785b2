/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it and sets the address
 * once the daemon's socket file exists. The constructor blocks meanwhile and reports trouble as a
 * non-fatal gtest failure, so the test goes on and has to check `address`. The destructor ends the
 * daemon before the folder is removed.
 */
#pragma once
#include "support/EventLoop.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// A session bus of its own with nobody on it and nothing to start: no Secret Service, no
// keyring daemon. `address` is empty when dbus-daemon did not start (the test has failed then).
struct PrivateSessionBus {
    // Declared before `daemon` so that it is destroyed after it: the socket and the configuration
    // live here.
    QTemporaryDir dir;
    QProcess daemon;
    QByteArray address;

    PrivateSessionBus()
    {
        const QString socket = dir.filePath(QStringLiteral("bus"));
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write " << config.toStdString();
            return;
        }
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path="
            + QFile::encodeName(socket)
            + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
              "</policy></busconfig>\n");
        // Flushes the buffered text, which the daemon reads as it starts.
        file.close();
        // With `--nofork` the daemon stays this process's direct child, so `terminate` and `kill`
        // reach it.
        daemon.start(
            QStringLiteral("dbus-daemon"), { QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config });
        QDeadlineTimer deadline(scaledWaitLimit(defaultWaitLimit));
        while (!QFile::exists(socket) && !deadline.hasExpired() && daemon.state() != QProcess::NotRunning) {
            QThread::msleep(20);
        }
        if (!QFile::exists(socket)) {
            ADD_FAILURE() << "dbus-daemon did not start: " << daemon.readAllStandardError().toStdString();
            return;
        }
        address = "unix:path=" + QFile::encodeName(socket);
    }
    ~PrivateSessionBus()
    {
        daemon.terminate();
        // Also false when the daemon never ran; the calls below then return at once.
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished();
        }
    }
};
