#pragma once
#include <QStringList>

#include <functional>
#include <memory>

class MediaPlaybackControl;

// Pauses the desktop's media playback while a dictation records and resumes exactly the players
// it paused. Main thread only.
class MediaPlaybackController {
public:
    // `enabled` is asked before every pause; `control` defaults to the installed platform one
    // (none: nothing is paused).
    explicit MediaPlaybackController(std::function<bool()> enabled,
                                     std::shared_ptr<MediaPlaybackControl> control = nullptr);

    // Pauses every player that is playing, and remembers them.
    void pauseIfPlaying();
    // Resumes the players that pauseIfPlaying paused, then forgets them.
    void resumeIfPaused();

    const QStringList& pausedPlayers() const { return pausedPlayers_; }

private:
    std::function<bool()> enabled_;
    std::shared_ptr<MediaPlaybackControl> control_;
    QStringList pausedPlayers_;
};
