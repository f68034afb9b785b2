/*
 * Checks that the sound effects obey their enabled callback and play through either injected
 * callbacks or the platform's sound service.
 */
#include "Audio/SoundEffects.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/SoundPlayer.h"

#include <QList>

#include <gtest/gtest.h>

namespace {
struct RecordingSoundPlayer : SoundPlayer {
    QList<Sound> played;
    void play(Sound sound) override { played << sound; }
};
}

TEST(SoundEffects, PlaysOnlyWhenEnabled)
{
    bool enabled = false;
    int starts = 0, stops = 0;
    // The flag is captured by reference and flipped after construction, so this passes only if the
    // setting is read at each play.
    SoundEffects sounds([&] { return enabled; }, [&] { ++starts; }, [&] { ++stops; });
    sounds.playStart();
    sounds.playStop();
    EXPECT_EQ(starts + stops, 0);
    enabled = true;
    sounds.playStart();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 0);
    sounds.playStop();
    EXPECT_EQ(stops, 1);
}

TEST(SoundEffects, DefaultPlayersUseThePlatformSoundsAndInjectedOnesReplaceThem)
{
    auto player = std::make_shared<RecordingSoundPlayer>();
    DesktopPlatform::Services services;
    services.sounds = player;
    DesktopPlatform::install(services);
    {
        SoundEffects sounds([] { return true; });
        sounds.playStart();
        sounds.playStop();
        sounds.playStart();
    }
    EXPECT_EQ(player->played,
        (QList<SoundPlayer::Sound> { SoundPlayer::Sound::start, SoundPlayer::Sound::stop, SoundPlayer::Sound::start }));
    // Emptied so that the later isEmpty check speaks only for the injected start callback.
    player->played.clear();
    int injected = 0;
    SoundEffects sounds([] { return true; }, [&] { ++injected; });
    sounds.playStart();
    EXPECT_EQ(injected, 1);
    EXPECT_TRUE(player->played.isEmpty());
    // Installs an empty set of services so that later tests do not reach this test's player.
    DesktopPlatform::install({});
}
