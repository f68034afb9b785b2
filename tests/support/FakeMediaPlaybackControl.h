#pragma once
#include "Platform/MediaPlaybackControl.h"

// Players by name; `playing` are the ones currently playing. Records every call.
class FakeMediaPlaybackControl : public MediaPlaybackControl {
public:
    QStringList playing;
    QStringList paused;
    QStringList calls;

    QStringList pausePlayingPlayers() override
    {
        calls << QStringLiteral("pause");
        const QStringList now = playing;
        paused += now;
        playing.clear();
        return now;
    }
    void resumePlayers(const QStringList& players) override
    {
        calls << QStringLiteral("resume:") + players.join(QLatin1Char(','));
        for (const QString& player : players) {
            if (paused.removeAll(player) > 0) {
                playing << player;
            }
        }
    }
};
