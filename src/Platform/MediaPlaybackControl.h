#pragma once
#include <QStringList>

#include <functional>

// The desktop's media players (MPRIS on Linux). Nothing here waits for a player: the answers
// come back on the main thread, each bounded in time.
class MediaPlaybackControl {
public:
    virtual ~MediaPlaybackControl() = default;

    // Pauses every player that is playing; `paused` gets the ones it paused (maybe at once).
    virtual void pausePlayingPlayers(std::function<void(QStringList paused)> paused) = 0;
    // Resumes these players where they are still paused.
    virtual void resumePlayers(const QStringList& players) = 0;
};
