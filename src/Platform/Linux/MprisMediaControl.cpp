#include "Platform/Linux/MprisMediaControl.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
}

MprisMediaControl::MprisMediaControl(QDBusConnection bus, int timeoutMs)
    : bus_(std::move(bus))
    , timeoutMs_(timeoutMs)
{
}

QStringList MprisMediaControl::playersWithStatus(const QStringList& players, const QString& status)
{
    QList<QDBusPendingCall> calls;
    for (const QString& player : players) {
        QDBusMessage get = QDBusMessage::createMethodCall(player, playerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << playerInterface << QStringLiteral("PlaybackStatus");
        calls.append(bus_.asyncCall(get, timeoutMs_));
    }
    QStringList matching;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        QDBusPendingReply<QDBusVariant> reply = calls[i];
        reply.waitForFinished();
        if (reply.isValid() && reply.value().variant().toString() == status) {
            matching.append(players[i]);
        }
    }
    return matching;
}

void MprisMediaControl::sendToAll(const QStringList& players, const QString& method)
{
    QList<QDBusPendingCall> calls;
    for (const QString& player : players) {
        calls.append(bus_.asyncCall(QDBusMessage::createMethodCall(player, playerPath, playerInterface, method), timeoutMs_));
    }
    for (QDBusPendingCall& call : calls) {
        call.waitForFinished();
    }
}

QStringList MprisMediaControl::pausePlayingPlayers()
{
    if (!bus_.isConnected() || bus_.interface() == nullptr) {
        return {};
    }
    QStringList players;
    const QStringList names = bus_.interface()->registeredServiceNames().value();
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("org.mpris.MediaPlayer2."))) {
            players.append(name);
        }
    }
    const QStringList playing = playersWithStatus(players, QStringLiteral("Playing"));
    sendToAll(playing, QStringLiteral("Pause"));
    return playing;
}

void MprisMediaControl::resumePlayers(const QStringList& players)
{
    if (!bus_.isConnected() || players.isEmpty()) {
        return;
    }
    // A player the user stopped or started meanwhile is left alone.
    sendToAll(playersWithStatus(players, QStringLiteral("Paused")), QStringLiteral("Play"));
}
