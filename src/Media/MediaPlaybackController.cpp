/*
 * Asks the control to pause what is playing, gathers the players its callbacks report, and hands
 * that list back on resume once no callback is outstanding.
 */
#include "Media/MediaPlaybackController.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/MediaPlaybackControl.h"

MediaPlaybackController::MediaPlaybackController(
    std::function<bool()> enabled, std::shared_ptr<MediaPlaybackControl> control)
    : enabled_(std::move(enabled))
    , control_(control ? std::move(control) : DesktopPlatform::services().media)
{
}

void MediaPlaybackController::pauseIfPlaying()
{
    if (!control_ || !enabled_ || !enabled_()) {
        return;
    }
    ++pendingPauses_;
    // The callback may outlive this object, so it checks this weak pointer before touching a
    // member.
    std::weak_ptr<int> alive = alive_;
    control_->pausePlayingPlayers([this, alive](const QStringList& paused) {
        if (alive.expired()) {
            return;
        }
        for (const QString& player : paused) {
            if (!pausedPlayers_.contains(player)) {
                pausedPlayers_.append(player);
            }
        }
        // With two pauses pending, only the second callback to return can start the held resume.
        if (--pendingPauses_ == 0 && resumeRequested_) {
            resumeNow();
        }
    });
}

void MediaPlaybackController::resumeIfPaused()
{
    if (pendingPauses_ > 0) {
        resumeRequested_ = true;
        return;
    }
    resumeNow();
}

void MediaPlaybackController::resumeNow()
{
    resumeRequested_ = false;
    if (!control_ || pausedPlayers_.isEmpty()) {
        return;
    }
    // Emptied before the call, so a second resume finds nothing to repeat.
    const QStringList players = std::exchange(pausedPlayers_, {});
    control_->resumePlayers(players);
}
