/*
 * Plays a sound at the start and stop of a recording through two stored callables, asking
 * isEnabled_ each time; an empty isEnabled_ counts as off.
 */
#include "Audio/SoundEffects.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/SoundPlayer.h"

namespace {

std::function<void()> platformPlayer(SoundPlayer::Sound sound)
{
    // Looked up once, at construction, and held weakly: when the player is gone, the sound is
    // skipped.
    std::weak_ptr<SoundPlayer> weak = DesktopPlatform::services().sounds;
    return [weak, sound] {
        if (const auto player = weak.lock()) {
            player->play(sound);
        }
    };
}

} // namespace

SoundEffects::SoundEffects(
    std::function<bool()> isEnabled, std::function<void()> startPlayer, std::function<void()> stopPlayer)
    : isEnabled_(std::move(isEnabled))
    , startPlayer_(startPlayer ? std::move(startPlayer) : platformPlayer(SoundPlayer::Sound::start))
    , stopPlayer_(stopPlayer ? std::move(stopPlayer) : platformPlayer(SoundPlayer::Sound::stop))
{
}

void SoundEffects::playStart()
{
    if (isEnabled_ && isEnabled_()) {
        startPlayer_();
    }
}

void SoundEffects::playStop()
{
    if (isEnabled_ && isEnabled_()) {
        stopPlayer_();
    }
}
