#pragma once
#include "Platform/MediaPlaybackControl.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

// Media players through MPRIS (org.mpris.MediaPlayer2.* on the session bus). The bus's name list
// and the players are asked without waiting (the players in parallel); every call is bounded by
// `timeoutMs`. Main thread.
class MprisMediaControl : public MediaPlaybackControl {
public:
    explicit MprisMediaControl(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 500);
    ~MprisMediaControl() override;

    void pausePlayingPlayers(std::function<void(QStringList)> paused) override;
    void resumePlayers(const QStringList& players) override;

private:
    // Asks each player for its PlaybackStatus; `done` gets those whose status is `status`.
    void withStatus(const QStringList& players, const QString& status, std::function<void(QStringList)> done);
    void send(const QString& player, const QString& method);

    QDBusConnection bus_;
    int timeoutMs_;
    // Replies arrive in this context; they are dropped once the control is gone.
    std::unique_ptr<QObject> context_;
};
