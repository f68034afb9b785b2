#pragma once
#include "Platform/MediaPlaybackControl.h"

#include <QDBusConnection>

// Media players through MPRIS (org.mpris.MediaPlayer2.* on the session bus). Players are asked in
// parallel; every call is bounded by `timeoutMs`.
class MprisMediaControl : public MediaPlaybackControl {
public:
    explicit MprisMediaControl(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 500);

    QStringList pausePlayingPlayers() override;
    void resumePlayers(const QStringList& players) override;

private:
    // The players (bus names) whose PlaybackStatus is `status`.
    QStringList playersWithStatus(const QStringList& players, const QString& status);
    void sendToAll(const QStringList& players, const QString& method);

    QDBusConnection bus_;
    int timeoutMs_;
};
