#include "Media/MediaPlaybackController.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/MediaPlaybackControl.h"

MediaPlaybackController::MediaPlaybackController(std::function<bool()> enabled,
                                                 std::shared_ptr<MediaPlaybackControl> control)
    : enabled_(std::move(enabled))
    , control_(control ? std::move(control) : DesktopPlatform::services().media)
{
}

void MediaPlaybackController::pauseIfPlaying()
{
    if (!control_ || !enabled_ || !enabled_()) {
        return;
    }
    for (const QString& player : control_->pausePlayingPlayers()) {
        if (!pausedPlayers_.contains(player)) {
            pausedPlayers_.append(player);
        }
    }
}

void MediaPlaybackController::resumeIfPaused()
{
    if (!control_ || pausedPlayers_.isEmpty()) {
        return;
    }
    const QStringList players = std::exchange(pausedPlayers_, {});
    control_->resumePlayers(players);
}
