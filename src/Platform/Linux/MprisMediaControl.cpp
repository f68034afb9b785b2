/*
 * Finds the media players on the bus that are playing, pauses them, and later resumes those that
 * are still paused. Pausing starts with the bus's name list, filters it by the MPRIS prefix,
 * passes the names through the status query and sends Pause to the matches; resuming runs the same
 * query on a list from the caller and sends Play. Each step continues in the callback of the one
 * before, so the replies need a running event loop.
 */
#include "Platform/Linux/MprisMediaControl.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
}

MprisMediaControl::MprisMediaControl(QDBusConnection bus, int timeoutMs)
    : bus_(std::move(bus))
    , timeoutMs_(timeoutMs)
    , context_(std::make_unique<QObject>())
{
}

// context_ is the last member and so is destroyed first. The pending watchers are its children and
// go with it, so a callback still waiting for a reply is never called.
MprisMediaControl::~MprisMediaControl() = default;

void MprisMediaControl::withStatus(
    const QStringList& players, const QString& status, std::function<void(QStringList)> done)
{
    // With no players no reply would ever count the round down, so `done` is called here, before
    // this method returns.
    if (players.isEmpty()) {
        done({});
        return;
    }
    // State shared by the reply handlers of one query; the last handler to let go of it frees it.
    struct Round {
        qsizetype remaining = 0;
        QStringList matching;
        std::function<void(QStringList)> done;
    };
    // The count is complete before the first call goes out: with three players, `done` runs on the
    // third reply, whatever the order.
    auto round = std::make_shared<Round>(Round { players.size(), {}, std::move(done) });
    for (const QString& player : players) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            player, playerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << playerInterface << QStringLiteral("PlaybackStatus");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, timeoutMs_), context_.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
            [round, player, status](QDBusPendingCallWatcher* call) {
                QDBusPendingReply<QDBusVariant> reply = *call;
                // An error or a timeout makes the reply invalid. That player is left out but still
                // counted below, so one silent player delays the result by the timeout at most.
                if (reply.isValid() && reply.value().variant().toString() == status) {
                    // Players are collected in the order they answer, not in the order of
                    // `players`.
                    round->matching.append(player);
                }
                // The watcher is still emitting its signal here, so it must not be deleted
                // directly.
                call->deleteLater();
                if (--round->remaining == 0) {
                    round->done(round->matching);
                }
            });
    }
}

// The pending call is discarded, so a player that refuses or fails goes unnoticed.
void MprisMediaControl::send(const QString& player, const QString& method)
{
    // Messages of one connection arrive in order: a later Play follows this Pause.
    bus_.asyncCall(QDBusMessage::createMethodCall(player, playerPath, playerInterface, method), timeoutMs_);
}

void MprisMediaControl::pausePlayingPlayers(std::function<void(QStringList)> paused)
{
    if (!bus_.isConnected()) {
        paused({});
        return;
    }
    // the bus's list of names, asked without waiting like the players themselves
    QDBusMessage list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(list, timeoutMs_), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
        [this, paused = std::move(paused)](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            QDBusPendingReply<QStringList> reply = *call;
            QStringList players;
            // If the list could not be had, `players` stays empty and the caller still gets its
            // callback, with an empty list.
            if (reply.isValid()) {
                for (const QString& name : reply.value()) {
                    if (name.startsWith(QLatin1String("org.mpris.MediaPlayer2."))) {
                        players.append(name);
                    }
                }
            }
            withStatus(players, QStringLiteral("Playing"), [this, paused](const QStringList& playing) {
                for (const QString& player : playing) {
                    send(player, QStringLiteral("Pause"));
                }
                // Reported once the Pause messages are sent, without waiting for the players to
                // act on them.
                paused(playing);
            });
        });
}

void MprisMediaControl::resumePlayers(const QStringList& players)
{
    if (!bus_.isConnected()) {
        return;
    }
    // A player the user stopped or started meanwhile is left alone.
    withStatus(players, QStringLiteral("Paused"), [this](const QStringList& stillPaused) {
        for (const QString& player : stillPaused) {
            send(player, QStringLiteral("Play"));
        }
    });
}
