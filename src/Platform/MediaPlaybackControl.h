#pragma once
#include <QStringList>

// The desktop's media players (MPRIS on Linux). Calls are bounded in time.
class MediaPlaybackControl {
public:
    virtual ~MediaPlaybackControl() = default;

    // Pauses every player that is playing; gives the ones it paused.
    virtual QStringList pausePlayingPlayers() = 0;
    // Resumes these players where they are still paused.
    virtual void resumePlayers(const QStringList& players) = 0;
};
