#pragma once
#include <QStringList>

#include <functional>
#include <memory>

class MediaPlaybackControl;

// Pauses the desktop's media playback while a dictation records and resumes exactly the players
// it paused. Never waits for a player. Main thread only.
class MediaPlaybackController {
public:
    // `enabled` is asked before every pause; `control` defaults to the installed platform one
    // (none: nothing is paused).
    explicit MediaPlaybackController(
        std::function<bool()> enabled, std::shared_ptr<MediaPlaybackControl> control = nullptr);

    // Pauses every player that is playing, and remembers them.
    void pauseIfPlaying();
    // Resumes the players that pauseIfPlaying paused, then forgets them; a resume asked for
    // while a pause is still under way happens as soon as the pause has finished.
    void resumeIfPaused();

    const QStringList& pausedPlayers() const { return pausedPlayers_; }
    bool isPausing() const { return pendingPauses_ > 0; }

private:
    void resumeNow();

    std::function<bool()> enabled_;
    std::shared_ptr<MediaPlaybackControl> control_;
    QStringList pausedPlayers_;
    int pendingPauses_ = 0;
    bool resumeRequested_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
